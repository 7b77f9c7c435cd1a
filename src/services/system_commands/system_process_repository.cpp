#include "system_process_repository.h"

#include "shell_command_runner.h"

#include <core/app_error.h>
#include <services/log_service.h>
#include <stack_trace.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

ShellCommandRunner* injectedRunner = nullptr;
std::optional<qint64> injectedPid;
std::optional<QProcessEnvironment> injectedEnvironment;
SystemProcessRepository::ProcessProbe injectedProbe;
std::optional<std::chrono::milliseconds> injectedEndWait;

constexpr std::chrono::milliseconds endPollInterval{25};

// Running unless the process id is unknown or the process is a zombie: a zombie has closed its sockets
// already, and one whose parent does not reap it would otherwise be waited for in vain.
bool isProcessRunning(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0)
        return errno != ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) S ...": the state follows the last ')' because the name may hold one too.
    const QByteArray line = stat.readLine();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || line.mid(nameEnd + 2, 1) != "Z";
}

qint64 ownPid() {
    return injectedPid.value_or(QCoreApplication::applicationPid());
}

QProcessEnvironment programEnvironment() {
    return injectedEnvironment.value_or(QProcessEnvironment::systemEnvironment());
}

// Only a plain positive number may reach kill: anything else could be read as an option or a group.
bool isProcessId(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]*")));
    return pattern.match(text).hasMatch();
}

// The address ends up on a command line, so nothing but a dotted IPv4 address is accepted.
bool isDottedIPv4(const QString& text) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]"
                       "|[1-9]?[0-9])")));
    return pattern.match(text).hasMatch();
}

const QString incomplete = QStringLiteral("incomplete");

// net-tools' table: "Address HWtype HWaddress Flags Mask Iface", then one row per entry of the address.
std::optional<QString> parseLinuxTable(const QStringList& lines, const QString& ip) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList header = lines.first().split(whitespace, Qt::SkipEmptyParts);
    if (header.value(0) != QStringLiteral("Address") || !header.contains(QStringLiteral("HWaddress")))
        return std::nullopt;
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = line.split(whitespace, Qt::SkipEmptyParts);
        if (fields.value(0) != ip)
            continue;
        if (fields.contains(QStringLiteral("(incomplete)")))
            return incomplete;
        if (fields.size() < 3)
            throw std::out_of_range(
                QStringLiteral("arp printed a row without hardware address: %1").arg(line).toStdString());
        return fields.at(2);
    }
    throw std::out_of_range(QStringLiteral("arp printed no row for %1").arg(ip).toStdString());
}

// Query A: every TCP socket in the CLOSED state, whatever its port.
QStringList closedSocketsQuery() {
    return {QStringLiteral("-iTCP"), QStringLiteral("-sTCP:CLOSED"), QStringLiteral("-n"),
            QStringLiteral("-P")};
}

// Query B: every TCP socket on `port`.
QStringList portQuery(int port) {
    return {QStringLiteral("-n"), QStringLiteral("-P"), QStringLiteral("-iTCP:%1").arg(port)};
}

// The other hub processes in both queries' output, query B's lines first, once per line: a process with
// several sockets is listed several times.
QStringList staleProcesses(const CommandResult& portSockets, const CommandResult& closedSockets) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QString pid = QString::number(ownPid());
    QStringList toKill;
    const QList<QStringList> outputs{portSockets.outLines(), closedSockets.outLines()};
    for (const QStringList& lines : outputs) {
        for (const QString& line : lines) {
            const QStringList fields = line.split(whitespace);
            if (fields.size() < 2 || fields.at(0) != QStringLiteral("Tesmor") || fields.at(1) == pid)
                continue;
            if (!isProcessId(fields.at(1))) {
                LogService::log(QStringLiteral("Ignored an lsof line without a valid process id: ") + line);
                continue;
            }
            toKill.append(fields.at(1));
        }
    }
    return toKill;
}

} // namespace

