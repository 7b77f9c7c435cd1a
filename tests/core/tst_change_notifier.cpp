/*
 * Checks how a ChangeNotifier copes when its listeners change it in the middle of a round, and
 * that nothing gets out of it after dispose. Every test builds its own notifier, calls
 * notifyListeners one or more times and compares what lambdas or a signal spy recorded in local
 * variables, so no state passes between tests. A removal takes effect within the running round,
 * while an addition waits for the next one.
 */
#include <core/change_notifier.h>

#include <QSignalSpy>
#include <QtTest>

#include <array>

class ChangeNotifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void removalDuringNotification_data() {
        QTest::addColumn<int>("remover");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QList<int>>("firstRound");
        QTest::addColumn<QList<int>>("secondRound");

        // Listener 0 removes 2 before its turn, so 2 is missing from the first round already. In
        // the rows below, the removed listener has been called or is being called, so only the
        // second round is shorter.
        QTest::newRow("a later listener") << 0 << 2 << QList<int>{0, 1} << QList<int>{0, 1};
        QTest::newRow("itself") << 1 << 1 << QList<int>{0, 1, 2} << QList<int>{0, 2};
        QTest::newRow("an earlier listener") << 2 << 0 << QList<int>{0, 1, 2} << QList<int>{1, 2};
    }

    // Three listeners; one of them removes one while being told.
    void removalDuringNotification() {
        QFETCH(int, remover);
        QFETCH(int, removed);
        QFETCH(QList<int>, firstRound);
        QFETCH(QList<int>, secondRound);

        ChangeNotifier notifier;
        QList<int> calls;
        std::array<ChangeNotifier::ListenerId, 3> ids{};
        bool removeOnce = true;
        for (int i = 0; i < 3; ++i) {
            // The index is captured by value because the loop variable is gone when the listener
            // runs. The ids are captured by reference: listener 0 must see ids[2], which is filled
            // in after its own lambda is made.
            ids[i] = notifier.addListener([&, i] {
                calls.append(i);
                // Without the flag, a remover that stays registered would remove the same id again
                // in the second round.
                if (i == remover && removeOnce) {
                    removeOnce = false;
                    notifier.removeListener(ids[removed]);
                }
            });
        }

        notifier.notifyListeners();
        QCOMPARE(calls, firstRound);
        calls.clear();
        notifier.notifyListeners();
        QCOMPARE(calls, secondRound);
    }

    void listenerAddedDuringNotificationWaitsForTheNextRound() {
        ChangeNotifier notifier;
        int lateCalls = 0;
        bool added = false;
        notifier.addListener([&] {
            // Only the first round adds, so a single late listener exists and the 1 expected below
            // is its one call.
            if (!added) {
                added = true;
                notifier.addListener([&] { ++lateCalls; });
            }
        });
        notifier.notifyListeners();
        QCOMPARE(lateCalls, 0);
        notifier.notifyListeners();
        QCOMPARE(lateCalls, 1);
    }

    void notifyEmitsChanged() {
        ChangeNotifier notifier;
        QSignalSpy changed(&notifier, &ChangeNotifier::changed);
        notifier.notifyListeners();
        QCOMPARE(changed.size(), 1);
    }

    void disposeSilencesTheNotifier() {
        ChangeNotifier notifier;
        int calls = 0;
        notifier.addListener([&] { ++calls; });
        QSignalSpy changed(&notifier, &ChangeNotifier::changed);
        notifier.dispose();
        QVERIFY(!notifier.hasListeners());
        // Adding after dispose must have no effect either: zero calls below covers both listeners.
        notifier.addListener([&] { ++calls; });
        notifier.notifyListeners();
        QCOMPARE(calls, 0);
        QCOMPARE(changed.size(), 0);
    }

    void disposeDuringNotificationStopsTheRound() {
        ChangeNotifier notifier;
        QList<int> calls;
        notifier.addListener([&] {
            calls.append(0);
            notifier.dispose();
        });
        notifier.addListener([&] { calls.append(1); });
        notifier.notifyListeners();
        QCOMPARE(calls, QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(ChangeNotifierTest)
#include "tst_change_notifier.moc"
