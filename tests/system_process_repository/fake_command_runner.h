#pragma once

#include <core/app_error.h>
#include <services/system_commands/shell_command_runner.h>

#include <functional>

// Records every command and answers with what the test scripts; a thrown AppError is a failed command.
class FakeCommandRunner : public ShellCommandRunner {
public:
    struct Call {
        bool viaRun = false; // run() with a command line, or start() of a program
        QString commandLine; // run(): the whole line; start(): program and arguments joined
        QString program;
        QStringList arguments;
        std::optional<QProcessEnvironment> environment;
    };

    std::function<CommandResult(const Call&)> respond = [](const Call&) { return CommandResult{}; };
    QList<Call> calls;

    QCoro::Task<QList<CommandResult>> run(const QString& commandLine,
                                          const std::optional<QProcessEnvironment>& environment) override {
        QStringList parts = commandLine.split(QLatin1Char(' '));
        Call call{true, commandLine, parts.takeFirst(), parts, environment};
        calls.append(call);
        co_return QList<CommandResult>{respond(call)};
    }

    QCoro::Task<CommandResult> start(const QString& program, const QStringList& arguments) override {
        Call call{false, (QStringList{program} + arguments).join(QLatin1Char(' ')), program, arguments,
                  std::nullopt};
        calls.append(call);
        co_return respond(call);
    }
};

inline CommandResult output(const QString& text, int exitCode = 0) {
    CommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = text;
    return result;
}
