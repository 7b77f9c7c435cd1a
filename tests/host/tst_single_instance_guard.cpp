/*
 * Drives SingleInstanceGuard over real Unix socket files, with both ends of each exchange living
 * in one thread. A test case first puts something at the socket path, or leaves it empty, then
 * starts an asking guard and compares the outcome it gets. Waiting for that outcome runs the event
 * loop, and the same loop lets the listening end accept, read and answer. The listening end is
 * checked further through its signal count and the captured log, and most cases finish with
 * another ask to show that the name is still served.
 */
#include <log_capture.h>
#include <single_instance_guard.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SingleInstanceGuard::Outcome)

// The guard's exchange in one process: the asking side against a listening guard, against what else may
// sit at the name (a killed hub's socket file, a hung or foreign listener), and the listening side against
// peers that do not speak its line. Hung peers are cut short by a small injected time-out.
class TestSingleInstanceGuard : public QObject {
    Q_OBJECT

private:
    // For peers that never answer; where an answer is due, a generous time-out keeps a loaded machine from
    // turning it into a false "no answer".
    static constexpr std::chrono::milliseconds shortTimeout{200};
    static constexpr std::chrono::milliseconds answerTimeout{10000};
    // Where nothing can answer, the outcome must come without waiting: a wait for the time-out never ends.
    static constexpr std::chrono::milliseconds endless{std::chrono::hours(1)};

    // Replaced by init() before each test function and each data row; dropping the old folder also
    // deletes any socket file left in it, so no case sees the leftovers of another.
    std::unique_ptr<QTemporaryDir> m_dir;
    // An absolute path rather than a bare name: QLocalServer and QLocalSocket then use it
    // unchanged, so the file checks and the hand-made bind() below refer to the same file.
    QString m_name;

    // The guard made here only asks and is gone on return. QCoro::waitFor spins an event loop
    // until the coroutine ends; a wait that blocked the thread would also stall the listener that
    // has to answer.
    static SingleInstanceGuard::Outcome ask(const QString& name, const QString& version,
                                            std::chrono::milliseconds timeout = answerTimeout) {
        SingleInstanceGuard guard(name, version, timeout);
        return QCoro::waitFor(guard.askRunningInstance());
    }

    // A socket file with nobody listening, as a hub killed with SIGKILL leaves it.
    static bool makeStaleSocketFile(const QString& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        // The address was zeroed above, so the copied path is followed by a null byte.
        std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        // bind() creates the file and close() does not remove it. As listen() is never called, a
        // later connect finds the file but is refused.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound && QFileInfo(path).exists();
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_name = m_dir->filePath(QStringLiteral("hub.socket"));
    }

    void answersByVersion_data() {
        QTest::addColumn<QString>("runningVersion");
        QTest::addColumn<QString>("askingVersion");
        QTest::addColumn<SingleInstanceGuard::Outcome>("outcome");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("the same version") << "1.0.0"
                                          << "1.0.0" << SingleInstanceGuard::Outcome::AlreadyRunning << 1
                                          << "Another start of the hub asked to show the window";
        QTest::newRow("an upgrade while it runs")
            << "1.0.0"
            << "1.1.0" << SingleInstanceGuard::Outcome::OtherVersionRunning << 0
            << "A start of version 1.1.0 takes over from this hub";
        QTest::newRow("an older start") << "1.1.0"
                                        << "1.0.0" << SingleInstanceGuard::Outcome::OtherVersionRunning << 0
                                        << "A start of version 1.0.0 takes over from this hub";
    }

