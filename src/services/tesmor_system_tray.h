#pragma once

#include <QCoroTask>
#include <QString>

class QObject;
class TrayComponent;

// The tray icon: a left click opens its one-entry menu, a right click shows the window.
class TesmorSystemTray {
public:
    // Shows its icon through the host's `tray`; none on a platform without a tray.
    explicit TesmorSystemTray(TrayComponent* tray);
    TesmorSystemTray(const TesmorSystemTray&) = delete;
    TesmorSystemTray& operator=(const TesmorSystemTray&) = delete;

    // Shows the icon and starts listening to its events; fails when the platform has no tray.
    QCoro::Task<void> initSystemTray();
    // Builds and installs the menu, its texts translated through `context`.
    QCoro::Task<void> initSystemTrayMenu(const QObject* context);

    // A desktop notification from the icon; nothing while there is no tray.
    void showNotification(const QString& message);

    static const QString& iconAsset();

private:
    TrayComponent& _systemTray() const;
    void _handleEvent(const QString& eventName);

    TrayComponent* m_tray;
};
