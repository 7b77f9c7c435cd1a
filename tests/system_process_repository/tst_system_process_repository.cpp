/*
 * Checks how stale hub processes are found and ended on a port, and how a MAC address is got from
 * arp, without starting a real process. The code under test is reached through static functions,
 * so init() installs a scripted runner, a made-up own process id and a process probe, and
 * cleanup() takes them out again. Most tests script the answers in m_runner.respond, let
 * taskFailure() or taskResult() drive the call to its end, then compare the recorded commands and
 * the captured log. The order of the recorded commands is part of what is checked.
 */
#include "fake_command_runner.h"
#include "task_result.h"

#include <log_capture.h>
#include <services/system_commands/system_process_repository.h>

#include <QtTest>

namespace {

const QString lsofHeader = QStringLiteral("COMMAND   PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n");

// The command and process id are the first two fields, which the tests vary. The arguments go in
// with a single arg() call, so a percent sign in one value cannot be taken for the place of the
// next.
QString lsofRow(const QString& command, const QString& pid, const QString& name) {
    return QStringLiteral("%1 %2 root   12u  IPv4  81234      0t0  TCP %3\n").arg(command, pid, name);
}

// Taken by value because replace() changes the string in place.
QString crlf(QString text) {
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// On Linux the hardware address is the third column of a row under this header, whereas the BSD
// form "? (ip) at mac" has it as the fourth word, so the parser has to tell the two layouts apart.
const QString linuxHeader =
    QStringLiteral("Address                  HWtype  HWaddress           Flags Mask            Iface\n");

int countLinesStartingWith(const QStringList& lines, const QString& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const QString& line) { return line.startsWith(prefix); }));
}

} // namespace

class TestSystemProcessRepository : public QObject {
    Q_OBJECT

private:
    // The repository is given a pointer to this member, so the object stays the same for the whole
    // run and just its contents are replaced between tests.
    FakeCommandRunner m_runner;

private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test, so no row sees
    // the calls or settings of the one before.
    void init() {
        // Drops the recorded calls and also the old respond function, which may hold references to
        // locals of a test that has returned.
        m_runner = FakeCommandRunner();
        SystemProcessRepository::setCommandRunner(&m_runner);
        // Rows with process id 1000 stand for this process, which must not be ended.
        SystemProcessRepository::setOwnPid(1000);
        SystemProcessRepository::setEnvironment(std::nullopt);
        // The process ids below are made up: nothing may look at, let alone signal, a real process.
        SystemProcessRepository::setProcessProbe([](qint64) { return false; });
        // Shortens the wait for processes to go, so that the rows where a process outlives its
        // signal finish quickly.
        SystemProcessRepository::setEndWaitForTesting(std::chrono::milliseconds(100));
    }

    // Runs after a failed test too. The settings are static and would otherwise outlast the test
    // that made them.
    void cleanup() {
        SystemProcessRepository::setCommandRunner(nullptr);
        SystemProcessRepository::setOwnPid(std::nullopt);
        SystemProcessRepository::setEnvironment(std::nullopt);
        // A probe set by a test can refer to that test's locals, so it must not stay installed.
        SystemProcessRepository::setProcessProbe({});
        SystemProcessRepository::setEndWaitForTesting(std::nullopt);
    }

