// Work deferred to the end of the event loop's turn: once per turn however often it is asked for, in
// loops that wait and in loops that do not, and never for a call that has gone.
#include <end_of_turn_call.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <memory>

class TestEndOfTurnCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsOncePerTurnInALoopThatWaits() {
        int runs = 0;
        EndOfTurnCall call([&runs] { ++runs; });
        QEventLoop loop;
        // Three requests handled in one turn, then a later turn that asks again.
        QTimer::singleShot(0, &loop, [&] {
            for (int i = 0; i < 3; ++i)
                call.schedule();
            QVERIFY(call.isScheduled());
            QTimer::singleShot(1, &loop, [&] {
                QCOMPARE(runs, 1);
                call.schedule();
                QTimer::singleShot(1, &loop, &QEventLoop::quit);
            });
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(runs, 2);
        QVERIFY(!call.isScheduled());
    }

    void runsInALoopThatDoesNotWait() {
        int runs = 0;
        EndOfTurnCall call([&runs] { ++runs; });
        call.schedule();
        QVERIFY(QTest::qWaitFor([&runs] { return runs == 1; }, 5000));
    }

    void aCallThatAsksAgainRunsInTheNextTurn() {
        int runs = 0;
        std::unique_ptr<EndOfTurnCall> call;
        call = std::make_unique<EndOfTurnCall>([&] {
            if (++runs < 3)
                call->schedule();
        });
        call->schedule();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        QVERIFY(QTest::qWaitFor([&runs] { return runs == 3; }, 5000));
    }

    void callsThatHaveGoneDoNotRun() {
        int runs = 0;
        auto cancelled = std::make_unique<EndOfTurnCall>([&runs] { ++runs; });
        auto deleted = std::make_unique<EndOfTurnCall>([&runs] { ++runs; });
        // The first to run deletes the other, still waiting in the same turn.
        std::unique_ptr<EndOfTurnCall> victim = std::make_unique<EndOfTurnCall>([&runs] { ++runs; });
        EndOfTurnCall killer([&] { victim.reset(); });
        cancelled->schedule();
        cancelled->cancel();
        deleted->schedule();
        deleted.reset();
        killer.schedule();
        victim->schedule();
        // Calls run in the order they were asked for: once the last has run, the others have had their turn.
        bool last = false;
        EndOfTurnCall sentinel([&last] { last = true; });
        sentinel.schedule();
        QVERIFY(QTest::qWaitFor([&last] { return last; }, 5000));
        QCOMPARE(runs, 0);
        QVERIFY(!victim);
    }
};

QTEST_GUILESS_MAIN(TestEndOfTurnCall)
#include "tst_end_of_turn_call.moc"
