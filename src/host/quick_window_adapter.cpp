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

QuickWindowAdapter::QuickWindowAdapter(QObject* parent) : QObject(parent) {}

QQuickView& QuickWindowAdapter::view() {
    if (!m_view) {
        m_view = std::make_unique<QQuickView>();
        // No system title bar: the application draws its own strip with a drag area.
        m_view->setFlags(Qt::Window | Qt::FramelessWindowHint);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setColor(Qt::white);
        m_view->resize(initialSize);
    }
    return *m_view;
}

QQmlEngine* QuickWindowAdapter::engine() {
    return view().engine();
}

void QuickWindowAdapter::setContent(const QUrl& qmlFile) {
    QQuickView& window = view();
    window.setSource(qmlFile);
    if (window.status() != QQuickView::Ready) {
        QStringList errors;
        for (const QQmlError& error : window.errors())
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
    QQuickView& window = view();
    if (window.isExposed()) {
        connect(&window, &QQuickWindow::frameSwapped, this, ready, Qt::SingleShotConnection);
        window.update();
    } else {
        // A hidden window draws nothing: its content is complete once the event loop turns again.
        QTimer::singleShot(0, this, ready);
    }
}

void QuickWindowAdapter::setMinimumSize(QSize size) {
    view().setMinimumSize(size);
}

void QuickWindowAdapter::setMaximumSize(QSize size) {
    view().setMaximumSize(size);
}

void QuickWindowAdapter::setSize(QSize size) {
    view().resize(size);
}

void QuickWindowAdapter::centerOnScreen() {
    QQuickView& window = view();
    QScreen* screen = window.screen();
    if (!screen)
        return;
    // By hand: QRect::center() is off by one pixel.
    const QRect available = screen->availableGeometry();
    window.setPosition(available.x() + (available.width() - window.width()) / 2,
                       available.y() + (available.height() - window.height()) / 2);
}

void QuickWindowAdapter::setTitle(const QString& title) {
    view().setTitle(title);
}

void QuickWindowAdapter::show() {
    QQuickView& window = view();
    window.show();
    window.raise();
    window.requestActivate();
}

void QuickWindowAdapter::hide() {
    if (m_view)
        m_view->hide();
}

void QuickWindowAdapter::close() {
    if (m_view)
        m_view->close();
    // Closing a hidden window does not end the application by itself.
    QCoreApplication::quit();
}

double QuickWindowAdapter::titleBarHeight() const {
    return titleStripHeight;
}

void QuickWindowAdapter::beginMove(QPoint pressPosition) {
    // The window manager moves the window when it can; without one, follow the pointer by hand.
    QQuickView& window = view();
    m_movingByHand = !window.startSystemMove();
    m_grabOffset = pressPosition - window.position();
}

void QuickWindowAdapter::moveTo(QPoint pointerPosition) {
    if (m_movingByHand)
        view().setPosition(pointerPosition - m_grabOffset);
}

void QuickWindowAdapter::endMove() {
    m_movingByHand = false;
}
