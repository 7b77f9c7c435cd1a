/*
 * Runs the start-up sequence against scripted steps and a FakeWindow, then checks the boot log,
 * the steps that ran and the requests the window received. steps() builds the script from one
 * Outcome per step, run() blocks until the sequence ends, and newLines() gives the log lines added
 * since init(). The log is shared by the whole process, while the window and the list of steps are
 * reset before each test. The window's ready callback and a timed-out step can outlive run(), so a
 * test waits for whichever of them would touch state that the next test uses.
 */
#include "fake_window.h"

#include <core/app_error.h>
#include <main/boot_log.h>
#include <main/startup_sequence.h>

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

enum class Outcome { succeeds, fails, hangs };

// A step that succeeds, fails, or answers only long after its time-out (and then still finishes).
QCoro::Task<void> stepThat(Outcome outcome, const QString& failure, bool* finished) {
    // The step sleeps 300 ms while steps() allows it 50 ms, so the sequence gives up first and the
    // step resumes about 250 ms later. It then falls through to set `finished`, which is how a
    // test learns that the late work is over.
    if (outcome == Outcome::hangs) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(300ms);
        co_await timer;
    }
    if (finished)
        *finished = true;
    // `failure` is a reference, and the callers pass temporaries that are gone once their lambda
    // returns. It is read only on this path, which reaches the throw without suspending, so the
    // text is still alive. A co_await placed before this line on the failing path would break
    // that.
    if (outcome == Outcome::fails)
        throw AppError(failure);
}

} // namespace

