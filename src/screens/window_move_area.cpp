/*
 * Passes left-button press, drag and release on this item to the host window's move calls, looking
 * the window up anew for each event. Positions are global because the item travels with the
 * window, so local ones would shift under the pointer.
 */
#include "window_move_area.h"

#include <core/service_locator.h>
#include <platform/platform.h>
#include <platform/window_component.h>

namespace {

// None without a host window (tests, tools).
WindowComponent* hostWindow() {
    const Platform* platform = ServiceLocator::instance().find<Platform>();
    return platform ? platform->window() : nullptr;
}

} // namespace

WindowMoveArea::WindowMoveArea(QQuickItem* parent) : QQuickItem(parent) {
    // A QQuickItem accepts no mouse buttons by default.
    setAcceptedMouseButtons(Qt::LeftButton);
}

void WindowMoveArea::mousePressEvent(QMouseEvent* event) {
    if (WindowComponent* window = hostWindow())
        window->beginMove(event->globalPosition().toPoint());
    event->accept();
}

void WindowMoveArea::mouseMoveEvent(QMouseEvent* event) {
    if (WindowComponent* window = hostWindow())
        window->moveTo(event->globalPosition().toPoint());
    event->accept();
}

void WindowMoveArea::mouseReleaseEvent(QMouseEvent* event) {
    if (WindowComponent* window = hostWindow())
        window->endMove();
    event->accept();
}

// The grab can be taken away without a release; the move has to end then too.
void WindowMoveArea::mouseUngrabEvent() {
    if (WindowComponent* window = hostWindow())
        window->endMove();
}
