#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// When a session is closed for silence: a set time after the last packet its client sent. A packet only
// notes the time it came; one timer fires when the deadline is due and, if packets have moved it since it
// was armed, waits again for what is left. A busy session so costs one clock reading per packet rather
// than a timer restarted per packet.
class HeartbeatDeadline : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    HeartbeatDeadline(std::chrono::milliseconds allowedSilence, Clock clock, QObject* parent = nullptr);

    // Starts watching, the client heard from now.
    void start();
    void stop();
    bool isWatching() const { return m_watching; }
    // A packet has come from the client.
    void heard() { m_lastHeard = m_clock(); }

    std::chrono::steady_clock::time_point deadline() const { return m_lastHeard + m_allowedSilence; }
    // True once the deadline has passed, also before the timer has had its turn.
    bool hasExpired() const { return m_clock() >= deadline(); }
    // What the timer does when it fires: while watching, expired() if the deadline has passed (and
    // true), otherwise the timer waits again until the deadline as it is now.
    bool check();

Q_SIGNALS:
    // Emitted once per start(), when the timer finds the deadline passed.
    void expired();

private:
    void armUntilDeadline();

    std::chrono::milliseconds m_allowedSilence;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastHeard;
    bool m_watching = false;
    QTimer m_timer;
};
