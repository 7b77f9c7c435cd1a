#include "stack_trace.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <link.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int maxFrames = 64;

// The process's modules as one libdwfl session. Each module's symbol table, and the line table of each
// compilation unit that a frame falls in, are read when a frame first needs them; the rest of the debug
// information stays on disk. (Reading it all on the first trace cost about 0.3 s and 40 MB.)
class ModuleMap {
public:
    ModuleMap() : m_session(dwfl_begin(&callbacks)) { report(); }
    ~ModuleMap() {
        if (m_session)
            dwfl_end(m_session);
    }
    ModuleMap(const ModuleMap&) = delete;
    ModuleMap& operator=(const ModuleMap&) = delete;

    // Traces come from a few call sites again and again, and a symbol lookup scans a module's symbol table:
    // each address is resolved once.
    StackFrame resolve(quintptr returnAddress) {
        if (const auto known = m_resolved.constFind(returnAddress); known != m_resolved.constEnd())
            return *known;
        if (m_resolved.size() >= maxResolved)
            m_resolved.clear();
        const StackFrame frame = lookUp(returnAddress);
        m_resolved.insert(returnAddress, frame);
        return frame;
    }

private:
    static constexpr qsizetype maxResolved = 8192;

    StackFrame lookUp(quintptr returnAddress) {
        StackFrame frame;
        frame.address = returnAddress;
        if (!m_session)
            return frame;
        // A return address points after the call: the call itself is one byte earlier.
        const Dwarf_Addr address = returnAddress - 1;
        Dwfl_Module* module = dwfl_addrmodule(m_session, address);
        if (!module && report())
            module = dwfl_addrmodule(m_session, address);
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

    // How many modules the process has loaded so far, a cheap in-memory count.
    static unsigned long long loadCount() {
        unsigned long long adds = 0;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* count) {
                *static_cast<unsigned long long*>(count) = info->dlpi_adds;
                return 1;
            },
            &adds);
        return adds;
    }

    // (Re)reads the list of loaded modules when a library has been loaded since the last report; modules
    // reported again keep what was already read of them. False when nothing new could be learnt.
    bool report() {
        const unsigned long long loads = loadCount();
        if (!m_session || loads == m_reportedLoads)
            return false;
        m_reportedLoads = loads;
        dwfl_report_begin(m_session);
        const bool reported = dwfl_linux_proc_report(m_session, ::getpid()) == 0;
        return dwfl_report_end(m_session, nullptr, nullptr) == 0 && reported;
    }

    static QString demangled(const char* symbol) {
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> name(
            abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
        return QString::fromUtf8(status == 0 && name ? name.get() : symbol);
    }

    Dwfl* m_session;
    unsigned long long m_reportedLoads = 0;
    QHash<quintptr, StackFrame> m_resolved;
};

} // namespace

StackTrace StackTrace::current(int skip) {
    void* addresses[maxFrames];
    const int count = ::backtrace(addresses, maxFrames);
    // The first address is this function's own.
    const int first = 1 + std::max(skip, 0);

    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    static ModuleMap modules;
    QList<StackFrame> frames;
    frames.reserve(std::max(count - first, 0));
    for (int i = first; i < count; ++i)
        frames.append(modules.resolve(reinterpret_cast<quintptr>(addresses[i])));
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
