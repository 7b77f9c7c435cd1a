/*
 * Keeps one process-wide list of log lines that C++ code appends to and QML reads, writing each
 * added line to standard output.
 */
#include "boot_log.h"

#include <QJSEngine>

#include <cstdio>

BootLog::BootLog() : m_lines{QStringLiteral("Inicializando hub de impresoras...")} {}

BootLog& BootLog::bootLogsNotifier() {
    static BootLog log;
    return log;
}

BootLog* BootLog::create(QQmlEngine*, QJSEngine*) {
    BootLog* log = &bootLogsNotifier();
    // The log is a function-local static, so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(log, QJSEngine::CppOwnership);
    return log;
}

void BootLog::add(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    m_lines.append(line);
    Q_EMIT linesChanged();
}

void addBootLog(const QString& line) {
    BootLog::bootLogsNotifier().add(line);
}
