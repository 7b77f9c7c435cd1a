/*
 * Swaps the log service's clock and console sink for the object's lifetime, so that console lines
 * land in a list.
 */
#include "log_capture.h"

#include "fake_clock.h"

LogCapture::LogCapture() : m_previousClock(LogService::instance().clock()) {
    LogService::instance().clear();
    LogService::instance().setClock([] { return FakeClock::instance().stampUs(); });
    LogService::setConsoleSink([this](const QString& line) { m_lines.append(line); });
}

LogCapture::~LogCapture() {
    // The sink holds a pointer to this object, so no line may reach it after destruction.
    LogService::setConsoleSink({});
    LogService::instance().setClock(m_previousClock);
    LogService::instance().clear();
}

QStringList LogCapture::events() const {
    QStringList texts;
    for (const LogEvent& event : LogService::instance().events())
        texts.append(event.text);
    return texts;
}
