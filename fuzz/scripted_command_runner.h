#pragma once

#include <services/system_commands/shell_command_runner.h>

#include <functional>

// Answers every command with scripted output at once and starts nothing: the fuzzers read command
// output without ever running a command.
class ScriptedCommandRunner : public ShellCommandRunner {
public:
    std::function<CommandResult(const QString& program, const QStringList& arguments)> respond;

    QCoro::Task<QList<CommandResult>> run(const QString& commandLine,
                                          const std::optional<QProcessEnvironment>&) override {
        QStringList arguments = commandLine.split(QLatin1Char(' '));
        const QString program = arguments.takeFirst();
        co_return QList<CommandResult>{respond(program, arguments)};
    }

    QCoro::Task<CommandResult> start(const QString& program, const QStringList& arguments) override {
        co_return respond(program, arguments);
    }
};

// Runs a task that never waits (every command answers at once) and tells whether it finished.
template <class T> bool finishesAtOnce(QCoro::Task<T> task) {
    bool done = false;
    auto run = [](QCoro::Task<T> inner, bool& finished) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (const std::exception&) {
            // Unreadable output is the caller's failure to report; the fuzzer only wants no crash.
        }
        finished = true;
    };
    run(std::move(task), done);
    return done;
}
