#pragma once

#include <platform/tray_component.h>

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;
class WindowComponent;

// The tray icon on QSystemTrayIcon. The menu is not the icon's own context menu: the application opens
// it on a left click and shows the window on a right click.
class SystemTrayAdapter : public QObject, public TrayComponent {
    Q_OBJECT
public:
    explicit SystemTrayAdapter(WindowComponent& window, QObject* parent = nullptr);
    ~SystemTrayAdapter() override;

    QCoro::Task<void> initSystemTray(const TrayItemSettings& settings) override;
    void setEventHandler(std::function<void(const QString& eventName)> handler) override;
    QCoro::Task<void> setContextMenu(const QList<TrayMenuItem>& items) override;
    QCoro::Task<void> popUpContextMenu() override;
    void showNotification(const QString& title, const QString& message) override;
    void showAppWindow() override;
    void closeAppWindow() override;

private:
    void _activated(QSystemTrayIcon::ActivationReason reason);

    WindowComponent& m_window;
    QSystemTrayIcon* m_icon = nullptr;
    std::unique_ptr<QMenu> m_menu;
    std::function<void(const QString&)> m_handler;
};
