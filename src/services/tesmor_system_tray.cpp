#include "tesmor_system_tray.h"

#include <core/app_error.h>
#include <core/i18n.h>
#include <core/service_locator.h>

#include <platform/platform.h>
#include <platform/tray_component.h>

#include <QDebug>

TesmorSystemTray& TesmorSystemTray::instance() {
    static TesmorSystemTray tray;
    return tray;
}

const QString& TesmorSystemTray::iconAsset() {
    static const QString path = QStringLiteral(":/assets/images/mac_trayTemplate.png");
    return path;
}

TrayComponent* TesmorSystemTray::_hostTray() {
    const Platform* platform = ServiceLocator::instance().find<Platform>();
    return platform ? platform->tray() : nullptr;
}

TrayComponent& TesmorSystemTray::_systemTray() {
    TrayComponent* tray = _hostTray();
    if (!tray)
        throw AppError(QStringLiteral("No tray component is registered"));
    return *tray;
}

QCoro::Task<void> TesmorSystemTray::initSystemTray() {
    TrayComponent& tray = _systemTray();
    co_await tray.initSystemTray(
        TrayItemSettings{QStringLiteral("Tesmor Printers"), iconAsset(), true, QString()});
    tray.setEventHandler([this](const QString& eventName) { _handleEvent(eventName); });
}

void TesmorSystemTray::showNotification(const QString& message) {
    if (TrayComponent* tray = _hostTray())
        tray->showNotification(QStringLiteral("Tesmor Printers"), message);
}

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
    items.append(
        TrayMenuItem{i18n(context, QStringLiteral("exit")), true, [] { _systemTray().closeAppWindow(); }});
    co_await tray.setContextMenu(items);
}
