/*
 * Keeps the event list current and scrolls its view. Service signals connected in
 * componentComplete() lead to refresh(), which measures how far the view is from its end, updates
 * the model and then, if it was close, starts the one reused animation of the view's contentY. The
 * view is reached by property and method names and held by a weak pointer, so each use copes with
 * it being gone.
 */
#include "log_dialog_state.h"

#include <core/service_locator.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/log_service.h>
#include <services/print_service/print_service.h>

#include <QClipboard>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace {

// The standard ease-in-out curve, cubic Bézier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut() {
    // The first two points are the control points and the third is the segment's end, which has to
    // be (1, 1) to complete the curve; the start at (0, 0) is implied.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// A null item or a property the item does not have reads as 0, so a view without originY counts as
// starting at 0.
double number(const QQuickItem* item, const char* name) {
    return item ? item->property(name).toDouble() : 0.0;
}

} // namespace

LogDialogState::LogDialogState(QObject* parent)
    : QObject(parent), m_model(new LogEventListModel(this)), _scrollController(new QPropertyAnimation(this)) {
    _scrollController->setPropertyName("contentY");
    _scrollController->setDuration(scrollDurationMs);
    _scrollController->setEasingCurve(easeInOut());
    connect(_scrollController, &QAbstractAnimation::stateChanged, this, &LogDialogState::scrollingChanged);
}

LogDialogState::~LogDialogState() {
    _scrollController->stop();
}

void LogDialogState::setView(QQuickItem* view) {
    if (m_view == view)
        return;
    // Qt refuses to change the target of a running animation, so it has to stop first.
    _scrollController->stop();
    m_view = view;
    _scrollController->setTargetObject(view);
    Q_EMIT viewChanged();
}

bool LogDialogState::scrolling() const {
    return _scrollController->state() == QAbstractAnimation::Running;
}

void LogDialogState::componentComplete() {
    // Discovery runs and the print service's start show up as they happen. Without a registry (a dialog
    // shown on its own) the list changes only through "CLEAR".
    ServiceLocator& locator = ServiceLocator::instance();
    if (locator.isRegistered<PrintService>())
        connect(&locator.get<PrintService>(), &PrintService::isInitializedChanged, this,
                &LogDialogState::refresh);
    if (locator.isRegistered<LocalConnectionService>()) {
        const LocalConnectionService& connection = locator.get<LocalConnectionService>();
        connect(&connection, &LocalConnectionService::discoveringChanged, this, &LogDialogState::refresh);
        connect(&connection, &LocalConnectionService::usbPrintersChanged, this, &LogDialogState::refresh);
    }
    // The dialog opens showing the newest events, once its first frame has laid the list out.
    QTimer::singleShot(0, this, &LogDialogState::_scrollToBottomAfterFirstFrame);
}

void LogDialogState::_scrollToBottomAfterFirstFrame() {
    QQuickWindow* window = m_view ? m_view->window() : nullptr;
    if (!window) {
        scrollToBottom();
        return;
    }
    // With a threaded render loop this signal comes from the render thread; having this object as
    // receiver queues the call to its own thread.
    connect(window, &QQuickWindow::frameSwapped, this, &LogDialogState::scrollToBottom,
            Qt::SingleShotConnection);
    // An idle window may draw no frame at all, so one is requested to make the signal come.
    window->update();
}

// The contentY at which the last row touches the lower edge. With origin 0, content 1000 and
// height 300 it is 700; with content 200 it would be -100, so the origin is used and a short list
// stays at its top.
double LogDialogState::_scrollBottom() const {
    const double origin = number(m_view, "originY");
    const double bottom = origin + number(m_view, "contentHeight") - number(m_view, "height");
    return std::max(origin, bottom);
}

double LogDialogState::_distanceToEnd() const {
    return _scrollBottom() - number(m_view, "contentY");
}

void LogDialogState::scrollToBottom() {
    if (!m_view)
        return;
    // A list view lays new rows out lazily; the end is where they end.
    QMetaObject::invokeMethod(m_view, "forceLayout");
    _scrollController->stop();
    // Starting from the current position lets a scroll that was just interrupted go on without a
    // jump.
    _scrollController->setStartValue(number(m_view, "contentY"));
    _scrollController->setEndValue(_scrollBottom());
    _scrollController->start();
}

void LogDialogState::refresh() {
    // Measured before the model changes, since new rows push the end away: 50 pixels from the end
    // would become 130 after 80 pixels of new rows, and the list would stop following.
    const bool follow = _distanceToEnd() < followDistance;
    m_model->refresh();
    if (follow)
        scrollToBottom();
}

void LogDialogState::clear() {
    // The log goes first because the model reads it again: it then finds no events and removes its
    // rows.
    LogService::instance().clear();
    m_model->refresh();
}

void LogDialogState::copy(const QString& selection, const QString& line) {
    QGuiApplication::clipboard()->setText(selection.isEmpty() ? line : selection);
}

void LogDialogState::copyAll() {
    QStringList lines;
    for (int row = 0; row < m_model->rowCount(); ++row)
        lines.append(m_model->index(row).data(LogEventListModel::LineRole).toString());
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}
