/*
 * Drives the host's tray component, which this class borrows and may lack. initSystemTray() shows
 * the icon and then routes its named events to the context menu or the window, while
 * initSystemTrayMenu() separately installs the exit entry. Operations that need the tray throw
 * without one; notifications are simply dropped.
 */
#include "tesmor_system_tray.h"

#include <core/app_error.h>
#include <core/i18n.h>

#include <platform/tray_component.h>

#include <QDebug>

TesmorSystemTray::TesmorSystemTray(TrayComponent* tray) : m_tray(tray) {}

const QString& TesmorSystemTray::iconAsset() {
    static const QString path = QStringLiteral(":/assets/images/mac_trayTemplate.png");
    return path;
}

TrayComponent& TesmorSystemTray::_systemTray() const {
    if (!m_tray)
        throw AppError(QStringLiteral("No tray component is registered"));
    return *m_tray;
}

QCoro::Task<void> TesmorSystemTray::initSystemTray() {
    TrayComponent& tray = _systemTray();
    co_await tray.initSystemTray(
        TrayItemSettings{QStringLiteral("Tesmor Printers"), iconAsset(), true, QString()});
    // Set only once the awaited start has finished. The handler keeps `this`, so this object must
    // outlive its use by the tray.
    tray.setEventHandler([this](const QString& eventName) { _handleEvent(eventName); });
}

void TesmorSystemTray::showNotification(const QString& message) {
    if (m_tray)
        m_tray->showNotification(QStringLiteral("Tesmor Printers"), message);
}

// Event names other than these two are logged and otherwise ignored.
void TesmorSystemTray::_handleEvent(const QString& eventName) {
    qDebug().noquote() << QStringLiteral("eventName: ") + eventName;
    if (eventName == QLatin1String("click"))
        _systemTray().popUpContextMenu(); // completes at once; nothing to wait for
    else if (eventName == QLatin1String("right-click"))
        _systemTray().showAppWindow();
}

QCoro::Task<void> TesmorSystemTray::initSystemTrayMenu(const QObject* context) {
    TrayComponent& tray = _systemTray();
    QList<TrayMenuItem> items;
    items.append(TrayMenuItem{i18n(context, QStringLiteral("exit")), true,
                              [this] { _systemTray().closeAppWindow(); }});
    co_await tray.setContextMenu(items);
}
