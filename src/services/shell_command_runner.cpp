/*
 * Runs external programs from coroutines and turns the way each one ends into a result or an
 * AppError. run splits its text into commands and start takes one program already split; both go
 * through execute, which resolves the path, starts the child, waits for its end or the time limit,
 * then reads status and output. run asks for a strict status check, start does not. The commands
 * of one run follow each other, and the first failure ends it.
 */
#include "shell_command_runner.h"

#include "app_error.h"
#include "task_timeout.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

// The program's full path, looked up in the PATH of the environment it will run with (QProcess itself
// would search the hub's PATH, which makes an extended PATH useless); empty when it is not found.
QString resolveExecutable(const QString& program, const QProcessEnvironment& environment) {
    if (program.contains(QLatin1Char('/')))
        return program;
    const QStringList folders =
        environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // findExecutable given an empty list falls back to the PATH of the running process, so a
    // missing or empty PATH has to end the search here.
    if (folders.isEmpty())
        return {};
    return QStandardPaths::findExecutable(program, folders);
}

QString decodeUtf8(const QByteArray& bytes, const QString& program) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The call decodes lazily and the conversion to QString does the work, so hasError has a
    // meaning only after this line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw AppError(QStringLiteral("The output of %1 is not valid UTF-8").arg(program));
    return text;
}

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
        // A line of blanks such as "   " passes SkipEmptyParts but splits into no words, and
        // takeFirst needs at least one.
        if (arguments.isEmpty())
            continue;
        const QString program = arguments.takeFirst();
        results.append(co_await execute(program, arguments, processEnvironment, true));
    }
    co_return results;
}

QCoro::Task<CommandResult> ShellCommandRunner::start(const QString& program, const QStringList& arguments) {
    co_return co_await execute(program, arguments, QProcessEnvironment::systemEnvironment(), false);
}

QCoro::Task<CommandResult> ShellCommandRunner::execute(const QString& program, const QStringList& arguments,
                                                       const QProcessEnvironment& environment,
                                                       bool checkStatus) {
    const QString executable = resolveExecutable(program, environment);
    if (executable.isEmpty())
        throw AppError(QStringLiteral("Cannot start %1: program not found").arg(program));

    // Declared before the process: its destructor may still report the end of the child.
    bool ended = false;
    TaskCompletion completion;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProgram(executable);
    process.setArguments(arguments);
    // stateChanged reports a failed start as well as a normal or crashed end, so one connection
    // serves all three; the Starting and Running states pass without effect.
    QObject::connect(&process, &QProcess::stateChanged, &completion, [&](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning && !ended) {
            ended = true;
            Q_EMIT completion.finished();
        }
    });

    process.start(QIODevice::ReadOnly);
    // A start that fails at once can emit the signal inside start(), before anything awaits it;
    // waiting then would last the whole timeout.
    if (!ended)
        co_await qCoro(&completion, &TaskCompletion::finished, m_timeout);
    if (!ended) {
        process.kill();
        // kill() does not wait for the child, so its end arrives through the event loop. This wait
        // is bounded too, and the timeout is reported whether or not the child went.
        if (!ended)
            co_await qCoro(&completion, &TaskCompletion::finished, std::chrono::seconds(2));
        throw AppError(QStringLiteral("%1 did not finish within %2 ms and was stopped")
                           .arg(describe(program, arguments))
                           .arg(m_timeout.count()));
    }
    if (process.error() == QProcess::FailedToStart)
        throw AppError(QStringLiteral("Cannot start %1: %2").arg(program, process.errorString()));

    CommandResult result;
    result.exitCode = process.exitCode();
    // Invalid bytes become replacement characters here instead of an error, so they cannot hide
    // the exit status reported below.
    result.standardError = QString::fromUtf8(process.readAllStandardError());
    if (checkStatus) {
        if (process.exitStatus() == QProcess::CrashExit)
            throw AppError(QStringLiteral("%1 ended abnormally").arg(describe(program, arguments)));
        if (result.exitCode != 0) {
            QString message = QStringLiteral("%1 failed with exit status %2")
                                  .arg(describe(program, arguments))
                                  .arg(result.exitCode);
            // The first line of the error output usually says why.
            const QString reason = result.standardError.trimmed().section(QLatin1Char('\n'), 0, 0).left(200);
            if (!reason.isEmpty())
                message += QStringLiteral(": ") + reason;
            throw AppError(message);
        }
    }
    result.standardOutput = decodeUtf8(process.readAllStandardOutput(), program);
    co_return result;
}