// Lets the test tables carry an Outcome through addColumn() and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class TestStartupSequence : public QObject {
    Q_OBJECT

    FakeWindow m_window;
    // Names of the steps in the order they were started; a step is added before it does its work,
    // so failed and timed-out steps appear too.
    QStringList m_ran;
    bool m_locatorFinished = false;
    // Length of the boot log when the current test began. If the log held 12 lines then,
    // newLines() starts at index 12 and leaves out what earlier tests wrote.
    qsizetype m_firstLine = 0;

    // `locator` and `tray` support all three outcomes. `reporter` and `launch` are only compared
    // with `fails`, so `hangs` would act like `succeeds` for them. showBootLog is not filled in
    // here; the test that needs it adds it.
    StartupSequence::Steps steps(Outcome locator, Outcome tray, Outcome reporter = Outcome::succeeds,
                                 Outcome launch = Outcome::succeeds) {
        StartupSequence::Steps steps;
        steps.initLocatorTimeout = 50ms;
        steps.initSystemTrayTimeout = 50ms;
        steps.initLocator = [this, locator] {
            m_ran.append(QStringLiteral("initLocator"));
            return stepThat(locator, QStringLiteral("preferences store unavailable"), &m_locatorFinished);
        };
        steps.initSystemTray = [this, tray] {
            m_ran.append(QStringLiteral("initSystemTray"));
            return stepThat(tray, QStringLiteral("No system tray is available"), nullptr);
        };
        // The reporter wraps the launch: it is handed `runApp` and has to await it for the start
        // to go on. When it throws first, `runApp` is not called.
        steps.initErrorReporter = [this, reporter](StartupSequence::AppRunner runApp) -> QCoro::Task<void> {
            m_ran.append(QStringLiteral("initErrorReporter"));
            if (reporter == Outcome::fails)
                throw AppError(QStringLiteral("error reporter refused its options"));
            co_await runApp();
        };
        // A failing launch throws before setContent(), so the window's calls then hold no main
        // screen.
        steps.launchApp = [this, launch] {
            m_ran.append(QStringLiteral("launchApp"));
            if (launch == Outcome::fails)
                throw AppError(QStringLiteral("root failed to load"));
            m_window.setContent(QUrl(QStringLiteral("qrc:/Tesmor/App/ScreenCaptureWrapper.qml")));
        };
        // Hands out the address of the member, which stays the same when init() assigns a fresh
        // FakeWindow to it.
        steps.window = [this] { return &m_window; };
        return steps;
    }

    // The boot log lines this test added.
    QStringList newLines() const { return BootLog::bootLogsNotifier().lines().mid(m_firstLine); }

    void run(StartupSequence::Steps s) {
        StartupSequence sequence(std::move(s));
        // waitFor() spins an event loop until the task ends, which lets the time-outs and step
        // timers fire. The sequence object is destroyed on return, even if the ready callback is
        // still queued.
        QCoro::waitFor(sequence.run());
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no row sees the window
    // calls or steps of the one before.
    void init() {
        m_window = FakeWindow();
        m_ran.clear();
        m_locatorFinished = false;
        m_firstLine = BootLog::bootLogsNotifier().lines().size();
    }

    void bootLogStartsWithItsGreeting() {
        // value(0) gives an empty string for an empty log, so the comparison fails cleanly where
        // at(0) would be out of range.
        QCOMPARE(BootLog::bootLogsNotifier().lines().value(0),
                 QStringLiteral("Inicializando hub de impresoras..."));
    }

    // A tray that fails or times out does not stop the start: the three rows reach the same steps
    // and differ in the tray's log line, in the placement line and in whether the window ends
    // hidden or shown.
    void completeStart_data() {
        QTest::addColumn<Outcome>("tray");
        QTest::addColumn<QStringList>("trayLines");
        QTest::addColumn<QString>("placement");
        QTest::addColumn<QString>("lastWindowCall");

        QTest::newRow("tray ready") << Outcome::succeeds
                                    << QStringList{QStringLiteral("STEP 2: Tray init success")}
                                    << QStringLiteral("Hiding window since tray is ready")
                                    << QStringLiteral("hide");
        QTest::newRow("tray fails") << Outcome::fails
                                    << QStringList{QStringLiteral(
                                           "WARNING: Tray failed to initialize: No system tray is available")}
                                    << QStringLiteral("Keeping window visible because tray failed")
                                    << QStringLiteral("show");
        // The expected text says 5s although steps() sets the limit to 50 ms, so the message is
        // fixed wording and does not follow the configured value.
        QTest::newRow("tray never answers")
            << Outcome::hangs
            << QStringList{QStringLiteral(
                   "WARNING: Tray failed to initialize: initSystemTray timed out after 5s")}
            << QStringLiteral("Keeping window visible because tray failed") << QStringLiteral("show");
    }

    void completeStart() {
        QFETCH(Outcome, tray);
        QFETCH(QStringList, trayLines);
        QFETCH(QString, placement);
        QFETCH(QString, lastWindowCall);

        run(steps(Outcome::succeeds, tray));
        // The STEP 6 line, the placement line and the sizing calls come from the ready callback,
        // so they can be checked only after it has fired.
        QTRY_VERIFY(m_window.readyCallbackFired);

        QStringList expected{QStringLiteral("STEP 1: Executing initLocator()"),
                             QStringLiteral("STEP 2: Executing TesmorSystemTray().initSystemTray()")};
        expected += trayLines;
        // STEP 7 comes before STEP 6 because the sequence only registers the callback in step 5
        // and carries on; FakeWindow fires it on a later turn.
        expected += {QStringLiteral("STEP 3: Executing ErrorReporter.init"),
                     QStringLiteral("STEP 4: Launching Main ZorvaneApp()"),
                     QStringLiteral("STEP 5: Configuring Window.onWindowReady"),
                     QStringLiteral("STEP 7: Async initialization sequence complete."),
                     QStringLiteral("STEP 6: Window.onWindowReady callback fired"),
                     placement};
        QCOMPARE(newLines(), expected);

        QCOMPARE(m_ran, (QStringList{QStringLiteral("initLocator"), QStringLiteral("initSystemTray"),
                                     QStringLiteral("initErrorReporter"), QStringLiteral("launchApp")}));
        // Fixed at 650 x 650 (min = max = size), centred, titled, then hidden in the tray or kept in view.
        QCOMPARE(m_window.calls,
                 (QStringList{QStringLiteral("setContent ScreenCaptureWrapper.qml"),
                              QStringLiteral("onWindowReady"), QStringLiteral("setMaximumSize 650x650"),
                              QStringLiteral("setMinimumSize 650x650"), QStringLiteral("setSize 650x650"),
                              QStringLiteral("centerOnScreen"), QStringLiteral("setTitle Tesmor Printers"),
                              lastWindowCall}));
    }

    void locatorTimeoutIsCritical() {
        run(steps(Outcome::hangs, Outcome::succeeds));

        const QStringList lines = newLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("STEP 1: Executing initLocator()"));
        QCOMPARE(lines.at(1), QStringLiteral("CRITICAL ERROR: initLocator timed out after 10s"));
        // Only the "#0 " prefix is compared, since the rest of the line is not fixed by this test.
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("#0 ")), qPrintable(lines.at(2)));
        QCOMPARE(m_window.calls, QStringList{QStringLiteral("show")});

        // The registry set-up goes on in the background; when it finishes, nothing else starts.
        QTRY_VERIFY(m_locatorFinished);
        // Gives anything queued by the late finish a turn to run; without it, the checks that
        // nothing else started could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(m_ran, QStringList{QStringLiteral("initLocator")});
        QCOMPARE(newLines().size(), 3);
        QCOMPARE(m_window.calls, QStringList{QStringLiteral("show")});
    }

    // The boot log screen is made once the first step is over, whether it succeeded or not, and before a
    // failure shows the window: made any earlier, it would hold the client ports back.
    void bootLogScreenFollowsTheFirstStep_data() {
        // `windowCalls` holds just the first calls expected. The successful row lists two, though
        // sizing and placement calls follow them.
        QTest::addColumn<Outcome>("locator");
        QTest::addColumn<QStringList>("windowCalls");

        const QString bootLog = QStringLiteral("setContent BootLogScreen.qml");
        QTest::newRow("first step succeeds")
            << Outcome::succeeds
            << QStringList{bootLog, QStringLiteral("setContent ScreenCaptureWrapper.qml")};
        QTest::newRow("first step fails") << Outcome::fails << QStringList{bootLog, QStringLiteral("show")};
        QTest::newRow("first step never ends")
            << Outcome::hangs << QStringList{bootLog, QStringLiteral("show")};
    }

    void bootLogScreenFollowsTheFirstStep() {
        QFETCH(Outcome, locator);
        QFETCH(QStringList, windowCalls);
        StartupSequence::Steps withBootLog = steps(locator, Outcome::succeeds);
        withBootLog.showBootLog = [this] {
            m_ran.append(QStringLiteral("showBootLog"));
            m_window.setContent(QUrl(QStringLiteral("qrc:/Tesmor/App/BootLogScreen.qml")));
        };

        run(std::move(withBootLog));
        // Nothing of this start may still be under way when the next one begins.
        if (locator == Outcome::hangs)
            QTRY_VERIFY(m_locatorFinished);
        if (locator == Outcome::succeeds)
            QTRY_VERIFY(m_window.readyCallbackFired);

        // Only the first two entries are compared, because a successful start goes on to the tray,
        // the reporter and the launch, five entries in all. The count below then makes sure the
        // boot log screen was not made again later.
        QCOMPARE(m_ran.mid(0, 2),
                 (QStringList{QStringLiteral("initLocator"), QStringLiteral("showBootLog")}));
        QCOMPARE(m_ran.count(QStringLiteral("showBootLog")), 1);
        QCOMPARE(m_window.calls.mid(0, windowCalls.size()), windowCalls);
    }

    // There is no row for step 2, because a tray failure is not fatal. Each row breaks one step
    // and names the last STEP line logged before the error.
    void failingStep_data() {
        QTest::addColumn<Outcome>("locator");
        QTest::addColumn<Outcome>("reporter");
        QTest::addColumn<Outcome>("launch");
        QTest::addColumn<bool>("windowReadyFails");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("lastStepLine");

        QTest::newRow("step 1") << Outcome::fails << Outcome::succeeds << Outcome::succeeds << false
                                << QStringLiteral("preferences store unavailable")
                                << QStringLiteral("STEP 1: Executing initLocator()");
        QTest::newRow("step 3") << Outcome::succeeds << Outcome::fails << Outcome::succeeds << false
                                << QStringLiteral("error reporter refused its options")
                                << QStringLiteral("STEP 3: Executing ErrorReporter.init");
        QTest::newRow("step 4") << Outcome::succeeds << Outcome::succeeds << Outcome::fails << false
                                << QStringLiteral("root failed to load")
                                << QStringLiteral("STEP 4: Launching Main ZorvaneApp()");
        QTest::newRow("step 5") << Outcome::succeeds << Outcome::succeeds << Outcome::succeeds << true
                                << QStringLiteral("window component unavailable")
                                << QStringLiteral("STEP 5: Configuring Window.onWindowReady");
    }

    void failingStep() {
        QFETCH(Outcome, locator);
        QFETCH(Outcome, reporter);
        QFETCH(Outcome, launch);
        QFETCH(bool, windowReadyFails);
        QFETCH(QString, error);
        QFETCH(QString, lastStepLine);

        // Has to come after init(), which replaces the window and clears the flag, and before
        // run(), which reads it in step 5.
        m_window.failOnWindowReady = windowReadyFails;
        run(steps(locator, Outcome::succeeds, reporter, launch));
        // Lets a ready callback run if one was queued by mistake, so that the last check of this
        // test can catch it.
        QCoreApplication::processEvents();

        const QStringList lines = newLines();
        // Guards the indexes below, which count from the end: a failure in step 1 gives exactly
        // three lines.
        QVERIFY(lines.size() >= 3);
        // A fatal failure ends the log with the step line, the error and the "#0 " line. For step
        // 3 the log has six lines: STEP 1, two for the tray, STEP 3 at index 3, the error at 4 and
        // "#0 " at 5.
        QCOMPARE(lines.at(lines.size() - 3), lastStepLine);
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("CRITICAL ERROR: ") + error);
        QVERIFY2(lines.last().startsWith(QStringLiteral("#0 ")), qPrintable(lines.last()));
        QVERIFY(!lines.contains(QStringLiteral("STEP 7: Async initialization sequence complete.")));
        QCOMPARE(m_window.calls.last(), QStringLiteral("show"));
        QVERIFY(!m_window.readyCallbackFired);
    }

    // With no window to show, the failure must still be logged and the task must still end, or
    // waitFor() would block here. The error is at index 1, right after the STEP 1 line.
    void failureWithoutWindowStillEnds() {
        StartupSequence::Steps s = steps(Outcome::fails, Outcome::succeeds);
        s.window = [] { return static_cast<WindowComponent*>(nullptr); };
        run(std::move(s));
        QCOMPARE(newLines().value(1), QStringLiteral("CRITICAL ERROR: preferences store unavailable"));
    }
};

// A core application is enough: the fake window draws nothing, and the timers need only an event
// loop.
QTEST_GUILESS_MAIN(TestStartupSequence)
#include "tst_startup_sequence.moc"
