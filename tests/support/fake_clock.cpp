#include "fake_clock.h"

#include <QCoroTimer>
#include <QDateTime>

FakeClock::FakeClock()
    // A fixed local time, so that stamps read the same on every run.
    : m_nowUs(QDateTime(QDate(2024, 3, 1), QTime(9, 0)).toMSecsSinceEpoch() * 1000) {}

FakeClock& FakeClock::instance() {
    static FakeClock clock;
    return clock;
}

QCoro::Task<void> FakeClock::sleep(std::chrono::milliseconds length) {
    while (isHeld(length))
        co_await Release(*this);
    m_nowUs += std::chrono::microseconds(length).count();
    // Ends on a later turn of the event loop, as a timer would.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

void FakeClock::hold(std::chrono::milliseconds length) {
    if (!isHeld(length))
        m_held.append(length.count());
}

void FakeClock::release(std::chrono::milliseconds length) {
    m_held.removeAll(length.count());
    _wakeWaiters();
    Q_EMIT released();
}

void FakeClock::releaseAll() {
    m_held.clear();
    _wakeWaiters();
    Q_EMIT released();
}

void FakeClock::_wakeWaiters() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Each wait held now, once: one still held waits again under a new entry. A wait whose frame
            // went meanwhile (its owner destroyed, or ended by another's resumption) is no longer listed.
            const QList<Release*> waiting = m_waiters;
            for (Release* wait : waiting) {
                if (!m_waiters.removeOne(wait))
                    continue;
                wait->m_waiting.resume();
            }
        },
        Qt::QueuedConnection);
}
