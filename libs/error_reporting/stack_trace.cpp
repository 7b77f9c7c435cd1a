#include "stack_trace.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int maxFrames = 64;

// One libdwfl session over the process's modules, for the frames of one trace. Each module's symbol table,
// and the line table of each compilation unit that a frame falls in, are read when a frame first needs them;
// the rest of the debug information stays on disk. (Reading it all on the first trace cost about 0.3 s and
// 40 MB.) The session maps whole module files and finds a compilation unit by reading the headers of the
// units before it, which leaves megabytes of those files resident: it ends with the trace, and what it
// resolved is kept by FrameCache instead.
// The session begins at the first look-up, so a trace whose frames are all known costs none.
class ModuleSession {
public:
    ModuleSession() = default;
    ~ModuleSession() {
        if (m_session)
            dwfl_end(m_session);
    }
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    StackFrame lookUp(quintptr returnAddress) {
        StackFrame frame;
        frame.address = returnAddress;
        if (!m_begun)
            begin();
        if (!m_session)
            return frame;
        // A return address points after the call: the call itself is one byte earlier.
        const Dwarf_Addr address = returnAddress - 1;
        Dwfl_Module* module = dwfl_addrmodule(m_session, address);
        if (!module)
            return frame;
        if (const char* symbol = dwfl_module_addrname(module, address))
            frame.function = demangled(symbol);
        if (Dwfl_Line* line = dwfl_module_getsrc(module, address)) {
            int number = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
                frame.file = QString::fromUtf8(file);
                frame.line = number;
            }
        }
        return frame;
    }

private:
    void begin() {
        m_begun = true;
        m_session = dwfl_begin(&callbacks);
        if (!m_session)
            return;
        dwfl_report_begin(m_session);
        const bool reported = dwfl_linux_proc_report(m_session, ::getpid()) == 0;
        if (dwfl_report_end(m_session, nullptr, nullptr) != 0 || !reported) {
            dwfl_end(m_session);
            m_session = nullptr;
        }
    }

    // Only the debug information inside a module is used (the hub's own code is built with it). Looking for
    // separate debug files of system libraries took longer than everything else together, and loading
    // one kept hundreds of milliseconds and megabytes; those frames keep their symbol names.
    static int ownDebugInfoOnly(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*,
                                GElf_Word, char**) {
        return -1;
    }

    static constexpr Dwfl_Callbacks callbacks{
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = ownDebugInfoOnly,
        .section_address = nullptr,
        .debuginfo_path = nullptr,
    };

    static QString demangled(const char* symbol) {
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> name(
            abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
        return QString::fromUtf8(status == 0 && name ? name.get() : symbol);
    }

    bool m_begun = false;
    Dwfl* m_session = nullptr;
};

// Resolved frames by return address. Traces come from a few call sites again and again: a site costs one
// session the first time and a hash look-up after that.
class FrameCache {
public:
    QList<StackFrame> resolve(const QList<quintptr>& returnAddresses) {
        QList<StackFrame> frames;
        frames.reserve(returnAddresses.size());
        ModuleSession session;
        for (const quintptr address : returnAddresses) {
            if (const auto known = m_resolved.constFind(address); known != m_resolved.constEnd()) {
                frames.append(*known);
                continue;
            }
            if (m_resolved.size() >= maxResolved)
                m_resolved.clear();
            frames.append(*m_resolved.insert(address, session.lookUp(address)));
        }
        return frames;
    }

private:
    static constexpr qsizetype maxResolved = 8192;
    QHash<quintptr, StackFrame> m_resolved;
};

} // namespace

StackTrace StackTrace::current(int skip) {
    void* addresses[maxFrames];
    const int count = ::backtrace(addresses, maxFrames);
    // The caller's frame is the one this function returns to; the frames before it are this function's own
    // and, in the checked build, the sanitizer's wrapper around backtrace().
    const void* const caller = __builtin_return_address(0);
    const auto callerFrame = std::find(addresses, addresses + count, caller);
    const int first =
        (callerFrame != addresses + count ? int(callerFrame - addresses) : 1) + std::max(skip, 0);

    QList<quintptr> returnAddresses;
    returnAddresses.reserve(std::max(count - first, 0));
    for (int i = first; i < count; ++i)
        returnAddresses.append(reinterpret_cast<quintptr>(addresses[i]));

    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    static FrameCache cache;
    return StackTrace(cache.resolve(returnAddresses));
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
