/*
 * Sends each logged text to the console and then into a bounded list of events, and passes
 * reported errors on to the error reporter as well. The static entry points work on the one
 * instance, and a handler installed while the program's statics are set up leads failures from the
 * core library into the same path. A per-thread depth counter stops a failure inside the recording
 * from calling itself for ever.
 */
#include "log_service.h"

#include <core/app_error.h>
#include <core/error_log.h>

#include <error_reporter.h>
#include <stack_trace.h>

#include <chrono>
#include <cstdio>

namespace {

LogService::ConsoleSink& consoleSink() {
    // A local static exists from its first use, so a line logged while other statics are still
    // being set up finds a valid, empty sink.
    static LogService::ConsoleSink sink;
    return sink;
}

qint64 nowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A failure while recording is recorded once more, but never recursively without end.
thread_local int recordingDepth = 0;

// Models and core types report their failures to the event log through the core interface, from the moment
// the library is loaded.
[[maybe_unused]] const bool errorLogInstalled = [] {
    ErrorLog::setHandler([](const QString& message, const std::exception& error, const StackTrace& trace) {
        LogService::error(message, error, trace);
    });
    return true;
}();

} // namespace

QDateTime LogEvent::localTime() const {
    // Whole division drops the microseconds: 1999 becomes 1 ms.
    return QDateTime::fromMSecsSinceEpoch(timestampUs / 1000);
}

LogService::LogService() : m_clock(nowMicroseconds) {}

LogService& LogService::instance() {
    static LogService service;
    return service;
}

void LogService::setConsoleSink(ConsoleSink sink) {
    consoleSink() = std::move(sink);
}

void LogService::setClock(Clock clock) {
    // An empty clock brings the system clock back, so m_clock can always be called.
    m_clock = clock ? std::move(clock) : Clock(nowMicroseconds);
}

void LogService::printLine(const QString& line) {
    if (consoleSink()) {
        consoleSink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void LogService::log(const QString& message, const std::optional<QString>& trace) {
    // The first call enters at depth 0 and a failure in it logs again at depth 1; a failure in
    // that one arrives here at 2 and is dropped.
    if (recordingDepth > 1)
        return;
    ++recordingDepth;
    try {
        printLine(QStringLiteral("LogService: ") + message);
        if (trace)
            printLine(QStringLiteral("LogService: Stack trace: ") + *trace);
        instance().registerEvent(message);
    } catch (const std::exception& e) {
        log(errorText(e), StackTrace::current().toString());
    } catch (...) {
        log(QStringLiteral("Unknown failure while recording an event"));
    }
    --recordingDepth;
}

void LogService::error(const QString& message, const std::exception& error, const StackTrace& trace) {
    report(message, errorTypeName(error), errorText(error), trace);
}

void LogService::error(const QString& message, const QString& errorText, const StackTrace& trace) {
    report(message, QStringLiteral("Error"), errorText, trace);
}

void LogService::report(const QString& message, const QString& type, const QString& value,
                        const StackTrace& trace) {
    printLine(message);
    log(value, trace.toString());
    ErrorReporter::instance().captureException(type, value, trace);
}

void LogService::registerEvent(const QString& text) {
    // The oldest event leaves together with its stamp; a stamp left behind in m_stamps would make
    // a later event with that time look like a duplicate.
    if (m_events.size() >= maxEvents)
        m_stamps.remove(m_events.takeFirst().timestampUs);
    const qint64 stamp = m_clock();
    if (m_stamps.contains(stamp)) {
        // The time stamp is the key: a second event in the same microsecond replaces the first in place.
        for (LogEvent& event : m_events) {
            // Events at 500 "a" and again at 500 "b" leave a single entry, "b", in the old
            // position.
            if (event.timestampUs == stamp) {
                event.text = text;
                return;
            }
        }
    }
    m_stamps.insert(stamp);
    m_events.append(LogEvent{stamp, text});
}

void LogService::clear() {
    m_events.clear();
    m_stamps.clear();
}