    void answersByVersion() {
        QFETCH(QString, runningVersion);
        QFETCH(QString, askingVersion);
        QFETCH(SingleInstanceGuard::Outcome, outcome);
        QFETCH(int, shown);
        QFETCH(QString, logLine);

        LogCapture log;
        SingleInstanceGuard running(m_name, runningVersion, answerTimeout);
        // The listener must be up before the first ask, which would otherwise find nobody at the
        // name.
        QVERIFY(running.listen());
        QSignalSpy showRequests(&running, &SingleInstanceGuard::showWindowRequested);

        QCOMPARE(ask(m_name, askingVersion), outcome);
        // Read without any further wait, so the signal has to be emitted by the time the asking
        // side has its outcome.
        QCOMPARE(showRequests.count(), shown);
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join(u'\n')));
        // It goes on answering.
        QCOMPARE(ask(m_name, runningVersion), SingleInstanceGuard::Outcome::AlreadyRunning);
        // This ask uses the running version, so it adds exactly one request: 1 becomes 2 in the
        // same-version row, and 0 becomes 1 in the rows where another version asked first.
        QCOMPARE(showRequests.count(), shown + 1);
    }

    void noneRunning() {
        QCOMPARE(ask(m_name, QStringLiteral("1.0.0"), endless), SingleInstanceGuard::Outcome::NoAnswer);
        // Asking must not create the socket file; only listen() may claim the name.
        QVERIFY(!QFileInfo::exists(m_name));
    }

    void staleSocketFileIsReplaced() {
        QVERIFY(makeStaleSocketFile(m_name));
        QCOMPARE(ask(m_name, QStringLiteral("1.0.0"), endless), SingleInstanceGuard::Outcome::NoAnswer);

        SingleInstanceGuard guard(m_name, QStringLiteral("1.0.0"), answerTimeout);
        // A plain bind to an existing path fails with "address in use", so listen() has to get the
        // dead file out of the way first.
        QVERIFY(guard.listen());
        QCOMPARE(ask(m_name, QStringLiteral("1.0.0")), SingleInstanceGuard::Outcome::AlreadyRunning);
        // Only the owner may reach it.
        QCOMPARE(QFileInfo(m_name).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void takesTheNameOfAHungHub() {
        // A listener that never answers, as a stopped hub: the asking side gives up, then takes the name.
        QLocalServer hung;
        QVERIFY(hung.listen(m_name));
        QCOMPARE(ask(m_name, QStringLiteral("1.0.0"), shortTimeout), SingleInstanceGuard::Outcome::NoAnswer);

        SingleInstanceGuard guard(m_name, QStringLiteral("1.0.0"), answerTimeout);
        // The hung server is still open at this point, so taking the name cannot depend on its
        // owner having closed it.
        QVERIFY(guard.listen());
        QCOMPARE(ask(m_name, QStringLiteral("1.0.0")), SingleInstanceGuard::Outcome::AlreadyRunning);
    }

    void foreignAnswersAreNoAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("closes at once") << QByteArray() << true;
        QTest::newRow("a line that is no version") << QByteArray("HTTP/1.1 400 Bad Request\r\n") << false;
        QTest::newRow("an empty line") << QByteArray("\n") << false;
        // The text equals the version being asked for, so the missing line end alone must keep it
        // from counting as an answer.
        QTest::newRow("a version without its line end") << QByteArray("1.0.0") << false;
        QTest::newRow("an endless line") << QByteArray(4096, 'x') << false;
    }

    void foreignAnswersAreNoAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closes);

        QLocalServer foreign;
        QVERIFY(foreign.listen(m_name));
        // Runs inside the event loop that ask() spins, and writes without reading the request. The
        // peer socket is a child of the server, which deletes it.
        connect(&foreign, &QLocalServer::newConnection, &foreign, [&] {
            QLocalSocket* peer = foreign.nextPendingConnection();
            peer->write(answer);
            if (closes)
                peer->disconnectFromServer();
        });
        // Rows that keep the connection open may end by rejection or by the 200 ms time-out;
        // either way the outcome must be the same.
        QCOMPARE(ask(m_name, QStringLiteral("1.0.0"), shortTimeout), SingleInstanceGuard::Outcome::NoAnswer);
    }

    void badRequestsAreClosed_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("silenceMs");
        const QString notUnderstood =
            QStringLiteral("Ignored a request on the single-instance socket that is not understood");
        // With 10 s of patience the guard has to close these connections because of what was sent;
        // running out of time would show as a missing log line.
        const int patient = int(answerTimeout.count());
        QTest::newRow("another word") << QByteArray("hello 1.0.0\n") << notUnderstood << patient;
        QTest::newRow("no version") << QByteArray("show \n") << notUnderstood << patient;
        QTest::newRow("a version with spaces")
            << QByteArray("show 1.0.0 and more\n") << notUnderstood << patient;
        QTest::newRow("control characters") << QByteArray("show 1.0\x01\n") << notUnderstood << patient;
        // No line end ever comes, so the length alone has to trigger the close.
        QTest::newRow("an endless line")
            << QByteArray(4096, 's')
            << QStringLiteral("Ignored an over-long request on the single-instance socket") << patient;
        QTest::newRow("nothing at all")
            << QByteArray()
            << QStringLiteral("Closed a connection to the single-instance socket that sent no request")
            << int(shortTimeout.count());
    }

    void badRequestsAreClosed() {
        QFETCH(QByteArray, request);
        QFETCH(QString, logLine);
        QFETCH(int, silenceMs);

        LogCapture log;
        SingleInstanceGuard running(m_name, QStringLiteral("1.0.0"), std::chrono::milliseconds(silenceMs));
        QVERIFY(running.listen());
        QSignalSpy showRequests(&running, &SingleInstanceGuard::showWindowRequested);

        QLocalSocket peer;
        peer.connectToServer(m_name);
        // Succeeds before the guard has accepted, since the kernel completes the connection from
        // the listen queue.
        QVERIFY(peer.waitForConnected(5000));
        peer.write(request);
        // Polling runs the event loop in which the guard reads and closes. The 15 s limit lies
        // above the longest patience of 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 15000);
        // A rejected peer is given no reply, just the close.
        QVERIFY(peer.readAll().isEmpty());
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join(u'\n')));
        QCOMPARE(showRequests.count(), 0);

        QCOMPARE(ask(m_name, QStringLiteral("1.0.0")), SingleInstanceGuard::Outcome::AlreadyRunning);
        // Still counting from the start, so the single request comes from the valid ask and none
        // from the bad peer.
        QCOMPARE(showRequests.count(), 1);
    }

    void unusableNameIsReported() {
        LogCapture log;
        const QString name = m_dir->filePath(QStringLiteral("missing-folder/hub.socket"));
        SingleInstanceGuard guard(name, QStringLiteral("1.0.0"), shortTimeout);
        QVERIFY(!guard.listen());
        // One failed listen() must give one line, not one per attempt or step.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(
            log.lines().first().startsWith(QStringLiteral("LogService: Another start of the hub cannot reach "
                                                          "this one: ")),
            qPrintable(log.lines().first()));
        // The name closes the line in brackets; the text between it and the fixed beginning is
        // left unchecked.
        QVERIFY(log.lines().first().endsWith(u'(' + name + u')'));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceGuard)
#include "tst_single_instance_guard.moc"
