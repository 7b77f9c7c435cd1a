/*
 * Checks DescriptorBudget in two ways: against the process's real RLIMIT_NOFILE, which one test
 * lowers and then restores, and as plain arithmetic over a table of descriptor counts.
 */
#include <services/descriptor_budget.h>

#include <QtTest>

#include <sys/resource.h>

// The share of descriptors that client connections may take, and the raised limit it is taken from.
class TestDescriptorBudget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void raisesTheSoftLimitToTheHardOne() {
        rlimit original{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
        // The test needs a hard limit above 256, or there would be nothing to raise.
        if (original.rlim_max != RLIM_INFINITY && original.rlim_max <= 256)
            QSKIP("the hard limit leaves no room below it");
        rlimit low = original;
        // Only the soft limit is lowered, since an unprivileged process cannot raise its hard
        // limit again.
        low.rlim_cur = 256;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        QCOMPARE(DescriptorBudget::limit(), 256);

        const qint64 raised = DescriptorBudget::raiseLimit();
        // Read before the original limits are put back, and compared afterwards: a failing
        // QCOMPARE leaves the function at once.
        rlimit now{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
        ::setrlimit(RLIMIT_NOFILE, &original);
        QCOMPARE(now.rlim_cur, original.rlim_max);
        QCOMPARE(raised, DescriptorBudget::limit());
    }

    void clientConnectionLimit_data() {
        QTest::addColumn<qint64>("descriptors");
        QTest::addColumn<qint64>("clients");
        QTest::newRow("the usual soft limit") << qint64(1024) << qint64(1024 - DescriptorBudget::reserve);
        QTest::newRow("a low limit") << qint64(256) << qint64(256 - DescriptorBudget::reserve);
        // Here 100 less the reserve would fall below 50, so half is expected instead. The row
        // holds while the reserve is above 50.
        QTest::newRow("lower than twice the reserve: half") << qint64(100) << qint64(50);
        QTest::newRow("a raised hard limit") << qint64(524288) << qint64(524288 - DescriptorBudget::reserve);
        QTest::newRow("nothing") << qint64(0) << qint64(0);
    }

    void clientConnectionLimit() {
        QFETCH(qint64, descriptors);
        QFETCH(qint64, clients);
        QCOMPARE(DescriptorBudget::clientConnectionLimit(descriptors), clients);
    }
};

QTEST_GUILESS_MAIN(TestDescriptorBudget)
#include "tst_descriptor_budget.moc"
