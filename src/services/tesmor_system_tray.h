#pragma once

#include <QCoroTask>
#include <QString>

class QObject;
class TrayComponent;

// The tray icon: a left click opens its one-entry menu, a right click shows the window.
class TesmorSystemTray {
public:
    static TesmorSystemTray& instance();

    // Shows the icon and starts listening to its events; fails when the platform has no tray.
    QCoro::Task<void> initSystemTray();
    // Builds and installs the menu, its texts translated through `context`.
    QCoro::Task<void> initSystemTrayMenu(const QObject* context);

    // A desktop notification from the icon; nothing while there is no tray.
    void showNotification(const QString& message);

    static const QString& iconAsset();

private:
    TesmorSystemTray() = default;
    TesmorSystemTray(const TesmorSystemTray&) = delete;
    TesmorSystemTray& operator=(const TesmorSystemTray&) = delete;

    // The host's tray component, looked up on every use so that it may be registered after this exists.
    static TrayComponent* _hostTray();
    static TrayComponent& _systemTray();
    void _handleEvent(const QString& eventName);
};