    void freePort_data() {
        QTest::addColumn<QString>("closedSockets"); // query A
        QTest::addColumn<QString>("portSockets");   // query B
        QTest::addColumn<QStringList>("killed");
        QTest::addColumn<QStringList>("logLines");

        QTest::newRow("no other hub") << QString() << lsofHeader << QStringList() << QStringList();
        // lsof prints one row per socket, so a hub with two sockets is listed twice. The id goes
        // to kill twice and the log counts 2, though there is one process.
        QTest::newRow("another hub with two sockets")
            << QString()
            << lsofHeader + lsofRow("Tesmor", "4242", "*:2800 (LISTEN)") +
                   lsofRow("Tesmor", "4242", "192.168.1.5:2800->192.168.1.9:50122 (ESTABLISHED)")
            << QStringList{"4242", "4242"}
            << QStringList{"LogService: 2 processes at port 2800 has been killed"};
        // The name matches in both queries, but the id is the own one, so nothing is killed and
        // nothing is logged.
        QTest::newRow("own sockets in both queries")
            << lsofHeader + lsofRow("Tesmor", "1000", "127.0.0.1:40000->127.0.0.1:2800 (CLOSED)")
            << lsofHeader + lsofRow("Tesmor", "1000", "*:2800 (LISTEN)") << QStringList() << QStringList();
        // The name must match exactly, including case: neither the longer "Tesmor_Pr" nor the
        // lower-case "tesmor" counts as a hub.
        QTest::newRow("other names left alone")
            << QString()
            << lsofHeader + lsofRow("node", "77", "*:2800 (LISTEN)") +
                   lsofRow("Tesmor_Pr", "78", "*:2800 (LISTEN)") + lsofRow("tesmor", "79", "*:2800 (LISTEN)")
            << QStringList() << QStringList();
        // Query B's lines come first; a process reported by both queries is listed twice.
        QTest::newRow("both queries, CRLF lines")
            << crlf(lsofHeader + lsofRow("Tesmor", "7", "10.0.0.2:1234->10.0.0.3:9100 (CLOSED)"))
            << crlf(lsofHeader + lsofRow("Tesmor", "8", "*:2800 (LISTEN)") +
                    lsofRow("Tesmor", "7", "*:2800 (LISTEN)"))
            << QStringList{"8", "7", "7"}
            << QStringList{"LogService: 3 processes at port 2800 has been killed"};
        // As a kill target, -1 stands for every process the caller may signal, so such a row is
        // logged and dropped. The last line has a name but no second field; it is passed over
        // without a log line.
        QTest::newRow("a process id that is not a number never reaches kill")
            << QString() << lsofHeader + lsofRow("Tesmor", "-1", "*:2800 (LISTEN)") + "Tesmor\n"
            << QStringList()
            << QStringList{
                   "LogService: Ignored an lsof line without a valid process id: Tesmor -1 root   12u  IPv4  "
                   "81234      0t0  TCP *:2800 (LISTEN)"};
    }

    void freePort() {
        QFETCH(QString, closedSockets);
        QFETCH(QString, portSockets);
        QFETCH(QStringList, killed);
        QFETCH(QStringList, logLines);
        // An empty first query answers with exit status 1, because the bool becomes the exit code.
        // freePort must take that as "nothing found" and not as a failure.
        m_runner.respond = [&](const FakeCommandRunner::Call& call) {
            if (call.program == "lsof")
                return call.arguments.contains("-sTCP:CLOSED")
                           ? output(closedSockets, closedSockets.isEmpty())
                           : output(portSockets);
            return CommandResult{};
        };
        LogCapture log;

        // The probe from init() reports every process as gone, so no KILL follows and a row with
        // something to end makes exactly three calls.
        QCOMPARE(taskFailure(SystemProcessRepository::freePort(2800)), QString());

        // Checked before indexing, so that a missing call gives a failed test and not an access
        // past the end of the list.
        QVERIFY(m_runner.calls.size() >= 2);
        QCOMPARE(m_runner.calls[0].commandLine, "lsof -iTCP -sTCP:CLOSED -n -P");
        QCOMPARE(m_runner.calls[1].commandLine, "lsof -n -P -iTCP:2800");
        // Both queries go through start(), which leaves a non-zero exit status to the caller;
        // run() would turn it into a failure.
        QVERIFY(!m_runner.calls[0].viaRun && !m_runner.calls[1].viaRun);
        // With nothing to end, kill must not be called at all, not even with an empty argument
        // list.
        if (killed.isEmpty()) {
            QCOMPARE(m_runner.calls.size(), 2);
        } else {
            QCOMPARE(m_runner.calls.size(), 3);
            QCOMPARE(m_runner.calls[2].program, "kill");
            QCOMPARE(m_runner.calls[2].arguments, killed);
        }
        QCOMPARE(log.lines(), logLines);
    }

