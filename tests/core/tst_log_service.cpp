/*
 * Checks both outputs of LogService, the lines it prints and the events it keeps, mostly through a
 * LogCapture made before anything is logged. The service is one instance shared by all the tests.
 * Events are told apart by their microsecond stamp, so tests that depend on time or on the number
 * of events replace the clock with a scripted one.
 */
#include <core/app_error.h>
#include <log_capture.h>
#include <services/log_service.h>

#include <stack_trace.h>

#include <QtTest>

#include <optional>

namespace {

// A clock that hands out the given stamps in turn.
LogService::Clock stamps(QList<qint64> values) {
    // The position is shared through a pointer so that copies of the clock advance together. Past
    // the end the last stamp repeats: {5, 6} gives 5, 6, 6 and so on. The list must not be empty,
    // as the index would then be -1.
    auto index = std::make_shared<qsizetype>(0);
    return [values, index] { return values.at(qMin((*index)++, values.size() - 1)); };
}

// Each call gives a stamp one higher than the last, so no two events can share one.
LogService::Clock counter(qint64 start) {
    auto next = std::make_shared<qint64>(start);
    return [next] { return (*next)++; };
}

} // namespace

class LogServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The instance outlives each test, so a scripted clock left in place would stamp the events of
    // the next one.
    void cleanup() { LogService::instance().setClock({}); }

    void logPrintsAndRecords_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<QString>>("trace");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("without trace") << "Connected to Caja" << std::optional<QString>()
                                       << QStringList{"LogService: Connected to Caja"};
        QTest::newRow("with trace") << "Network stream error"
                                    << std::optional<QString>("#0 main at main.cpp:3")
                                    << QStringList{"LogService: Network stream error",
                                                   "LogService: Stack trace: #0 main at main.cpp:3"};
        // An empty trace is not the same as no trace: the optional is set, so the second line is
        // printed with nothing after its colon.
        QTest::newRow("empty trace is still printed")
            << "x" << std::optional<QString>("") << QStringList{"LogService: x", "LogService: Stack trace: "};
        // A missing translation gives an empty text, which is still an event.
        QTest::newRow("empty text") << "" << std::optional<QString>() << QStringList{"LogService: "};
    }

    void logPrintsAndRecords() {
        QFETCH(QString, message);
        QFETCH(std::optional<QString>, trace);
        QFETCH(QStringList, lines);
        LogCapture capture;
        LogService::log(message, trace);
        QCOMPARE(capture.lines(), lines);
        // The trace goes to the printed lines only; the event holds just the message.
        QCOMPARE(capture.events(), QStringList{message});
    }

    void errorPrintsThreeLinesAndRecordsTheErrorText() {
        LogCapture capture;
        const AppError failure(QStringLiteral("arp: no entry"));
        const StackTrace trace({{QStringLiteral("retryArp"), QStringLiteral("system.cpp"), 40, 0x10},
                                {QStringLiteral("main"), QStringLiteral("main.cpp"), 3, 0x20}});
        LogService::error(QStringLiteral("Error at retryArp execution: ") + errorText(failure), failure,
                          trace);
        // The caller's message comes first and without the prefix, followed by the error's own
        // text and the trace.
        QCOMPARE(capture.lines(), (QStringList{
                                      "Error at retryArp execution: arp: no entry",
                                      "LogService: arp: no entry",
                                      "LogService: Stack trace: " + trace.toString(),
                                  }));
        // The event is the error's bare text, without the context that the caller put before it.
        QCOMPARE(capture.events(), QStringList{"arp: no entry"});
    }

    // The error may also be a plain text instead of an exception. An empty StackTrace still prints
    // its line.
    void errorWithPlainText() {
        LogCapture capture;
        LogService::error(QStringLiteral("log_ws_ws_error text"), QStringLiteral("address in use"),
                          StackTrace());
        QCOMPARE(capture.lines(), (QStringList{"log_ws_ws_error text", "LogService: address in use",
                                               "LogService: Stack trace: "}));
        QCOMPARE(capture.events(), QStringList{"address in use"});
    }

    void theOldestEventGivesWayAfter1000() {
        LogCapture capture;
        // With the real clock, two of these quick calls could fall in the same microsecond and
        // merge into one entry, leaving fewer than 1000.
        LogService::instance().setClock(counter(1'700'000'000'000'000));
        for (int i = 0; i < LogService::maxEvents; ++i)
            LogService::log(QStringLiteral("event %1").arg(i));
        QCOMPARE(capture.events().size(), 1000);
        QCOMPARE(capture.events().first(), QStringLiteral("event 0"));

        // The list is full with events 0 to 999, so this one pushes out event 0 and the size stays
        // at 1000.
        LogService::log(QStringLiteral("event 1000"));
        const QStringList events = capture.events();
        QCOMPARE(events.size(), 1000);
        QCOMPARE(events.first(), QStringLiteral("event 1"));
        QCOMPARE(events.last(), QStringLiteral("event 1000"));
    }

    void sameMicrosecondKeepsOneEntry_data() {
        QTest::addColumn<QList<qint64>>("clock");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two in a row") << QList<qint64>{5, 5} << QStringList{"second"};
        // The replaced entry keeps its place in the order.
        QTest::newRow("stamp seen before") << QList<qint64>{5, 6, 5} << QStringList{"third", "second"};
    }

    void sameMicrosecondKeepsOneEntry() {
        QFETCH(QList<qint64>, clock);
        QFETCH(QStringList, expected);
        LogCapture capture;
        LogService::instance().setClock(stamps(clock));
        const QStringList texts{"first", "second", "third"};
        // One text is logged per stamp, so a row with two stamps never reaches "third", and a row
        // may hold three stamps at most.
        for (qsizetype i = 0; i < clock.size(); ++i)
            LogService::log(texts.at(i));
        // With stamps 5, 6, 5 the third text overwrites the first under stamp 5 and stays ahead of
        // "second". Removing and appending would give "second", "third" instead.
        QCOMPARE(capture.events(), expected);
    }

    void eventsKeepTheirTime() {
        LogCapture capture;
        const QDateTime when(QDate(2024, 5, 6), QTime(21, 5, 9, 123));
        // The clock counts microseconds, so the milliseconds are multiplied by 1000. The extra 456
        // microseconds must not show in localTime, which is expected to equal 21:05:09.123
        // exactly.
        LogService::instance().setClock(stamps({when.toMSecsSinceEpoch() * 1000 + 456}));
        LogService::log(QStringLiteral("timed"));
        QCOMPARE(LogService::instance().events().first().localTime(), when);
    }

    void clearEmptiesTheList() {
        LogCapture capture;
        // Clearing must also work before this test has logged anything.
        LogService::instance().clear();
        QVERIFY(LogService::instance().events().isEmpty());

        LogService::log(QStringLiteral("before"));
        LogService::log(QStringLiteral("also before"));
        LogService::instance().clear();
        QVERIFY(LogService::instance().events().isEmpty());
        LogService::log(QStringLiteral("after"));
        QCOMPARE(capture.events(), QStringList{"after"});
    }
};

QTEST_GUILESS_MAIN(LogServiceTest)
#include "tst_log_service.moc"
