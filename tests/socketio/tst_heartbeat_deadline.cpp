// The heartbeat deadline on a clock moved by hand: packets move it, the timer's check closes only once it
// has passed, and a check before then waits again for what is left.
#include "heartbeat_deadline.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

Q_DECLARE_METATYPE(std::chrono::milliseconds)

class TestHeartbeatDeadline : public QObject {
    Q_OBJECT
private:
    // Long enough that the real timer never fires while a case runs: only check() looks at the deadline.
    static constexpr std::chrono::milliseconds allowed = 1h;
    TimePoint m_start = std::chrono::steady_clock::now();
    TimePoint m_now = m_start;

    HeartbeatDeadline::Clock clock() {
        return [this] { return m_now; };
    }

private Q_SLOTS:
    void init() { m_now = m_start; }

    void expiresOnlyOnceTheLastPacketIsThatOld_data() {
        QTest::addColumn<QList<std::chrono::milliseconds>>("packets"); // after the start
        QTest::addColumn<std::chrono::milliseconds>("checkedAt");
        QTest::addColumn<bool>("expires");
        QTest::newRow("silent, just before") << QList<std::chrono::milliseconds>{} << allowed - 1ms << false;
        QTest::newRow("silent, at the deadline") << QList<std::chrono::milliseconds>{} << allowed << true;
        QTest::newRow("a packet moves it") << QList<std::chrono::milliseconds>{30min} << allowed << false;
        QTest::newRow("moved, just before")
            << QList<std::chrono::milliseconds>{30min} << allowed + 30min - 1ms << false;
        QTest::newRow("moved, at the new deadline")
            << QList<std::chrono::milliseconds>{30min} << allowed + 30min << true;
        QTest::newRow("the last packet counts")
            << QList<std::chrono::milliseconds>{1min, 20min, 50min} << allowed + 50min - 1ms << false;
        QTest::newRow("the last packet counts, passed")
            << QList<std::chrono::milliseconds>{1min, 20min, 50min} << allowed + 50min << true;
    }

    void expiresOnlyOnceTheLastPacketIsThatOld() {
        QFETCH(QList<std::chrono::milliseconds>, packets);
        QFETCH(std::chrono::milliseconds, checkedAt);
        QFETCH(bool, expires);
        HeartbeatDeadline deadline(allowed, clock());
        QSignalSpy expired(&deadline, &HeartbeatDeadline::expired);
        deadline.start();
        for (const std::chrono::milliseconds at : packets) {
            m_now = m_start + at;
            deadline.heard();
        }
        m_now = m_start + checkedAt;
        QCOMPARE(deadline.hasExpired(), expires);
        QCOMPARE(deadline.check(), expires);
        QCOMPARE(expired.size(), expires ? 1 : 0);
        // Still watching when not yet due, and due at the deadline the last packet set.
        QCOMPARE(deadline.isWatching(), !expires);
        const std::chrono::milliseconds lastPacket = packets.isEmpty() ? 0ms : packets.last();
        QCOMPARE(deadline.deadline(), m_start + lastPacket + allowed);
        if (!expires) {
            m_now = deadline.deadline();
            QVERIFY(deadline.check());
            QCOMPARE(expired.size(), 1);
        }
        QVERIFY(!deadline.check()); // once
        QCOMPARE(expired.size(), 1);
    }

    void aStoppedDeadlineNeverExpires() {
        HeartbeatDeadline deadline(allowed, clock());
        QSignalSpy expired(&deadline, &HeartbeatDeadline::expired);
        deadline.start();
        deadline.stop();
        m_now = m_start + 2 * allowed;
        QVERIFY(!deadline.check());
        QCOMPARE(expired.size(), 0);
        // Started again, it counts from then.
        deadline.start();
        QVERIFY(!deadline.check());
        m_now += allowed;
        QVERIFY(deadline.check());
        QCOMPARE(expired.size(), 1);
    }

    // On the real clock, the timer itself finds the deadline passed.
    void theTimerFiresWhenDue() {
        HeartbeatDeadline deadline(20ms, [] { return std::chrono::steady_clock::now(); });
        QSignalSpy expired(&deadline, &HeartbeatDeadline::expired);
        deadline.start();
        QVERIFY(expired.wait(5000));
        QCOMPARE(expired.size(), 1);
        QVERIFY(deadline.hasExpired());
        QVERIFY(!deadline.isWatching());
    }
};

QTEST_GUILESS_MAIN(TestHeartbeatDeadline)
#include "tst_heartbeat_deadline.moc"
