#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

class Platform;
class WindowComponent;

// The numbered start-up steps, each written to the boot log; a failure leaves the boot log showing.
class StartupSequence {
public:
    using AppRunner = std::function<QCoro::Task<void>()>;

    // What each step does; tests replace them.
    struct Steps {
        std::function<QCoro::Task<void>()> initLocator;
        std::chrono::milliseconds initLocatorTimeout{10000};
        std::function<QCoro::Task<void>()> initSystemTray;
        std::chrono::milliseconds initSystemTrayTimeout{5000};
        // Starts the error-reporting client, which runs `appRunner` as part of its initialisation.
        std::function<QCoro::Task<void>(AppRunner appRunner)> initErrorReporter;
        // Puts the boot log screen in the window: once the first step is over (its servers already
        // listen) or has failed, so that making the screen does not delay the ports.
        std::function<void()> showBootLog;
        // Puts the application root in the window in place of the boot log screen.
        std::function<void()> launchApp;
        // The host's window component, or none.
        std::function<WindowComponent*()> window;
    };

    explicit StartupSequence(Steps steps);
    QCoro::Task<void> run();

    // The steps of the running hub, on the host's components.
    static Steps defaultSteps(Platform& platform);

private:
    QCoro::Task<void> _launchApp();
    void _showBootLog();
    WindowComponent& _window() const;

    Steps m_steps;
    bool m_trayReady = false;
    bool m_bootLogShown = false;
};

// The application library's entry: prepares the window's engine and schedules the start-up sequence on a
// later turn of the event loop. `platform` must outlive the event loop.
void appMain(Platform& platform);
