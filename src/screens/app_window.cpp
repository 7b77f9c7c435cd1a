#include "app_window.h"

#include <core/service_locator.h>
#include <platform/platform.h>
#include <platform/window_component.h>

double AppWindow::titleBarHeight() const {
    // Without a host window (tests, tools) the strip keeps the host's usual height.
    constexpr double usualHeight = 28;
    const Platform* platform = ServiceLocator::instance().find<Platform>();
    const WindowComponent* window = platform ? platform->window() : nullptr;
    return window ? window->titleBarHeight() : usualHeight;
}
