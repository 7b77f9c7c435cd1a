#include "quick_window_adapter.h"

#include <core/app_error.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QScreen>
#include <QTimer>

namespace {

constexpr QSize initialSize{650, 650};
constexpr double titleStripHeight = 28;

} // namespace

QuickWindowAdapter::QuickWindowAdapter(QObject* parent) : QObject(parent) {
    // No system title bar: the application draws its own strip with a drag area.
    m_view.setFlags(Qt::Window | Qt::FramelessWindowHint);
    m_view.setResizeMode(QQuickView::SizeRootObjectToView);
    m_view.setColor(Qt::white);
    m_view.resize(initialSize);
}

QQmlEngine* QuickWindowAdapter::engine() {
    return m_view.engine();
}

void QuickWindowAdapter::setContent(const QUrl& qmlFile) {
    m_view.setSource(qmlFile);
    if (m_view.status() != QQuickView::Ready) {
        QStringList errors;
        for (const QQmlError& error : m_view.errors())
            errors.append(error.toString());
        throw AppError(QStringLiteral("Unable to load %1: %2")
                           .arg(qmlFile.toString(), errors.join(QStringLiteral("; "))));
    }
}

void QuickWindowAdapter::onWindowReady(std::function<void()> callback) {
    auto ready = [this, callback = std::move(callback)] {
        m_readyToShow = true;
        callback();
    };
    if (m_view.isExposed()) {
        connect(&m_view, &QQuickWindow::frameSwapped, this, ready, Qt::SingleShotConnection);
        m_view.update();
    } else {
        // A hidden window draws nothing: its content is complete once the event loop turns again.
        QTimer::singleShot(0, this, ready);
    }
}

void QuickWindowAdapter::setMinimumSize(QSize size) {
    m_view.setMinimumSize(size);
}

void QuickWindowAdapter::setMaximumSize(QSize size) {
    m_view.setMaximumSize(size);
}

void QuickWindowAdapter::setSize(QSize size) {
    m_view.resize(size);
}

void QuickWindowAdapter::centerOnScreen() {
    QScreen* screen = m_view.screen();
    if (!screen)
        return;
    // By hand: QRect::center() is off by one pixel.
    const QRect available = screen->availableGeometry();
    m_view.setPosition(available.x() + (available.width() - m_view.width()) / 2,
                       available.y() + (available.height() - m_view.height()) / 2);
}

void QuickWindowAdapter::setTitle(const QString& title) {
    m_view.setTitle(title);
}

void QuickWindowAdapter::show() {
    m_view.show();
    m_view.raise();
    m_view.requestActivate();
}

void QuickWindowAdapter::hide() {
    m_view.hide();
}

void QuickWindowAdapter::close() {
    m_view.close();
    // Closing a hidden window does not end the application by itself.
    QCoreApplication::quit();
}

double QuickWindowAdapter::titleBarHeight() const {
    return titleStripHeight;
}

void QuickWindowAdapter::beginMove(QPoint pressPosition) {
    // The window manager moves the window when it can; without one, follow the pointer by hand.
    m_movingByHand = !m_view.startSystemMove();
    m_grabOffset = pressPosition - m_view.position();
}

void QuickWindowAdapter::moveTo(QPoint pointerPosition) {
    if (m_movingByHand)
        m_view.setPosition(pointerPosition - m_grabOffset);
}

void QuickWindowAdapter::endMove() {
    m_movingByHand = false;
}
