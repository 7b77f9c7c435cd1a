/*
 * Puts the application's icon into the desktop's tray, passes activations on as event names and
 * keeps a menu that is popped up on request. Events arrive once initSystemTray() has made the icon
 * and a handler is set, in either order. None of the coroutines awaits anything; the error of a
 * missing tray reaches whoever awaits the task.
 */
#include "system_tray_adapter.h"

#include <core/app_error.h>
#include <platform/window_component.h>

#include <QCursor>
#include <QIcon>
#include <QMenu>

SystemTrayAdapter::SystemTrayAdapter(WindowComponent& window, QObject* parent)
    : QObject(parent), m_window(window) {}

SystemTrayAdapter::~SystemTrayAdapter() = default;

QCoro::Task<void> SystemTrayAdapter::initSystemTray(const TrayItemSettings& settings) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw AppError(QStringLiteral("No system tray is available"));
    // A second call reuses the icon and only renews its picture and tool tip, so that `activated`
    // stays connected once and a click is not told twice.
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        connect(m_icon, &QSystemTrayIcon::activated, this, &SystemTrayAdapter::_activated);
    }
    QIcon icon(settings.iconPath);
    icon.setIsMask(settings.isTemplate);
    m_icon->setIcon(icon);
    m_icon->setToolTip(settings.toolTip);
    m_icon->show();
    co_return;
}

void SystemTrayAdapter::setEventHandler(std::function<void(const QString& eventName)> handler) {
    m_handler = std::move(handler);
}

void SystemTrayAdapter::_activated(QSystemTrayIcon::ActivationReason reason) {
    if (!m_handler)
        return;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        m_handler(QStringLiteral("click"));
        break;
    case QSystemTrayIcon::Context:
        m_handler(QStringLiteral("right-click"));
        break;
    case QSystemTrayIcon::DoubleClick:
        m_handler(QStringLiteral("double-click"));
        break;
    case QSystemTrayIcon::MiddleClick:
        m_handler(QStringLiteral("middle-click"));
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

QCoro::Task<void> SystemTrayAdapter::setContextMenu(const QList<TrayMenuItem>& items) {
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : items) {
        QAction* action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        // The callback is copied into the connection, as `items` may be gone by the time the entry
        // is chosen.
        if (item.onClicked)
            connect(action, &QAction::triggered, this, [onClicked = item.onClicked] { onClicked(); });
    }
    // Replaces the old menu only once the new one is complete; the old actions and their
    // connections go with it.
    m_menu = std::move(menu);
    co_return;
}

QCoro::Task<void> SystemTrayAdapter::popUpContextMenu() {
    // popup() returns at once, where exec() would hold the caller until the menu closes.
    if (m_menu)
        m_menu->popup(QCursor::pos());
    co_return;
}

void SystemTrayAdapter::showNotification(const QString& title, const QString& message) {
    // The tray is asked for again, as it may have gone since the icon was made; the message is
    // then dropped.
    if (m_icon && QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->showMessage(title, message, QSystemTrayIcon::Warning);
}

void SystemTrayAdapter::showAppWindow() {
    m_window.show();
}

void SystemTrayAdapter::closeAppWindow() {
    m_window.close();
}
