#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

// One label entry of a tray menu.
struct TrayMenuItem {
    QString label;
    bool enabled = true;
    std::function<void()> onClicked;
};

struct TrayItemSettings {
    QString title;
    QString iconPath;
    bool isTemplate = false; // a monochrome mask the system may tint
    QString toolTip;
};

// The icon in the system tray, its menu and the application window as the tray sees it.
class TrayComponent {
public:
    virtual ~TrayComponent() = default;

    // Shows the icon; throws AppError when the system has no tray to show it in.
    virtual QCoro::Task<void> initSystemTray(const TrayItemSettings& settings) = 0;
    // `handler` receives every mouse event on the icon by name: "click", "right-click", "double-click".
    virtual void setEventHandler(std::function<void(const QString& eventName)> handler) = 0;
    // Builds a menu from `items` and keeps it as the menu that popUpContextMenu() opens.
    virtual QCoro::Task<void> setContextMenu(const QList<TrayMenuItem>& items) = 0;
    // Opens the menu at the icon; does nothing while there is no menu.
    virtual QCoro::Task<void> popUpContextMenu() = 0;

    // A desktop notification from the icon; does nothing where there is no tray.
    virtual void showNotification(const QString& title, const QString& message) {
        Q_UNUSED(title);
        Q_UNUSED(message);
    }

    virtual void showAppWindow() = 0;
    // Closes the application window, which ends the application.
    virtual void closeAppWindow() = 0;
};
