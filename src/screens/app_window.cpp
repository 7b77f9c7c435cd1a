#include "app_window.h"

#include <platform/platform.h>
#include <platform/window_component.h>

double AppWindow::titleBarHeight() const {
    // Without a host window (tests, tools) the strip keeps the host's usual height.
    constexpr double usualHeight = 28;
    const WindowComponent* window = Platform::instance().window();
    return window ? window->titleBarHeight() : usualHeight;
}
