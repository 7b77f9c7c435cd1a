#include "stack_trace.h"

#include <boost/stacktrace.hpp>

StackTrace StackTrace::current(int skip) {
    QList<StackFrame> frames;
    const boost::stacktrace::stacktrace trace(static_cast<std::size_t>(skip) + 1, 64);
    for (const boost::stacktrace::frame& frame : trace) {
        StackFrame f;
        f.function = QString::fromStdString(frame.name());
        f.file = QString::fromStdString(frame.source_file());
        f.line = static_cast<int>(frame.source_line());
        f.address = reinterpret_cast<quintptr>(frame.address());
        frames.append(f);
    }
    return StackTrace(std::move(frames));
}

QString StackTrace::toString() const {
    QStringList lines;
    for (qsizetype i = 0; i < m_frames.size(); ++i) {
        const StackFrame& f = m_frames.at(i);
        QString line =
            QStringLiteral("#%1 %2").arg(i).arg(f.function.isEmpty() ? QStringLiteral("??") : f.function);
        if (!f.file.isEmpty())
            line += QStringLiteral(" at %1:%2").arg(f.file).arg(f.line);
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}
