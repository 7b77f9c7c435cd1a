#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class StackTrace;

struct LogEvent {
    qint64 timestampUs = 0; // local wall-clock time, microseconds since the epoch
    QString text;

    QDateTime localTime() const;
};

// The event log: console lines and the last 1000 events in memory. Never fails towards its callers.
class LogService {
public:
    static constexpr int maxEvents = 1000;

    static LogService& instance();

    static void log(const QString& message, const std::optional<QString>& trace = std::nullopt);
    // Reports a caught, unexpected failure: message to the console, the error to the event list and the
    // error with its stack trace to the error-reporting client (not waited for).
    static void error(const QString& message, const std::exception& error, const StackTrace& trace);
    static void error(const QString& message, const QString& errorText, const StackTrace& trace);

    void registerEvent(const QString& text);
    void clear();
    const QList<LogEvent>& events() const { return m_events; }

    // Tests: where console lines go, and which clock stamps the events.
    using ConsoleSink = std::function<void(const QString& line)>;
    using Clock = std::function<qint64()>;
    static void setConsoleSink(ConsoleSink sink);
    void setClock(Clock clock);
    const Clock& clock() const { return m_clock; }

private:
    LogService();
    static void printLine(const QString& line);
    static void report(const QString& message, const QString& type, const QString& value,
                       const StackTrace& trace);

    QList<LogEvent> m_events;
    QSet<qint64> m_stamps;
    Clock m_clock;
};
