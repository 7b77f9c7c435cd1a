#pragma once

#include <QList>
#include <QString>

struct StackFrame {
    QString function;
    QString file;
    int line = 0;
    quintptr address = 0;
};

// A captured call stack. C++ exceptions carry none, so handlers capture one where they catch.
class StackTrace {
public:
    StackTrace() = default;
    explicit StackTrace(QList<StackFrame> frames) : m_frames(std::move(frames)) {}

    // The caller's stack, without this function's own frame and `skip` further ones.
    static StackTrace current(int skip = 0);

    const QList<StackFrame>& frames() const { return m_frames; }
    bool isEmpty() const { return m_frames.isEmpty(); }
    // One frame a line: "#0 function at file:line".
    QString toString() const;

private:
    QList<StackFrame> m_frames;
};