void SystemProcessRepository::setCommandRunner(ShellCommandRunner* runner) {
    injectedRunner = runner;
}

void SystemProcessRepository::setOwnPid(std::optional<qint64> pid) {
    injectedPid = pid;
}

void SystemProcessRepository::setEnvironment(std::optional<QProcessEnvironment> environment) {
    injectedEnvironment = std::move(environment);
}

void SystemProcessRepository::setProcessProbe(ProcessProbe probe) {
    injectedProbe = std::move(probe);
}

void SystemProcessRepository::setEndWaitForTesting(std::optional<std::chrono::milliseconds> wait) {
    injectedEndWait = wait;
}

ShellCommandRunner& SystemProcessRepository::_runner() {
    static ShellCommandRunner runner;
    return injectedRunner ? *injectedRunner : runner;
}

QCoro::Task<void> SystemProcessRepository::freePort(int port) {
    const QList<int> ports{port};
    co_await freePorts(ports);
}

QCoro::Task<void> SystemProcessRepository::freePorts(QList<int> ports) {
    // Every port is looked at at once: each look is a whole lsof run, most of the hub's start-up time. A look
    // made before processes were ended for an earlier port is out of date, so that port is looked at again.
    QList<QStringList> stale = co_await _staleProcesses(ports);
    bool endedSome = false;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (endedSome) {
            const QList<int> port{ports.at(i)};
            const QList<QStringList> again = co_await _staleProcesses(port);
            stale[i] = again.constFirst();
        }
        if (stale.at(i).isEmpty())
            continue;
        co_await _endProcesses(ports.at(i), stale.at(i));
        endedSome = true;
    }
}

QCoro::Task<QList<QStringList>> SystemProcessRepository::_staleProcesses(QList<int> ports) {
    // The closed sockets are asked for once for all ports, and every query runs at the same time. Each one is
    // awaited, also after a failure, so that none outlives this call.
    QCoro::Task<CommandResult> closedQuery = _runner().start(QStringLiteral("lsof"), closedSocketsQuery());
    std::vector<QCoro::Task<CommandResult>> portQueries;
    portQueries.reserve(ports.size());
    for (int port : std::as_const(ports))
        portQueries.push_back(_runner().start(QStringLiteral("lsof"), portQuery(port)));
    std::exception_ptr failure;
    CommandResult closedSockets;
    try {
        closedSockets = co_await std::move(closedQuery);
    } catch (...) {
        failure = std::current_exception();
    }
    QList<CommandResult> portSockets;
    for (QCoro::Task<CommandResult>& query : portQueries) {
        try {
            CommandResult result = co_await std::move(query);
            portSockets.append(std::move(result));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    QList<QStringList> stale;
    for (const CommandResult& sockets : std::as_const(portSockets))
        stale.append(staleProcesses(sockets, closedSockets));
    co_return stale;
}

QCoro::Task<void> SystemProcessRepository::_endProcesses(int port, QStringList toKill) {
    co_await _runner().start(QStringLiteral("kill"), toKill);
    LogService::log(QStringLiteral("%1 processes at port %2 has been killed").arg(toKill.size()).arg(port));

    // kill returns as soon as the signal is sent; the sockets are released only when the process has gone.
    toKill.removeDuplicates();
    const QStringList notEnded = co_await _waitUntilGone(toKill);
    if (notEnded.isEmpty())
        co_return;
    LogService::log(QStringLiteral("Processes at port %1 did not end after TERM, sending KILL: %2")
                        .arg(port)
                        .arg(notEnded.join(QStringLiteral(", "))));
    const QStringList killArguments = QStringList{QStringLiteral("-s"), QStringLiteral("KILL")} + notEnded;
    co_await _runner().start(QStringLiteral("kill"), killArguments);
    const QStringList survivors = co_await _waitUntilGone(notEnded);
    if (!survivors.isEmpty())
        LogService::log(QStringLiteral("Processes at port %1 are still running after KILL: %2")
                            .arg(port)
                            .arg(survivors.join(QStringLiteral(", "))));
}

QCoro::Task<QStringList> SystemProcessRepository::_waitUntilGone(QStringList pids) {
    const ProcessProbe isRunning = injectedProbe ? injectedProbe : ProcessProbe(&isProcessRunning);
    const QDeadlineTimer deadline(injectedEndWait.value_or(endWait));
    while (true) {
        pids.removeIf([&isRunning](const QString& pid) { return !isRunning(pid.toLongLong()); });
        if (pids.isEmpty() || deadline.hasExpired())
            co_return pids;
        co_await QCoro::sleepFor(endPollInterval);
    }
}

QCoro::Task<QString> SystemProcessRepository::getMacAddress(const QString& ip) {
    if (!isDottedIPv4(ip))
        throw AppError(QStringLiteral("Not a dotted IPv4 address: \"%1\"").arg(ip));
    const QString command = QStringLiteral("arp -n ") + ip;

    QList<CommandResult> results;
    bool failed = false;
    try {
        results = co_await _runner().run(command);
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at getMacAddress execution: ") + errorText(e), e,
                          StackTrace::current());
        failed = true;
    }
    if (failed)
        results = co_await retryArp(command);

    if (results.isEmpty())
        throw std::out_of_range(QStringLiteral("arp gave no result for %1").arg(ip).toStdString());
    co_return _parseArpOutput(results.first().outLines().join(QLatin1Char('\n')), ip);
}

QCoro::Task<QList<CommandResult>> SystemProcessRepository::retryArp(const QString& command) {
    const std::optional<QProcessEnvironment> environment = co_await _findArpCommand();
    try {
        co_return co_await _runner().run(command, environment);
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at retryArp execution: ") + errorText(e), e,
                          StackTrace::current());
    }
    co_return QList<CommandResult>{};
}

