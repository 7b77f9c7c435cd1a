#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>
#include <coroutine>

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
    int heldWaits() const { return int(m_waiters.size()); }

Q_SIGNALS:
    void released();

private:
    // A held wait. It lives in the waiting coroutine's frame and leaves the list when that frame goes, so a
    // wait whose owner was destroyed while it was held is never resumed.
    class Release {
    public:
        explicit Release(FakeClock& clock) : m_clock(clock) {}
        ~Release() { m_clock.m_waiters.removeOne(this); }
        // Copyable for the compiler's sake: the copy that is waited on registers itself.
        Release(const Release& other) : m_clock(other.m_clock) {}
        Release& operator=(const Release&) = delete;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            m_waiting = waiting;
            m_clock.m_waiters.append(this);
        }
        void await_resume() const noexcept {}

    private:
        friend class FakeClock;
        FakeClock& m_clock;
        std::coroutine_handle<> m_waiting;
    };

    FakeClock();
    bool isHeld(std::chrono::milliseconds length) const { return m_held.contains(length.count()); }
    // Resumes, on the event loop's next turn, every wait held now.
    void _wakeWaiters();

    qint64 m_nowUs;
    QList<qint64> m_held;
    QList<Release*> m_waiters;
};
