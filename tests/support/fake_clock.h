#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>

// The tests' time, in microseconds, which moves only when it is read for a stamp or waited on. Every
// stamp steps it by one microsecond, so no two log events share a stamp however busy the machine is; a
// wait moves it by the wait's length and ends at the event loop's next turn instead of after real time
// (waits add up as if they ran one after another). Waits of a given length can be held until released,
// so that a test can act while the code under test waits.
class FakeClock : public QObject {
    Q_OBJECT

public:
    static FakeClock& instance();

    std::chrono::microseconds now() const { return std::chrono::microseconds(m_nowUs); }
    // The current time, then one microsecond on.
    qint64 stampUs() { return m_nowUs++; }

    QCoro::Task<void> sleep(std::chrono::milliseconds length);

    void hold(std::chrono::milliseconds length);
    void release(std::chrono::milliseconds length);
    void releaseAll();
    // Waits that are being held right now.
    int heldWaits() const { return m_heldWaits; }

Q_SIGNALS:
    void released();

private:
    FakeClock();
    bool isHeld(std::chrono::milliseconds length) const { return m_held.contains(length.count()); }

    qint64 m_nowUs;
    QList<qint64> m_held;
    int m_heldWaits = 0;
};
