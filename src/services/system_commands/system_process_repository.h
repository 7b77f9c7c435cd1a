#pragma once

#include "command_result.h"

#include <QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ShellCommandRunner;

// Runs the system commands the hub needs: ending stale hub processes that hold its ports (lsof, kill)
// and looking a host's MAC address up in the address-resolution table (arp, which). Stateless.
class SystemProcessRepository {
public:
    SystemProcessRepository() = delete;

    // How long freePort waits for the processes it ended to go, first after TERM, then after KILL.
    static constexpr std::chrono::milliseconds endWait{2000};

    // Whether a process is still there to hold sockets (a zombie holds none).
    using ProcessProbe = std::function<bool(qint64 pid)>;

    // Ends every other process named "Tesmor" that lsof reports on `port` (or with a CLOSED TCP socket),
    // and waits until they have gone, so that the port is free when it completes. A process that has not
    // gone within `endWait` of TERM (a hung hub never acts on it) gets KILL and a second wait.
    static QCoro::Task<void> freePort(int port);
    // freePort for each of `ports` in turn, with the lsof runs of all of them made at once.
    static QCoro::Task<void> freePorts(QList<int> ports);

    // The MAC address of `ip` as arp prints it, or "incomplete" when the table has no resolved entry.
    static QCoro::Task<QString> getMacAddress(const QString& ip);

    // Runs `command` once more with arp's folder added to PATH; an empty list when that fails too.
    static QCoro::Task<QList<CommandResult>> retryArp(const QString& command);

    // Tests: the runner that starts the commands, the hub's own process id and its environment.
    // Null or none restores the real one.
    static void setCommandRunner(ShellCommandRunner* runner);
    static void setOwnPid(std::optional<qint64> pid);
    static void setEnvironment(std::optional<QProcessEnvironment> environment);
    // Tests: how processes are looked at, and how long each wait for them lasts. Empty restores the real.
    static void setProcessProbe(ProcessProbe probe);
    static void setEndWaitForTesting(std::optional<std::chrono::milliseconds> wait);

private:
    friend class TestSystemProcessRepository;

    static ShellCommandRunner& _runner();
    // For each of `ports`, the other hub processes that lsof reports on it, once per line.
    static QCoro::Task<QList<QStringList>> _staleProcesses(QList<int> ports);
    // Ends `toKill` (TERM, then KILL for those that stay) and waits until they have gone.
    static QCoro::Task<void> _endProcesses(int port, QStringList toKill);
    // Waits (bounded) until none of `pids` is running; gives those still there.
    static QCoro::Task<QStringList> _waitUntilGone(QStringList pids);
    static QCoro::Task<std::optional<QProcessEnvironment>> _findArpCommand();
    static QString _parseArpOutput(const QString& output, const QString& ip);
};