QCoro::Task<std::optional<QProcessEnvironment>> SystemProcessRepository::_findArpCommand() {
    try {
        const QStringList arguments{QStringLiteral("arp")};
        const CommandResult which = co_await _runner().start(QStringLiteral("which"), arguments);
        const QString arpPath = which.standardOutput.trimmed();
        // Only a single absolute path is usable: a relative folder, an empty entry or a ":" would let
        // PATH find programs somewhere else.
        if (!arpPath.startsWith(QLatin1Char('/')) || arpPath.contains(QLatin1Char('\n')) ||
            arpPath.contains(QLatin1Char(':')))
            throw AppError(QStringLiteral("which printed no usable path of arp: \"%1\"").arg(arpPath));
        const QString folder = QFileInfo(arpPath).path();

        QProcessEnvironment environment = programEnvironment();
        const QString oldPath = environment.value(QStringLiteral("PATH"));
        environment.insert(QStringLiteral("PATH"),
                           oldPath.isEmpty() ? folder : oldPath + QLatin1Char(':') + folder);
        co_return environment;
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at _findArpCommand execution: ") + errorText(e), e,
                          StackTrace::current());
    }
    co_return std::nullopt;
}

QString SystemProcessRepository::_parseArpOutput(const QString& output, const QString& ip) {
    // Linux (net-tools) answers "IP (IP) -- no entry" with status 0, or a table; the BSD form is one line.
    if (output.contains(QStringLiteral("-- no entry")))
        return incomplete;
    if (const std::optional<QString> mac = parseLinuxTable(output.split(QLatin1Char('\n')), ip))
        return *mac;

    // "? (192.168.1.10) at 0:1b:a9:c:d:e on en0 ifscope [ethernet]": the fourth field is the address.
    static const QRegularExpression singleWhitespace(QStringLiteral("\\s"));
    QString text = output;
    text.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    const QStringList fields = text.split(singleWhitespace);
    if (fields.size() < 4)
        throw std::out_of_range(
            QStringLiteral("arp printed fewer than four fields: \"%1\"").arg(output).toStdString());
    return fields.at(3);
}
