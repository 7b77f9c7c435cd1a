/*
 * Starts two real processes per data row, one that holds a port and then the hub, and judges the
 * outcome from outside: by the hub's output lines, by how the holder ended and by probing the
 * hub's servers. The order matters: the holder must be listening before the hub starts, and the
 * log lines are checked only once the hub has printed "ready". Each row ends both processes, so
 * its ports are free for the next.
 */
#include <hub_probe.h>
#include <network_isolation.h>

#include <QProcess>
#include <QtTest>

#include <csignal>

// The start of the client link with one of its ports already taken: port reclamation ends a stale hub
// and the server then serves; another program keeps its port, the bind error is reported and the other
// server serves. Real processes, real lsof and kill, in a private network namespace.
class TestClientLinkPorts : public QObject {
    Q_OBJECT

private:
    // Output lines of a started program, collected as they arrive.
    struct Output {
        QStringList lines;
        // Bytes after the last newline. A line split across two reads stays here until its end
        // arrives, so "rea" then "dy\n" gives one line, "ready".
        QByteArray pending;

        void read(QProcess& process) {
            pending += process.readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                lines.append(QString::fromUtf8(pending.left(newline)));
                pending.remove(0, newline + 1);
            }
        }
    };

    // The wait also ends when the process stops, so a hub that dies early fails at once instead of
    // after 15 seconds; the second look at the lines tells the two cases apart.
    static bool waitForLine(QProcess& process, Output& output, const QString& line) {
        return QTest::qWaitFor(
                   [&] {
                       output.read(process);
                       return output.lines.contains(line) || process.state() == QProcess::NotRunning;
                   },
                   15000) &&
               output.lines.contains(line);
    }

    // The plain WebSocket server greets a new client on 2801 with the hub's version.
    static bool webSocketServes() {
        return HubProbe::webSocketGreeting() == QLatin1String(R"({"event":"hubVersion","data":"2.4.1"})");
    }

private Q_SLOTS:
    void initTestCase() { REQUIRE_NETWORK_ISOLATION(); }

    void takenPort_data() {
        QTest::addColumn<QString>("holderName");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("reclaimed");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<QStringList>("absentLines");

        // The holder sets this as its process name, which Linux cuts to 15 characters; this one
        // has exactly 15.
        QTest::newRow("a stale hub on 2800 is ended")
            << "Tesmor Printers" << 2800 << true
            << QStringList{QStringLiteral("LogService: 1 processes at port 2800 has been killed")}
            << QStringList{QStringLiteral("LogService: Could not start the client server on port 2800")};
        QTest::newRow("another program keeps 2800")
            << "Printer Spool" << 2800 << false
            << QStringList{QStringLiteral("LogService: Could not start the client server on port 2800"),
                           QStringLiteral("Error at WebSocketService.initService.listen SocketIoServer")}
            << QStringList{QStringLiteral("LogService: 1 processes at port 2800 has been killed")};
        QTest::newRow("another program keeps 2801")
            << "Printer Spool" << 2801 << false
            << QStringList{QStringLiteral("Could not start the WebSocket server on port 2801")}
            << QStringList{QStringLiteral("LogService: WebSocket server listening on port 2801")};
    }

    void takenPort() {
        QFETCH(QString, holderName);
        QFETCH(int, port);
        QFETCH(bool, reclaimed);
        QFETCH(QStringList, expectedLines);
        QFETCH(QStringList, absentLines);

        QProcess holder;
        holder.start(QStringLiteral(PORT_HOLDER), {holderName, QString::number(port)});
        // The holder prints only after its listen succeeded, so from here on the port is surely
        // taken.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("holding " + QByteArray::number(port)));

        QProcess hub;
        Output output;
        hub.start(QStringLiteral(HUB_HOST));
        QVERIFY2(waitForLine(hub, output, QStringLiteral("ready")), qPrintable(output.lines.join('\n')));
        for (const QString& line : expectedLines)
            QVERIFY2(output.lines.contains(line),
                     qPrintable(line + QStringLiteral(" missing from:\n") + output.lines.join('\n')));
        for (const QString& line : absentLines)
            QVERIFY2(!output.lines.contains(line), qPrintable(line));

        if (reclaimed) {
            // The exit status and code mean something only once the process has finished. For a
            // process ended by a signal, Qt on Unix reports CrashExit with the signal's number as
            // the code, so SIGTERM tells reclamation from the holder's own 60-second alarm.
            QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(10000));
            QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
            QCOMPARE(holder.exitCode(), SIGTERM);
        } else {
            QCOMPARE(holder.state(), QProcess::Running);
        }
        // Every server whose port was free, or freed, serves.
        QCOMPARE(HubProbe::socketIoServes(), reclaimed || port != 2800);
        // In the 2801 row the holder still owns this port, so no greeting can come from it.
        if (port != 2801)
            QVERIFY(webSocketServes());

        hub.write("quit\n");
        QVERIFY(hub.waitForFinished(10000));
        QCOMPARE(hub.exitCode(), 0);
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            QVERIFY(holder.waitForFinished(10000));
        }
    }
};

QTEST_GUILESS_MAIN(TestClientLinkPorts)
#include "tst_client_link_ports.moc"
