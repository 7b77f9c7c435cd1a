#pragma once

#include <services/log_service.h>

#include <QStringList>

// Captures the event log's console lines and clears its event list for the lifetime of the object. Events
// are stamped by the tests' fake clock meanwhile: the log keys events by their microsecond, and on the
// real clock two events in a row can share one and keep a single entry.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    // The texts of the event list, oldest first.
    QStringList events() const;
    bool contains(const QString& text) const {
        return m_lines.contains(QStringLiteral("LogService: ") + text);
    }

private:
    QStringList m_lines;
    LogService::Clock m_previousClock;
};
