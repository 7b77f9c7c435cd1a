#include "log_capture.h"

#include <services/log_service.h>

LogCapture::LogCapture() {
    LogService::instance().clear();
    LogService::setConsoleSink([this](const QString& line) { m_lines.append(line); });
}

LogCapture::~LogCapture() {
    LogService::setConsoleSink({});
    LogService::instance().clear();
}

QStringList LogCapture::events() const {
    QStringList texts;
    for (const LogEvent& event : LogService::instance().events())
        texts.append(event.text);
    return texts;
}
