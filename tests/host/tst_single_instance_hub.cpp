#include <hub_probe.h>
#include <network_isolation.h>

#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <csignal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString alreadyRunningLine = QStringLiteral("Tesmor Printers is already running: its window is shown.");
const QString startedLine = QStringLiteral("STEP 7: Async initialization sequence complete.");

// A started program whose output lines are collected as they arrive. Killed when it goes out of scope.
class Program {
public:
    Program(const QString& path, const QStringList& arguments, const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, arguments);
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }

    const QStringList& lines() {
        m_pending += m_process.readAll();
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(newline)));
            m_pending.remove(0, newline + 1);
        }
        return m_lines;
    }

    bool hasLine(const QString& line) { return lines().contains(line); }

    // Waits (bounded) for `line`; false when the program ended or the time ran out first.
    bool waitForLine(const QString& line) {
        return QTest::qWaitFor([&] { return hasLine(line) || m_process.state() == QProcess::NotRunning; },
                               30000) &&
               hasLine(line);
    }

    bool waitForEnd() {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(30000);
    }

    QString output() { return lines().join(u'\n'); }

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// The plain WebSocket server's greeting on 2801 reaches a new client.
bool webSocketServes(const QString& version) {
    return HubProbe::webSocketGreeting() ==
           QStringLiteral(R"({"event":"hubVersion","data":"%1"})").arg(version);
}

} // namespace

// Real hubs of one user started one after another, each in its own runtime folder, in a private network
// namespace: a second start of the same version shows the first and ends while a client of the first
// stays connected; a stopped first hub, another version, or a socket file left by a killed hub let the
// new one start and take the name over.
class TestSingleInstanceHub : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_environment;

    QString socketPath() const { return m_dir->filePath(QStringLiteral("runtime/tesmor-printers.socket")); }

    std::unique_ptr<Program> startHub() {
        return std::make_unique<Program>(QStringLiteral(HUB_PROGRAM), QStringList(), m_environment);
    }

    // A further start finds the hub that runs now and ends with its one console line.
    void verifyFurtherStartIsTurnedAway() {
        auto further = startHub();
        QVERIFY(further->waitForEnd());
        QCOMPARE(further->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(further->process().exitCode(), 0);
        QCOMPARE(further->lines(), QStringList{alreadyRunningLine});
    }

private Q_SLOTS:
    void initTestCase() { REQUIRE_NETWORK_ISOLATION(); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("runtime")));
        QVERIFY(QFile::setPermissions(m_dir->filePath(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->filePath(QStringLiteral("runtime")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void sameVersionShowsTheRunningHub() {
        auto first = startHub();
        QVERIFY2(first->waitForLine(startedLine), qPrintable(first->output()));
        QVERIFY(first->waitForLine(QStringLiteral("LogService: WebSocket server listening on port 2801")));

        QWebSocket client;
        QSignalSpy received(&client, &QWebSocket::textMessageReceived);
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:2801/")));
        QVERIFY(received.wait(5000));

        auto second = startHub();
        QVERIFY(second->waitForEnd());
        QCOMPARE(second->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process().exitCode(), 0);
        QCOMPARE(second->lines(), QStringList{alreadyRunningLine});

        QVERIFY2(first->waitForLine(
                     QStringLiteral("LogService: Another start of the hub asked to show the window")),
                 qPrintable(first->output()));
        QCOMPARE(first->process().state(), QProcess::Running);

        // The first hub's client never noticed, and the first hub still answers it and new clients.
        client.sendTextMessage(QStringLiteral(R"({"event":"orderPrintersRequest","data":null})"));
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 2, 5000);
        QVERIFY(received.last().first().toString().contains(QStringLiteral("orderPrintersResponse")));
        QCOMPARE(disconnected.count(), 0);
        QVERIFY(HubProbe::socketIoServes());
        QVERIFY(webSocketServes(QStringLiteral(HUB_VERSION)));
    }

    void stoppedHubIsReplaced() {
        auto first = startHub();
        QVERIFY2(first->waitForLine(startedLine), qPrintable(first->output()));
        QCOMPARE(::kill(pid_t(first->pid()), SIGSTOP), 0);

        // No answer within the guard's time-out: start-up goes on, port reclamation included.
        auto second = startHub();
        QVERIFY2(second->waitForLine(startedLine), qPrintable(second->output()));
        QVERIFY2(second->hasLine(QStringLiteral("LogService: 1 processes at port 2800 has been killed")),
                 qPrintable(second->output()));
        QVERIFY(!second->hasLine(alreadyRunningLine));

        // The new hub holds the name now.
        verifyFurtherStartIsTurnedAway();
    }

    void otherVersionTakesOver() {
        Program older(QStringLiteral(INSTANCE_PEER), {QStringLiteral("0.9.0")}, m_environment);
        QVERIFY2(older.waitForLine(QStringLiteral("ready")), qPrintable(older.output()));

        auto hub = startHub();
        QVERIFY2(hub->waitForLine(startedLine), qPrintable(hub->output()));
        QVERIFY(!hub->hasLine(alreadyRunningLine));
        QVERIFY2(hub->hasLine(QStringLiteral("LogService: 1 processes at port 2800 has been killed")),
                 qPrintable(hub->output()));

        // Told of the takeover, then ended by port reclamation.
        QVERIFY(older.waitForEnd());
        QCOMPARE(older.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(older.process().exitCode(), SIGTERM);
        QVERIFY2(older.hasLine(QStringLiteral("LogService: A start of version %1 takes over from this hub")
                                   .arg(QStringLiteral(HUB_VERSION))),
                 qPrintable(older.output()));

        verifyFurtherStartIsTurnedAway();
    }

    void staleSocketFileDoesNotBlock() {
        // A hub killed with SIGKILL leaves its socket file with nobody listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath().toLocal8Bit();
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(socketPath()));

        auto hub = startHub();
        QVERIFY2(hub->waitForLine(startedLine), qPrintable(hub->output()));
        QVERIFY(!hub->hasLine(alreadyRunningLine));
        verifyFurtherStartIsTurnedAway();
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceHub)
#include "tst_single_instance_hub.moc"
