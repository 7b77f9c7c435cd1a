/*
 * Runs commands as real processes and compares what comes back: the exit status, the output split
 * into lines, or the text of the failure. The scripts are written once, before the first test, and
 * shared by the tests after it. Tests of run() pass an environment whose PATH reaches the scripts,
 * while tests of start() give a full path. taskResult() drives each asynchronous call to its end
 * and turns an exception into text that can be compared.
 */
#include "task_result.h"

#include <services/system_commands/shell_command_runner.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// The real runner against small scripts in a private folder that only a given PATH reaches.
class TestShellCommandRunner : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    void writeScript(const QString& name, const QByteArray& body) {
        QFile file(m_folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        // Closed before the script is run: Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QProcessEnvironment scriptEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The folder comes last, so system programs such as sleep are still found and win over a
        // script of the same name.
        environment.insert("PATH", environment.value("PATH") + ":" + m_folder.path());
        return environment;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        writeScript("tesmor-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
        writeScript("tesmor-fail", "echo partial; echo 'no such entry' >&2; exit 3");
        // Octal 351 is the byte 0xE9, which opens a three-byte sequence in UTF-8; the line break
        // right after it makes the output malformed.
        writeScript("tesmor-latin1", "printf 'caf\\351\\n'");
        // exec puts sleep in the shell's place, so stopping the process leaves no child behind
        // that keeps the output pipe open.
        writeScript("tesmor-hang", "exec sleep 20");
        writeScript("tesmor-env", "printf '%s' \"$TESMOR_MARK\"");
    }

    // The quotes group "a b" into one argument, while the variable, semicolon, pipe and backticks
    // arrive as plain text; a shell would have acted on them.
    void runsWithoutAShell() {
        ShellCommandRunner runner;
        const auto results =
            taskResult(runner.run("tesmor-args \"a b\" $HOME ; x|y `id`", scriptEnvironment()));
        QCOMPARE(results.failure, QString());
        QCOMPARE(results.value->size(), 1);
        const CommandResult& result = results.value->first();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.outLines(), QStringList({"[a b]", "[$HOME]", "[;]", "[x|y]", "[`id`]"}));
    }

    // A line break separates commands and an empty line gives no result: this text splits into
    // four pieces, two of them empty, and yields two results in order.
    void runsEveryLineAsOneCommand() {
        ShellCommandRunner runner;
        const auto results =
            taskResult(runner.run("tesmor-args one\n\ntesmor-args two three\n", scriptEnvironment()));
        QCOMPARE(results.failure, QString());
        QCOMPARE(results.value->size(), 2);
        QCOMPARE(results.value->at(0).standardOutput, "[one]\n");
        QCOMPARE(results.value->at(1).outLines(), QStringList({"[two]", "[three]"}));
    }

    void passesTheGivenEnvironment() {
        ShellCommandRunner runner;
        QProcessEnvironment environment = scriptEnvironment();
        environment.insert("TESMOR_MARK", "given");
        const auto results = taskResult(runner.run("tesmor-env", environment));
        QCOMPARE(results.failure, QString());
        QCOMPARE(results.value->first().standardOutput, "given");
    }

    void runFailures_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("failure");
        QTest::newRow("non-zero exit") << "tesmor-fail now"
                                       << "tesmor-fail now failed with exit status 3: no such entry";
        QTest::newRow("not in PATH") << "tesmor-nowhere"
                                     << "Cannot start tesmor-nowhere: program not found";
        QTest::newRow("malformed UTF-8") << "tesmor-latin1"
                                         << "The output of tesmor-latin1 is not valid UTF-8";
        QTest::newRow("hangs") << "tesmor-hang"
                               << "tesmor-hang did not finish within 300 ms and was stopped";
        // One failing command fails the whole run: the caller gets the message of the second
        // command and no result for the first.
        QTest::newRow("second command fails") << "tesmor-args ok\ntesmor-fail"
                                              << "tesmor-fail failed with exit status 3: no such entry";
    }

    void runFailures() {
        QFETCH(QString, commandLine);
        QFETCH(QString, failure);
        ShellCommandRunner runner;
        runner.setTimeout(300ms);
        QCOMPARE(taskResult(runner.run(commandLine, scriptEnvironment())).failure, failure);
    }

    // sh is normally found through the test's own PATH, so this failure shows that the lookup uses
    // the environment passed in.
    void lookedUpInTheGivenPathOnly() {
        ShellCommandRunner runner;
        QProcessEnvironment environment;
        environment.insert("PATH", "/nonexistent");
        QCOMPARE(taskResult(runner.run("sh -c true", environment)).failure,
                 "Cannot start sh: program not found");
    }

    // The same script makes run() fail; start() hands back status 3 and the output, leaving the
    // judgement to its caller.
    void startDoesNotCheckTheExitStatus() {
        ShellCommandRunner runner;
        const auto result = taskResult(runner.start(m_folder.filePath("tesmor-fail"), {}));
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.value->exitCode, 3);
        QCOMPARE(result.value->outLines(), QStringList{"partial"});
    }

    void startFailures_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing") << "/nonexistent/lsof"
                                 << "Cannot start /nonexistent/lsof: ";
        QTest::newRow("malformed UTF-8") << "tesmor-latin1"
                                         << "The output of ";
    }

    void startFailures() {
        QFETCH(QString, program);
        QFETCH(QString, failure);
        ShellCommandRunner runner;
        runner.setTimeout(
            std::chrono::hours(1)); // a start failure must be noticed at once, not at the time-out
        // start() takes no environment, so a bare script name is turned into its full path here.
        const QString path = program.startsWith('/') ? program : m_folder.filePath(program);
        const auto result = taskResult(runner.start(path, {}));
        // Just the beginning is compared, since the rest holds the system's error text or the
        // temporary folder's path.
        QVERIFY2(result.failure.startsWith(failure), qPrintable(result.failure));
    }
};

QTEST_GUILESS_MAIN(TestShellCommandRunner)
#include "tst_shell_command_runner.moc"
