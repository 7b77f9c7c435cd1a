/*
 * Starts child processes from coroutines, with ProcessEnd as the awaitable that suspends execute
 * until the child has stopped or its time is up. run and start prepare program, arguments and
 * environment for execute, which waits under m_timeout and, after a kill, for two seconds more.
 * Process error, exit status and output are read only once the child has ended. The calling thread
 * needs a running Qt event loop, since that delivers both the process signals and the timers.
 */
#include "shell_command_runner.h"

#include <core/app_error.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace {

// The program's full path, looked up in the PATH of the environment it will run with (QProcess itself
// would search the hub's PATH, which makes an extended PATH useless); empty when it is not found.
QString resolveExecutable(const QString& program, const QProcessEnvironment& environment) {
    // A path is passed on unchecked; when nothing is there, the start fails and execute reports it
    // from the process error.
    if (program.contains(QLatin1Char('/')))
        return program;
    const QStringList folders =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (folders.isEmpty())
        return {};
    return QStandardPaths::findExecutable(program, folders);
}

QString decodeUtf8(const QByteArray& bytes, const QString& program) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw AppError(QStringLiteral("The output of %1 is not valid UTF-8").arg(program));
    return text;
}

// Awaits the end of a process (it finished, crashed or could not start) for at most `timeout`; true when
// it has ended. The waiter is resumed once, from the event loop rather than from inside the process's own
// signal, because it goes on to destroy the process.
class ProcessEnd {
public:
    ProcessEnd(QProcess& process, std::chrono::milliseconds timeout)
        : m_process(process), m_timeout(timeout) {}

    // True when a start failed straight away: the coroutine then goes on without suspending, and
    // neither timer nor connection is made.
    bool await_ready() const { return m_process.state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> waiter) {
        m_waiter = waiter;
        m_stateConnection =
            QObject::connect(&m_process, &QProcess::stateChanged, [this](QProcess::ProcessState state) {
                if (state == QProcess::NotRunning)
                    wake();
            });
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { wake(); });
        m_timer->start(m_timeout);
    }

    // Reads the state afresh instead of noting who called wake, so a child that ends between the
    // timeout and the queued resume can still count as ended.
    bool await_resume() const { return m_process.state() == QProcess::NotRunning; }

private:
    // The process signal and the timer both lead here. The first to come shuts off the other,
    // because resuming the same suspension twice is undefined behaviour.
    void wake() {
        if (m_woken)
            return;
        m_woken = true;
        // Stopped, not destroyed: wake may be running inside this timer's own timeout signal.
        m_timer->stop();
        QObject::disconnect(m_stateConnection);
        // The lambda holds its own copy of the handle, since resuming ends the co_await expression
        // and destroys this awaiter.
        QTimer::singleShot(0, [waiter = m_waiter] { waiter.resume(); });
    }

    QProcess& m_process;
    std::chrono::milliseconds m_timeout;
    std::coroutine_handle<> m_waiter;
    QMetaObject::Connection m_stateConnection;
    std::unique_ptr<QTimer> m_timer; // made on suspending: the awaiter may be moved before
    bool m_woken = false;
};

QString describe(const QString& program, const QStringList& arguments) {
    return (QStringList{program} + arguments).join(QLatin1Char(' '));
}

} // namespace

QCoro::Task<QList<CommandResult>>
ShellCommandRunner::run(const QString& commandLine, const std::optional<QProcessEnvironment>& environment) {
    const QProcessEnvironment processEnvironment =
        environment.value_or(QProcessEnvironment::systemEnvironment());
    QList<CommandResult> results;
    const QStringList lines = commandLine.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        QStringList arguments = QProcess::splitCommand(line);
        if (arguments.isEmpty())
            continue;
        const QString program = arguments.takeFirst();
        // If the second of three lines exits with 1, execute throws: the third is not started and
        // the first one's result is lost with the list.
        results.append(co_await execute(program, arguments, processEnvironment, true));
    }
    co_return results;
}

QCoro::Task<CommandResult> ShellCommandRunner::start(const QString& program, const QStringList& arguments) {
    // Without the check a non-zero status comes back in exitCode; lsof, for one, exits with 1 when
    // it finds nothing. Standard output that fails to decode still throws.
    co_return co_await execute(program, arguments, QProcessEnvironment::systemEnvironment(), false);
}

QCoro::Task<CommandResult> ShellCommandRunner::execute(const QString& program, const QStringList& arguments,
                                                       const QProcessEnvironment& environment,
                                                       bool checkStatus) {
    const QString executable = resolveExecutable(program, environment);
    if (executable.isEmpty())
        throw AppError(QStringLiteral("Cannot start %1: program not found").arg(program));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(executable);
    process.setArguments(arguments);

    process.start(QIODevice::ReadOnly);
    if (!co_await ProcessEnd(process, m_timeout)) {
        process.kill();
        co_await ProcessEnd(process, std::chrono::seconds(2));
        throw AppError(QStringLiteral("%1 did not finish within %2 ms and was stopped")
                           .arg(describe(program, arguments))
                           .arg(m_timeout.count()));
    }
    if (process.error() == QProcess::FailedToStart)
        throw AppError(QStringLiteral("Cannot start %1: %2").arg(program, process.errorString()));

    CommandResult result;
    result.exitCode = process.exitCode();
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    if (checkStatus) {
        // exitCode has a meaning only after a normal exit, so a crash is ruled out before the
        // number is judged.
        if (process.exitStatus() == QProcess::CrashExit)
            throw AppError(QStringLiteral("%1 ended abnormally").arg(describe(program, arguments)));
        if (result.exitCode != 0) {
            QString message = QStringLiteral("%1 failed with exit status %2")
                                  .arg(describe(program, arguments))
                                  .arg(result.exitCode);
            // The first line of the error output usually says why.
            const QString reason = result.standardError.trimmed().section(QLatin1Char('\n'), 0, 0).left(200);
            // Status 2 with the error output "\nno such device\nusage" gives "... failed with exit
            // status 2: no such device"; with blank error output the message ends after the
            // number.
            if (!reason.isEmpty())
                message += QStringLiteral(": ") + reason;
            throw AppError(message);
        }
    }
    // Decoded last, so under checkStatus a failed command is reported by its status even when its
    // output is not UTF-8.
    result.standardOutput = decodeUtf8(process.readAllStandardOutput(), program);
    co_return result;
}
