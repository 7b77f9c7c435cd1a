#pragma once

#include "command_result.h"

#include <QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs system commands as child processes, never through a shell: the program and its arguments are
// passed as they are, so no text can turn into another command. Every run is bounded in time so that a
// hung tool can hold up neither start-up nor discovery. The operations are virtual so tests can replace
// the outputs.
class ShellCommandRunner {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    virtual ~ShellCommandRunner() = default;

    // Runs every non-empty line of `commandLine` as one command, in order, each split into program and
    // arguments with the usual quoting rules. A command that cannot be started, ends with a non-zero
    // status or is killed fails the run. The program is looked up in the PATH of `environment` (the
    // hub's own when none is given).
    virtual QCoro::Task<QList<CommandResult>>
    run(const QString& commandLine, const std::optional<QProcessEnvironment>& environment = std::nullopt);

    // Starts one program with its arguments and the hub's environment; the exit status is not checked.
    // Fails when the program cannot be started or runs too long.
    virtual QCoro::Task<CommandResult> start(const QString& program, const QStringList& arguments);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    QCoro::Task<CommandResult> execute(const QString& program, const QStringList& arguments,
                                       const QProcessEnvironment& environment, bool checkStatus);

    std::chrono::milliseconds m_timeout = defaultTimeout;
};
