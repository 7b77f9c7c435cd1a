#include <hub_probe.h>
#include <network_isolation.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/resource.h>
#include <unistd.h>

// The hub's executable started as a user or a launcher would start it, offscreen, with its preferences in a
// temporary folder: it must end a stale hub holding its ports however that one meets TERM, survive a
// second hub started at the same moment, keep running when nobody reads its standard output, and raise
// its descriptor limit. Real processes, real lsof and kill, in a private network namespace.
class TestHubProcess : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_config;

    // `toolsFolder`, when given, comes first in the hub's PATH.
    void startHub(QProcess& hub, const QString& toolsFolder = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        if (!toolsFolder.isEmpty())
            environment.insert(QStringLiteral("PATH"),
                               toolsFolder + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        hub.setProcessEnvironment(environment);
        hub.setProcessChannelMode(QProcess::MergedChannels);
        hub.start(QStringLiteral(HUB));
    }

    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // The plain WebSocket server greets a new client on 2801 with the hub's version.
    static bool webSocketServes() {
        return HubProbe::webSocketGreeting().startsWith(QLatin1String(R"({"event":"hubVersion")"));
    }

    // Waits (bounded) until both ports serve; the time it took, or -1.
    static qint64 waitUntilBothPortsServe(const QElapsedTimer& since) {
        const bool serving =
            QTest::qWaitFor([] { return HubProbe::socketIoServes() && webSocketServes(); }, 40000);
        return serving ? since.elapsed() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        REQUIRE_NETWORK_ISOLATION();
        QVERIFY(m_config.isValid());
    }

    void takesOverFromAStaleHub_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("ends slowly after TERM") << "slow";
        QTest::newRow("ignores TERM") << "ignore";
        QTest::newRow("stopped") << "stopped";
        QTest::newRow("busy event loop") << "busy";
    }

    void takesOverFromAStaleHub() {
        QFETCH(QString, mode);
        QProcess stale;
        stale.start(QStringLiteral(STALE_HUB), {mode, QStringLiteral("2800"), QStringLiteral("2801")});
        QVERIFY(stale.waitForReadyRead(10000));
        QCOMPARE(stale.readLine().trimmed(), QByteArray("holding"));

        QProcess hub;
        QElapsedTimer clock;
        clock.start();
        startHub(hub);
        const qint64 servedAfter = waitUntilBothPortsServe(clock);
        const QString output = QString::fromUtf8(hub.readAll());
        stop(hub);
        const bool staleEnded = stale.state() == QProcess::NotRunning || stale.waitForFinished(10000);
        stop(stale);

        QVERIFY2(servedAfter >= 0, qPrintable(output));
        qInfo("%s: both ports served %lld ms after the hub started", qPrintable(mode), servedAfter);
        QVERIFY(staleEnded);
        QVERIFY2(output.contains(QStringLiteral("LogService: 1 processes at port 2800 has been killed")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("Cannot listen")), qPrintable(output));
        QCOMPARE(hub.exitStatus(), QProcess::NormalExit);
    }

    // The later hub ends the earlier one and serves; whichever order their steps take, someone serves.
    void twoHubsStartedTogether_data() {
        QTest::addColumn<int>("apartMs");
        for (const int apart : {0, 50, 150, 400})
            QTest::addRow("%d ms apart", apart) << apart;
    }

    void twoHubsStartedTogether() {
        QFETCH(int, apartMs);
        QProcess first;
        QProcess second;
        QElapsedTimer clock;
        clock.start();
        startHub(first);
        if (apartMs > 0)
            QTest::qWait(apartMs);
        startHub(second);
        const qint64 servedAfter = waitUntilBothPortsServe(clock);
        const QString output = QString::fromUtf8(first.readAll()) + QString::fromUtf8(second.readAll());
        const bool oneRuns = first.state() == QProcess::Running || second.state() == QProcess::Running;
        stop(first);
        stop(second);

        QVERIFY2(servedAfter >= 0, qPrintable(output));
        qInfo("%d ms apart: both ports served %lld ms after the first start", apartMs, servedAfter);
        QVERIFY(oneRuns);
    }

    // Told to stop while its start-up still waits for the look for stale hubs, the hub ends at once, cleanly,
    // with nothing left behind (the checked build reports any memory the waiting start-up would lose).
    void endsCleanlyWhileStarting() {
        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        const QString startedMark = tools.filePath(QStringLiteral("lsof-started"));
        QFile lsof(tools.filePath(QStringLiteral("lsof")));
        QVERIFY(lsof.open(QIODevice::WriteOnly));
        // Answers only once the hub has gone, and at the latest after 30 s.
        lsof.write(
            QStringLiteral("#!/bin/sh\ntouch '%1'\n"
                           "for i in $(seq 300); do kill -0 $PPID 2>/dev/null || exit 0; sleep 0.1; done\n")
                .arg(startedMark)
                .toUtf8());
        lsof.close();
        QVERIFY(lsof.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcess hub;
        startHub(hub, tools.path());
        const bool waiting = QTest::qWaitFor([&] { return QFile::exists(startedMark); }, 40000);
        hub.terminate();
        const bool ended = hub.waitForFinished(40000);
        const QString output = QString::fromUtf8(hub.readAll());
        stop(hub);

        QVERIFY2(waiting, qPrintable(output));
        QVERIFY2(ended, qPrintable(output));
        QCOMPARE(hub.exitStatus(), QProcess::NormalExit);
        QVERIFY2(hub.exitCode() == 0, qPrintable(output));
    }

    // A launcher that reads standard output has gone before the hub starts, and the hub inherits a low soft
    // descriptor limit: it keeps running, logging into the void, and raises the limit to the hard one.
    void startsWithoutAReaderAndALowLimit() {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        ::close(ends[0]);
        rlimit limits{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limits), 0);
        if (limits.rlim_max != RLIM_INFINITY && limits.rlim_max <= 256)
            QSKIP("the hard descriptor limit leaves no room to raise the soft one");

        QProcess hub;
        hub.setStandardOutputFile(QProcess::nullDevice());
        hub.setChildProcessModifier([writeEnd = ends[1]] {
            ::dup2(writeEnd, STDOUT_FILENO);
            rlimit low{};
            ::getrlimit(RLIMIT_NOFILE, &low);
            low.rlim_cur = 256;
            ::setrlimit(RLIMIT_NOFILE, &low);
        });
        QElapsedTimer clock;
        clock.start();
        startHub(hub);
        ::close(ends[1]);

        // Every client that joins writes a log line.
        const qint64 servedAfter = waitUntilBothPortsServe(clock);
        QVERIFY(webSocketServes());
        QFile limitsFile(QStringLiteral("/proc/%1/limits").arg(hub.processId()));
        const bool limitsRead = limitsFile.open(QIODevice::ReadOnly);
        const QString limitsText = QString::fromUtf8(limitsFile.readAll());
        const bool running = hub.state() == QProcess::Running;
        stop(hub);

        QVERIFY2(
            servedAfter >= 0,
            qPrintable(
                QStringLiteral("hub ended: status %1, code %2").arg(hub.exitStatus()).arg(hub.exitCode())));
        QVERIFY(running);
        QCOMPARE(hub.exitStatus(), QProcess::NormalExit);
        QVERIFY(limitsRead);
        static const QRegularExpression openFiles(QStringLiteral("Max open files\\s+(\\S+)\\s+(\\S+)"));
        const QRegularExpressionMatch match = openFiles.match(limitsText);
        QVERIFY2(match.hasMatch(), qPrintable(limitsText));
        QCOMPARE(match.captured(1), match.captured(2));
    }
};

QTEST_GUILESS_MAIN(TestHubProcess)
#include "tst_hub_process.moc"
