#pragma once

#include "command_result.h"

#include <QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

class ShellCommandRunner;

// Runs the system commands the hub needs: ending stale hub processes that hold its ports (lsof, kill)
// and looking a host's MAC address up in the address-resolution table (arp, which). Stateless.
class SystemProcessRepository {
public:
    SystemProcessRepository() = delete;

    // Ends every other process named "Tesmor" that lsof reports on `port` (or with a CLOSED TCP socket).
    static QCoro::Task<void> freePort(int port);

    // The MAC address of `ip` as arp prints it, or "incomplete" when the table has no resolved entry.
    static QCoro::Task<QString> getMacAddress(const QString& ip);

    // Runs `command` once more with arp's folder added to PATH; an empty list when that fails too.
    static QCoro::Task<QList<CommandResult>> retryArp(const QString& command);

    // Tests: the runner that starts the commands, the hub's own process id and its environment.
    // Null or none restores the real one.
    static void setCommandRunner(ShellCommandRunner* runner);
    static void setOwnPid(std::optional<qint64> pid);
    static void setEnvironment(std::optional<QProcessEnvironment> environment);

private:
    friend class TestSystemProcessRepository;

    static ShellCommandRunner& _runner();
    static QCoro::Task<std::optional<QProcessEnvironment>> _findArpCommand();
    static QString _parseArpOutput(const QString& output, const QString& ip);
};
