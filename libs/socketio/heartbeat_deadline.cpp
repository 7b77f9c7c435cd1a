#include "heartbeat_deadline.h"

#include <algorithm>

HeartbeatDeadline::HeartbeatDeadline(std::chrono::milliseconds allowedSilence, Clock clock, QObject* parent)
    : QObject(parent), m_allowedSilence(allowedSilence), m_clock(std::move(clock)) {
    m_timer.setSingleShot(true);
    // Precise: a coarse timer may fire up to 5 % late, and a client that pings just after the deadline
    // must find its session gone.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
}

void HeartbeatDeadline::start() {
    m_watching = true;
    heard();
    armUntilDeadline();
}

void HeartbeatDeadline::stop() {
    m_watching = false;
    m_timer.stop();
}

bool HeartbeatDeadline::check() {
    if (!m_watching)
        return false;
    if (!hasExpired()) {
        armUntilDeadline();
        return false;
    }
    stop();
    Q_EMIT expired();
    return true;
}

void HeartbeatDeadline::armUntilDeadline() {
    // Rounded up, so that the timer does not fire just before the deadline and have to wait again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline() - m_clock());
    m_timer.start(std::max(left, std::chrono::milliseconds(0)));
}
