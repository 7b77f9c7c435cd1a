/*
 * Runs the hub's start-up as one coroutine on the event loop: locator, boot log screen, tray, then
 * the error reporter, which launches the application through the runner it is given, and last the
 * window-ready callback. The steps come in as functions, so the sequence itself orders them, puts
 * time limits on the locator and the tray, and logs. A tray failure only decides whether the
 * window stays in view; an exception from another step ends the sequence in the handlers of run(),
 * which put up the boot log if it has not been tried yet and show the window.
 */
#include "startup_sequence.h"

#include "boot_log.h"

#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/service_locator.h>
#include <core/task_timeout.h>
#include <platform/platform.h>
#include <platform/window_component.h>
#include <services/locator.h>
#include <services/tesmor_system_tray.h>
#include <styles/app_fonts.h>
#include <widgets/qml_module.h>

#include <error_reporter.h>
#include <stack_trace.h>

#include <QDebug>
#include <QQuickStyle>
#include <QTimer>

#include <memory>

namespace {

constexpr QSize windowSize{650, 650};

// The sequence lives as long as its run, which the process may end before it finishes.
QCoro::Task<void> runStartupSequence(std::unique_ptr<StartupSequence> sequence) {
    co_await sequence->run();
}

// What the window needs before its first content. Made then, once the client ports are served: decoding the
// fonts and making the window with its QML engine held the servers back by about 20 ms at start.
void prepareContent(WindowComponent& window) {
    AppFonts::registerAll();
    if (QQmlEngine* engine = window.engine())
        QmlModule::prepare(*engine);
}

void showWindowAfterFailure(const std::function<WindowComponent*()>& window) {
    try {
        if (WindowComponent* component = window ? window() : nullptr)
            component->show();
    } catch (...) {
        // The boot log already tells what went wrong; a window that cannot be shown changes nothing.
    }
}

void reportCriticalError(const QString& text, const std::function<WindowComponent*()>& window) {
    const StackTrace trace = StackTrace::current(1);
    addBootLog(QStringLiteral("CRITICAL ERROR: ") + text);
    addBootLog(trace.toString());
    showWindowAfterFailure(window);
}

// Step 6: the window gets its fixed size, place and title, then hides in the tray or stays in view.
void placeWindow(WindowComponent& window, bool trayReady) {
    addBootLog(QStringLiteral("STEP 6: Window.onWindowReady callback fired"));
    // Equal upper and lower limits, here 650 by 650, are what keep the window from being resized.
    window.setMaximumSize(windowSize);
    window.setMinimumSize(windowSize);
    window.setSize(windowSize);
    window.centerOnScreen();
    window.setTitle(QStringLiteral("Tesmor Printers"));
    if (trayReady) {
        addBootLog(QStringLiteral("Hiding window since tray is ready"));
        window.hide();
    } else {
        addBootLog(QStringLiteral("Keeping window visible because tray failed"));
        window.show();
    }
}

} // namespace

StartupSequence::StartupSequence(Steps steps) : m_steps(std::move(steps)) {}

StartupSequence::Steps StartupSequence::defaultSteps(Platform& platform) {
    Steps steps;
    steps.initLocator = [&platform] { return initLocator(platform); };
    steps.initSystemTray = [] { return sl<TesmorSystemTray>().initSystemTray(); };
    steps.initErrorReporter = [](AppRunner appRunner) -> QCoro::Task<void> {
        ErrorReporter::instance().init({.dsn = QStringLiteral(TESMOR_SENTRY_DSN),
                                        .tracesSampleRate = 0.2,
                                        .release = QStringLiteral(TESMOR_VERSION)});
        // Awaited here so that an exception from launching the application travels back through
        // step 3 to the handlers in run().
        co_await appRunner();
    };
    steps.window = [&platform] { return platform.window(); };
    // The lookup is captured by value because `steps` is a local that is gone by the time the
    // lambda runs.
    steps.showBootLog = [window = steps.window] {
        WindowComponent* component = window();
        if (!component)
            return;
        try {
            prepareContent(*component);
            component->setContent(QmlModule::url(QStringLiteral("BootLogScreen.qml")));
        } catch (const std::exception& e) {
            // The sequence still runs and its lines still reach standard output.
            qCritical().noquote() << "The boot log screen failed to load:" << errorText(e);
        }
    };
    steps.launchApp = [window = steps.window] {
        WindowComponent* component = window();
        // Showing the boot log quietly does without a window, but the application cannot, so here
        // its absence is an error that ends the sequence.
        if (!component)
            throw AppError(QStringLiteral("No window component is registered"));
        prepareContent(*component);
        component->setContent(QmlModule::url(QStringLiteral("ScreenCaptureWrapper.qml")));
    };
    return steps;
}