    // A process that outlives TERM (a hung hub) gets KILL; freePort completes only once the ended processes
    // have gone, or after its bounded waits.
    void freePortWaitsForTheEnd_data() {
        QTest::addColumn<QStringList>("outlivesTerm");
        QTest::addColumn<QStringList>("outlivesKill");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logLines");

        // The expected calls are joined with a bar and split again below; none of the command
        // lines contains one.
        const QString lsofCalls = QStringLiteral("lsof -iTCP -sTCP:CLOSED -n -P|lsof -n -P -iTCP:2801");
        const QString killed = QStringLiteral("LogService: 3 processes at port 2801 has been killed");
        QTest::newRow("every process ends after TERM")
            << QStringList() << QStringList() << (lsofCalls + "|kill 4242 4242 4243").split('|')
            << QStringList{killed};
        // TERM goes to the ids as lsof listed them, repeats included, while KILL goes just to
        // those the probe still reports.
        QTest::newRow("one outlives TERM")
            << QStringList{"4243"} << QStringList()
            << (lsofCalls + "|kill 4242 4242 4243|kill -s KILL 4243").split('|')
            << QStringList{killed,
                           "LogService: Processes at port 2801 did not end after TERM, sending KILL: 4243"};
        // 4242 appears twice in the TERM call but once in the KILL call and in the messages.
        // Process 4243 ends after KILL, so the last line names 4242 alone.
        QTest::newRow("one outlives KILL as well")
            << QStringList{"4242", "4243"} << QStringList{"4242"}
            << (lsofCalls + "|kill 4242 4242 4243|kill -s KILL 4242 4243").split('|')
            << QStringList{
                   killed,
                   "LogService: Processes at port 2801 did not end after TERM, sending KILL: 4242, 4243",
                   "LogService: Processes at port 2801 are still running after KILL: 4242"};
    }

    void freePortWaitsForTheEnd() {
        QFETCH(QStringList, outlivesTerm);
        QFETCH(QStringList, outlivesKill);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logLines);
        // Set when the KILL command is recorded; from then on the probe answers from the second
        // list, as if the signal had taken effect at once.
        bool killSent = false;
        m_runner.respond = [&](const FakeCommandRunner::Call& call) {
            if (call.program == "kill" && call.arguments.contains("KILL"))
                killSent = true;
            // The query for closed sockets gets a default result, so the three rows below are
            // counted once and not twice.
            if (call.program != "lsof" || call.arguments.contains("-sTCP:CLOSED"))
                return CommandResult{};
            return output(lsofHeader + lsofRow("Tesmor", "4242", "*:2801 (LISTEN)") +
                          lsofRow("Tesmor", "4242", "127.0.0.1:2801->127.0.0.1:40000 (ESTABLISHED)") +
                          lsofRow("Tesmor", "4243", "*:2801 (LISTEN)"));
        };
        // True means that the process is still running. With both lists empty the first question
        // already gets false, and freePort goes on without a KILL.
        SystemProcessRepository::setProcessProbe([&](qint64 pid) {
            const QString id = QString::number(pid);
            return killSent ? outlivesKill.contains(id) : outlivesTerm.contains(id);
        });
        LogCapture log;

        // Success is expected in every row, even where a process survives KILL: that case is
        // reported in the log and does not fail the task.
        QCOMPARE(taskFailure(SystemProcessRepository::freePort(2801)), QString());

