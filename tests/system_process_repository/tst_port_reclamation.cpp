#include "task_result.h"

#include <log_capture.h>
#include <network_isolation.h>
#include <services/system_commands/system_process_repository.h>

#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

// freePort against real processes, real lsof and real kill, on a loopback port of a private network.
class TestPortReclamation : public QObject {
    Q_OBJECT

private:
    char m_ownName[16] = {};

private Q_SLOTS:
    void initTestCase() {
        // This process takes the hub's name as well: it must never end itself.
        QCOMPARE(::prctl(PR_GET_NAME, m_ownName, 0, 0, 0), 0);
        QCOMPARE(::prctl(PR_SET_NAME, "Tesmor Printers", 0, 0, 0), 0);
    }

    void cleanupTestCase() { ::prctl(PR_SET_NAME, m_ownName, 0, 0, 0); }

    void endsOnlyOtherHubs_data() {
        QTest::addColumn<QString>("holderName");
        QTest::addColumn<bool>("ended");
        QTest::newRow("a stale hub") << "Tesmor Printers" << true;
        QTest::newRow("another program") << "Printer Spool" << false;
        QTest::newRow("a longer name") << "Tesmor_Printers" << false; // lsof shows "Tesmor_Pr"
    }

    void endsOnlyOtherHubs() {
        REQUIRE_NETWORK_ISOLATION();
        QFETCH(QString, holderName);
        QFETCH(bool, ended);

        QProcess holder;
        holder.start(QStringLiteral(PORT_HOLDER), {holderName});
        QVERIFY(holder.waitForReadyRead(10000));
        const int port = holder.readLine().trimmed().toInt();
        QVERIFY(port > 0);

        // Two sockets of the holder (listening and accepted) and one of this process show on the port.
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        QVERIFY(client.waitForConnected(10000));
        QVERIFY(holder.canReadLine() || holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), "accepted");

        LogCapture log;
        QCOMPARE(taskFailure(SystemProcessRepository::freePort(port)), QString());

        if (ended) {
            // freePort's event loop may already have seen the holder end.
            QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(10000));
            QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
            QCOMPARE(holder.exitCode(), SIGTERM);
            QCOMPARE(
                log.lines(),
                QStringList{QStringLiteral("LogService: 2 processes at port %1 has been killed").arg(port)});
        } else {
            QVERIFY(log.lines().isEmpty());
            QCOMPARE(holder.state(), QProcess::Running);
            holder.kill();
            QVERIFY(holder.waitForFinished(10000));
        }
    }
};

QTEST_GUILESS_MAIN(TestPortReclamation)
#include "tst_port_reclamation.moc"