WindowComponent& StartupSequence::_window() const {
    WindowComponent* component = m_steps.window ? m_steps.window() : nullptr;
    if (!component)
        throw AppError(QStringLiteral("No window component is registered"));
    return *component;
}

void StartupSequence::_showBootLog() {
    // run() can get here twice, after the locator and again from a handler when a later step
    // fails. The flag stops the second call from putting the boot log over an application root
    // that is already loaded.
    if (m_bootLogShown || !m_steps.showBootLog)
        return;
    // Set before the step runs: if the step throws, the handler in run() calls this again, and a
    // second throw from there would escape run().
    m_bootLogShown = true;
    m_steps.showBootLog();
}

// Nothing is awaited here; co_return makes this a coroutine, so an exception from launchApp is
// kept in the task and reaches whoever awaits it.
QCoro::Task<void> StartupSequence::_launchApp() {
    addBootLog(QStringLiteral("STEP 4: Launching Main ZorvaneApp()"));
    m_steps.launchApp();
    co_return;
}

QCoro::Task<void> StartupSequence::run() {
    try {
        addBootLog(QStringLiteral("STEP 1: Executing initLocator()"));
        // The limit and the 10s in the message are set separately, so a new default needs a new
        // text too.
        co_await withTimeout(m_steps.initLocator(), m_steps.initLocatorTimeout,
                             QStringLiteral("initLocator timed out after 10s"));
        _showBootLog();

        addBootLog(QStringLiteral("STEP 2: Executing TesmorSystemTray().initSystemTray()"));
        // The inner handlers keep a tray failure out of the outer ones: m_trayReady stays false,
        // steps 3 to 7 still run, and placeWindow() later shows the window instead of hiding it.
        try {
            co_await withTimeout(m_steps.initSystemTray(), m_steps.initSystemTrayTimeout,
                                 QStringLiteral("initSystemTray timed out after 5s"));
            m_trayReady = true;
            addBootLog(QStringLiteral("STEP 2: Tray init success"));
        } catch (const std::exception& e) {
            addBootLog(QStringLiteral("WARNING: Tray failed to initialize: ") + errorText(e));
        } catch (...) {
            addBootLog(QStringLiteral("WARNING: Tray failed to initialize: unknown error"));
        }

        addBootLog(QStringLiteral("STEP 3: Executing ErrorReporter.init"));
        // Step 4 is logged from inside this await, when the reporter calls the runner. The runner
        // uses `this`, which the caller keeps alive until run() ends.
        co_await m_steps.initErrorReporter([this] { return _launchApp(); });

        addBootLog(QStringLiteral("STEP 5: Configuring Window.onWindowReady"));
        WindowComponent& window = _window();
        // The callback may fire after run() has ended and the sequence is destroyed, so it copies
        // the tray flag and the lookup rather than capturing `this`. The window is held by
        // reference and must outlive the callback.
        window.onWindowReady([&window, trayReady = m_trayReady, windowLookup = m_steps.window] {
            // Runs from the event loop, outside the guarded sequence: nothing may escape it.
            try {
                placeWindow(window, trayReady);
            } catch (const std::exception& e) {
                reportCriticalError(errorText(e), windowLookup);
            }
        });

        addBootLog(QStringLiteral("STEP 7: Async initialization sequence complete."));
    } catch (const std::exception& e) {
        _showBootLog();
        reportCriticalError(errorText(e), m_steps.window);
    } catch (...) {
        _showBootLog();
        reportCriticalError(QStringLiteral("unknown error"), m_steps.window);
    }
}

void appMain(Platform& platform) {
    // Qt Quick Controls takes its style when the controls are first loaded, so it is set before
    // the sequence can load a screen.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QTimer::singleShot(0, [&platform] {
        startDetached(
            runStartupSequence(std::make_unique<StartupSequence>(StartupSequence::defaultSteps(platform))));
    });
}
