#pragma once

#include <QStringList>

// Captures the event log's console lines and clears its event list for the lifetime of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    const QStringList& lines() const { return m_lines; }
    // The texts of the event list, oldest first.
    QStringList events() const;
    bool contains(const QString& text) const { return m_lines.contains(QStringLiteral("LogService: ") + text); }

private:
    QStringList m_lines;
};
