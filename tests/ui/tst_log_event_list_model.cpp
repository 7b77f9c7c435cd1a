/*
 * Checks that the list model follows the event log when it is refreshed, and by which signals.
 * Each test starts from an emptied log, records events through a clock the test controls, builds a
 * model over them, changes the log and then calls refresh. The texts of the rows are compared with
 * the log's own, and signal spies show whether rows were removed, inserted or changed in place.
 * The clock's time runs on from test to test.
 */
#include <services/log_service.h>
#include <widgets/log_event_list_model.h>

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The model keeps rows in place across refreshes (a view scrolled into the middle must not jump): it
// removes dropped rows at the top and inserts new ones at the end, and resets only when it must.
class TestLogEventListModel : public QObject {
    Q_OBJECT

    qint64 m_clock = 1'700'000'000'000'000;
    // While true the clock gives its last stamp again instead of moving on.
    bool m_repeatStamp = false;

    // The counter is static and is not reset between tests, so a row left over from an earlier
    // test cannot pass for a new one by its text.
    void record(int count, const QString& prefix = QStringLiteral("e")) {
        static int next = 0;
        for (int i = 0; i < count; ++i)
            LogService::instance().registerEvent(prefix + QString::number(next++));
    }

    static QStringList texts(const LogEventListModel& model) {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.append(model.index(row).data(LogEventListModel::TextRole).toString());
        return result;
    }

    static QStringList logTexts() {
        QStringList result;
        for (const LogEvent& event : LogService::instance().events())
            result.append(event.text);
        return result;
    }

private Q_SLOTS:
    void init() {
        LogService::instance().clear();
        m_repeatStamp = false;
        // Each reading moves on by 1000, so two events share a stamp just when a test asks for it.
        LogService::instance().setClock([this] { return m_repeatStamp ? m_clock : (m_clock += 1000); });
    }

    // The clock lambda captures this object and must not stay in the log after the tests.
    void cleanupTestCase() { LogService::instance().setClock({}); }

    void refresh_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<int>("removedSignals");
        QTest::addColumn<int>("insertedSignals");

        // The last two columns count signals, not rows: clearing five events must come as one
        // removal of the whole range.
        QTest::newRow("new events are appended") << 5 << 3 << false << 0 << 1;
        QTest::newRow("nothing new changes nothing") << 5 << 0 << false << 0 << 0;
        // 1000 events fill the log; one more pushes out the oldest, so the model removes a row and
        // inserts another while its row count stays 1000.
        QTest::newRow("the 1001st event drops the first row") << 1000 << 1 << false << 1 << 1;
        QTest::newRow("cleared log empties the list") << 5 << 0 << true << 1 << 0;
        QTest::newRow("cleared, then new events") << 5 << 2 << true << 1 << 1;
    }

    void refresh() {
        QFETCH(int, before);
        QFETCH(int, added);
        QFETCH(bool, clearFirst);
        QFETCH(int, removedSignals);
        QFETCH(int, insertedSignals);

        record(before);
        LogEventListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), before);

        if (clearFirst)
            LogService::instance().clear();
        record(added);
        // The spies are made after the log has changed, so they count what refresh does and not
        // the model's first filling.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.refresh();

        QCOMPARE(texts(model), logTexts());
        QCOMPARE(removed.size(), removedSignals);
        QCOMPARE(inserted.size(), insertedSignals);
        QCOMPARE(reset.size(), 0);
    }

    void lineIsTimeBarText() {
        record(1, QStringLiteral("Connected to Kitchen"));
        LogEventListModel model;
        const QString line = model.index(0).data(LogEventListModel::LineRole).toString();
        // The digits at the end are the number that record adds to the text; of the time, just the
        // shape is checked.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\| Connected to Kitchen\\d+$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
    }

    void sameMicrosecondReplacesTextInPlace() {
        record(2);
        LogEventListModel model;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The clock now repeats the second event's stamp, so the third event takes that one's
        // place: two rows remain and one dataChanged is expected.
        m_repeatStamp = true;
        record(1, QStringLiteral("replacement"));
        model.refresh();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(texts(model), logTexts());
        QVERIFY(texts(model).last().startsWith(QStringLiteral("replacement")));
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLogEventListModel)
#include "tst_log_event_list_model.moc"