        QStringList made;
        for (const FakeCommandRunner::Call& call : std::as_const(m_runner.calls))
            made.append(call.commandLine);
        // Comparing the whole sequence also shows that waiting makes no further lsof or kill
        // calls.
        QCOMPARE(made, calls);
        QCOMPARE(log.lines(), logLines);
    }

    void freePortFailures_data() {
        QTest::addColumn<QString>("failingProgram");
        QTest::newRow("lsof cannot be started") << "lsof";
        QTest::newRow("kill cannot be started") << "kill";
    }

    // An error thrown by the runner reaches the caller with its text unchanged, whichever of the
    // two programs could not be started.
    void freePortFailures() {
        QFETCH(QString, failingProgram);
        m_runner.respond = [&](const FakeCommandRunner::Call& call) {
            if (call.program == failingProgram)
                throw AppError(QStringLiteral("Cannot start %1: program not found").arg(failingProgram));
            return output(lsofHeader + lsofRow("Tesmor", "4242", "*:2801 (LISTEN)"));
        };
        LogCapture log;

        QCOMPARE(taskFailure(SystemProcessRepository::freePort(2801)),
                 QStringLiteral("Cannot start %1: program not found").arg(failingProgram));
        // In the kill row a hub was found, yet nothing is logged: the message about killed
        // processes must not appear when kill did not run.
        QVERIFY(log.lines().isEmpty());
    }

    // Every port is looked at at once; a look made before a stale hub was ended is made again, so that the
    // hub is ended once and each port's log line tells what happened there.
    void freePortsLooksAtEveryPortAtOnce_data() {
        QTest::addColumn<bool>("staleHub");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logLines");

        // The query for closed sockets does not depend on a port, so two ports take three looks
        // and not four.
        const QString looks = QStringLiteral("lsof -iTCP -sTCP:CLOSED -n -P|lsof -n -P -iTCP:2800|"
                                             "lsof -n -P -iTCP:2801");
        QTest::newRow("no other hub") << false << looks.split('|') << QStringList();
        // Both first looks show 4242. Port 2800 is handled first and ends it; the look at 2801 is
        // then out of date, so both queries are repeated, find nothing, and there is neither a
        // second kill nor a log line for 2801.
        QTest::newRow("another hub on both ports is ended once")
            << true << (looks + "|kill 4242|lsof -iTCP -sTCP:CLOSED -n -P|lsof -n -P -iTCP:2801").split('|')
            << QStringList{"LogService: 1 processes at port 2800 has been killed"};
    }

    void freePortsLooksAtEveryPortAtOnce() {
        QFETCH(bool, staleHub);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logLines);
        // Once kill has been called, lsof shows the bare header, as it would after the hub has
        // gone.
        bool ended = false;
        m_runner.respond = [&](const FakeCommandRunner::Call& call) {
            if (call.program == "kill")
                ended = true;
            if (call.program != "lsof" || call.arguments.contains("-sTCP:CLOSED") || !staleHub || ended)
                return output(lsofHeader);
            // The port is read back from the last argument: "-iTCP:2801" without its first six
            // characters is "2801", so each query sees the hub on the port it asked about.
            const QString port = call.arguments.last().mid(QStringLiteral("-iTCP:").size());
            return output(lsofHeader + lsofRow("Tesmor", "4242", "*:" + port + " (LISTEN)"));
        };
        LogCapture log;

        const QList<int> ports{2800, 2801};
        QCOMPARE(taskFailure(SystemProcessRepository::freePorts(ports)), QString());

        QStringList made;
        for (const FakeCommandRunner::Call& call : std::as_const(m_runner.calls))
            made.append(call.commandLine);
        QCOMPARE(made, calls);
        QCOMPARE(log.lines(), logLines);
    }

    void parseArpOutput_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mac"); // empty: a range error is expected

        // The octets are not padded with zeros, so a caller that compares addresses cannot count
        // on two digits each.
        QTest::newRow("bsd resolved, kept as printed")
            << "? (192.168.1.10) at 0:1b:a9:c:d:e on en0 ifscope [ethernet]"
            << "192.168.1.10"
            << "0:1b:a9:c:d:e";
        QTest::newRow("bsd incomplete") << "? (192.168.1.11) at (incomplete) on en0 ifscope [ethernet]"
                                        << "192.168.1.11"
                                        << "incomplete";
        // Here the fourth word is "no", which must not be returned as an address; the answer is
        // the same as for an unresolved entry.
        QTest::newRow("bsd no entry") << "192.168.1.12 (192.168.1.12) -- no entry"
                                      << "192.168.1.12"
                                      << "incomplete";
        QTest::newRow("two spaces shift the fields") << "?  (192.168.1.10) at 0:1b:a9:c:d:e on en0"
                                                     << "192.168.1.10"
                                                     << "at";
        QTest::newRow("linux resolved")
            << linuxHeader + "10.77.0.2                ether   00:1b:a9:0c:0d:0e   C                     eth0"
            << "10.77.0.2"
            << "00:1b:a9:0c:0d:0e";
        QTest::newRow("linux row of the address among others")
            << linuxHeader +
                   "10.77.0.3                ether   02:00:00:00:00:03   C                     eth0\n" +
                   "10.77.0.2                ether   02:00:00:00:00:02   CM                    eth1"
            << "10.77.0.2"
            << "02:00:00:00:00:02";
        // An unresolved Linux row has no hardware type, so its columns do not line up with those
        // of a resolved one.
        QTest::newRow("linux incomplete")
            << linuxHeader + "10.77.0.9                        (incomplete)                              eth0"
            << "10.77.0.9"
            << "incomplete";
        QTest::newRow("linux no entry") << "10.77.0.50 (10.77.0.50) -- no entry"
                                        << "10.77.0.50"
                                        << "incomplete";
        // A table without the address throws, unlike the "no entry" line above, which is an answer
        // about the address.
        QTest::newRow("linux table without the address") << linuxHeader << "10.77.0.2" << QString();
        QTest::newRow("fewer than four fields") << "? (10.0.0.1) at"
                                                << "10.0.0.1" << QString();
        QTest::newRow("empty output") << QString() << "10.0.0.1" << QString();
    }

    void parseArpOutput() {
        QFETCH(QString, output);
        QFETCH(QString, ip);
        QFETCH(QString, mac);
        // The parser reports missing fields with std::out_of_range and not with an empty string,
        // which leaves the empty string free to mark these rows.
        if (mac.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::out_of_range, SystemProcessRepository::_parseArpOutput(output, ip));
            return;
        }
        QCOMPARE(SystemProcessRepository::_parseArpOutput(output, ip), mac);
    }

    void getMacAddress_data() {
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<bool>("retryFails");
        QTest::addColumn<QString>("result"); // the MAC, or the failure text
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("first attempt answers") << false << false << "0:1b:a9:c:d:e" << QStringList();
        // The error of the first attempt is logged even though the retry succeeds and the caller
        // sees no failure.
        QTest::newRow("retry answers")
            << true << false << "0:1b:a9:c:d:e"
            << QStringList{"Error at getMacAddress execution: arp -n 192.168.1.10 failed with exit status 1"};
        // The caller gets one general message, while the two arp errors appear in the log, each
        // under the name of the step that met it.
        QTest::newRow("both fail")
            << true << true << "arp gave no result for 192.168.1.10"
            << QStringList{"Error at getMacAddress execution: arp -n 192.168.1.10 failed with exit status 1",
                           "Error at retryArp execution: arp -n 192.168.1.10 failed with exit status 1"};
    }

    void getMacAddress() {
        QFETCH(bool, firstFails);
        QFETCH(bool, retryFails);
        QFETCH(QString, result);
        QFETCH(QStringList, errors);
        // Starting from an empty environment makes the retry's PATH predictable: it holds nothing
        // but the folder of the arp that which reports.
        SystemProcessRepository::setEnvironment(QProcessEnvironment());
        // Counts arp runs alone, since which returns before the increment: 1 is the first attempt
        // and 2 the retry.
        int arpRuns = 0;
        m_runner.respond = [&](const FakeCommandRunner::Call& call) {
            if (call.program == "which")
                return output("/usr/sbin/arp\n");
            ++arpRuns;
            if ((arpRuns == 1 && firstFails) || (arpRuns == 2 && retryFails))
                throw AppError("arp -n 192.168.1.10 failed with exit status 1");
            return output("? (192.168.1.10) at 0:1b:a9:c:d:e on en0 ifscope [ethernet]\n");
        };
        LogCapture log;

        const auto answer = taskResult(SystemProcessRepository::getMacAddress("192.168.1.10"));
        // Holds the MAC on success and the failure text otherwise; the next check makes sure that
        // the right one of the two was compared.
        QCOMPARE(answer.value.value_or(answer.failure), result);
        QCOMPARE(answer.value.has_value(), !retryFails);

        // The lookup with which goes through start(), so keeping the run() calls leaves just the
        // arp attempts.
        const QList<FakeCommandRunner::Call> arpCalls = [&] {
            QList<FakeCommandRunner::Call> calls;
            for (const auto& call : m_runner.calls)
                if (call.viaRun)
                    calls.append(call);
            return calls;
        }();
        QCOMPARE(arpCalls.size(), firstFails ? 2 : 1);
        for (const auto& call : arpCalls)
            QCOMPARE(call.commandLine, "arp -n 192.168.1.10");
        // The first attempt passes no environment and leaves the choice to the runner; the retry
        // brings its own with the extended PATH.
        QVERIFY(!arpCalls[0].environment);
        if (firstFails)
            QCOMPARE(arpCalls[1].environment->value("PATH"), "/usr/sbin");

        // Other log lines are allowed here; just the reported errors and their order matter.
        QStringList reported;
        for (const QString& line : log.lines())
            if (line.startsWith("Error at "))
                reported.append(line);
        QCOMPARE(reported, errors);
    }

    void getMacAddressRejectsAnythingButAnIPv4Address_data() {
        QTest::addColumn<QString>("ip");
        QTest::newRow("command") << "10.0.0.1; reboot";
        // arp would read this as an option and not as an address.
        QTest::newRow("option") << "-a";
        QTest::newRow("out of range") << "10.0.0.256";
        QTest::newRow("short") << "10.0.1";
        QTest::newRow("empty") << "";
        // run() treats each line of its text as a command of its own, so the second line would be
        // executed.
        QTest::newRow("trailing line") << "10.0.0.1\nreboot";
        // In many regular expression dialects a dollar sign also matches before a final line
        // break, so a pattern ending in one could let this through.
        QTest::newRow("final line break") << "10.0.0.1\n";
        // Some address parsers read a leading zero as octal, which would make 010 the number 8 and
        // name another host.
        QTest::newRow("leading zeros") << "010.0.0.1";
    }

    void getMacAddressRejectsAnythingButAnIPv4Address() {
        QFETCH(QString, ip);
        const auto answer = taskResult(SystemProcessRepository::getMacAddress(ip));
        QCOMPARE(answer.failure, QStringLiteral("Not a dotted IPv4 address: \"%1\"").arg(ip));
        // The address is checked before a command line is built, so not even the first arp attempt
        // is made.
        QVERIFY(m_runner.calls.isEmpty());
    }

    void findArpCommand_data() {
        QTest::addColumn<QString>("oldPath");
        QTest::addColumn<QString>("whichOutput"); // "!": which cannot be started
        QTest::addColumn<QString>("newPath");     // "!": no environment

        // The folder of the reported program is appended to the old PATH, so programs found there
        // before keep their precedence.
        QTest::newRow("arp in /usr/sbin") << "/usr/local/bin:/usr/bin:/bin"
                                          << "/usr/sbin/arp\n"
                                          << "/usr/local/bin:/usr/bin:/bin:/usr/sbin";
        // No colon may be left in front: an empty PATH entry means the current folder. The output
        // has no line break here, so trimming must cope with both forms.
        QTest::newRow("no PATH before") << ""
                                        << "/usr/sbin/arp"
                                        << "/usr/sbin";
        QTest::newRow("which cannot be started") << "/usr/bin"
                                                 << "!"
                                                 << "!";
        QTest::newRow("which finds nothing") << "/usr/bin"
                                             << ""
                                             << "!";
        // A bare name tells no folder to add, so it is treated like a failed lookup.
        QTest::newRow("relative path") << "/usr/bin"
                                       << "arp\n"
                                       << "!";
    }

    void findArpCommand() {
        QFETCH(QString, oldPath);
        QFETCH(QString, whichOutput);
        QFETCH(QString, newPath);
        QProcessEnvironment environment;
        // An empty column leaves PATH unset, which is not the same as setting it to an empty
        // string.
        if (!oldPath.isEmpty())
            environment.insert("PATH", oldPath);
        // An unrelated variable, to show that the rest of the environment is carried over and not
        // just PATH.
        environment.insert("LANG", "C.UTF-8");
        SystemProcessRepository::setEnvironment(environment);
        m_runner.respond = [&](const FakeCommandRunner::Call&) {
            if (whichOutput == "!")
                throw AppError("Cannot start which: program not found");
            // Finding nothing is answered with empty output and exit status 1.
            return output(whichOutput, whichOutput.isEmpty());
        };
        LogCapture log;

        const auto found = taskResult(SystemProcessRepository::_findArpCommand());
        QCOMPARE(m_runner.calls.size(), 1);
        QCOMPARE(m_runner.calls[0].commandLine, "which arp");
        // There are two levels of optional: the outer one tells that the task did not throw, the
        // inner one whether there is an environment. A failed lookup must still satisfy this
        // check.
        QVERIFY(found.value);
        const std::optional<QProcessEnvironment>& result = *found.value;
        if (newPath == "!") {
            QVERIFY(!result);
            // A failed lookup is reported once in the log, as the caller gets nothing but the
            // missing environment.
            QCOMPARE(countLinesStartingWith(log.lines(), "Error at _findArpCommand execution: "), 1);
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->value("PATH"), newPath);
        QCOMPARE(result->value("LANG"), "C.UTF-8");
        QVERIFY(log.lines().isEmpty());
    }

    // A failed lookup does not cancel the retry: arp is run again without an environment of its
    // own, and its result is returned.
    void retryRunsWithTheDefaultEnvironmentWhenWhichFails() {
        m_runner.respond = [&](const FakeCommandRunner::Call& call) {
            if (call.program == "which")
                throw AppError("Cannot start which: program not found");
            return output("? (10.0.0.7) at 0:1b:a9:c:d:f on en0\n");
        };
        LogCapture log;

        const auto results = taskResult(SystemProcessRepository::retryArp("arp -n 10.0.0.7"));
        QVERIFY(results.value);
        QCOMPARE(results.value->size(), 1);
        // The first call is the lookup with which, the second the arp command itself.
        QCOMPARE(m_runner.calls.size(), 2);
        QVERIFY(m_runner.calls[1].viaRun);
        QVERIFY(!m_runner.calls[1].environment);
    }
};

// Provides an application object without a graphical interface; waiting for the tasks needs its
// event loop but no display.
QTEST_GUILESS_MAIN(TestSystemProcessRepository)
#include "tst_system_process_repository.moc"
