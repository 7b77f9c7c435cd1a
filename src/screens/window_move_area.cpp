#include "window_move_area.h"

#include <platform/platform.h>
#include <platform/window_component.h>

WindowMoveArea::WindowMoveArea(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

void WindowMoveArea::mousePressEvent(QMouseEvent* event) {
    if (WindowComponent* window = Platform::instance().window())
        window->beginMove(event->globalPosition().toPoint());
    event->accept();
}

void WindowMoveArea::mouseMoveEvent(QMouseEvent* event) {
    if (WindowComponent* window = Platform::instance().window())
        window->moveTo(event->globalPosition().toPoint());
    event->accept();
}

void WindowMoveArea::mouseReleaseEvent(QMouseEvent* event) {
    if (WindowComponent* window = Platform::instance().window())
        window->endMove();
    event->accept();
}

void WindowMoveArea::mouseUngrabEvent() {
    if (WindowComponent* window = Platform::instance().window())
        window->endMove();
}
