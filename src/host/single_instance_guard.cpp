/*
 * Lets a starting hub find a running one over a local socket. askRunningInstance() is the asking
 * side and has to come before listen(), which removes a socket file in its way and would cut off a
 * hub that still answers. On the answering side each connection gets a read handler and a silence
 * timer that end with the peer, and _readRequest() settles it with one answer or an abort. Both
 * sides apply the same line limit and version check.
 */
#include "single_instance_guard.h"

#include <services/log_service.h>

#include <QCoroLocalSocket>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

namespace {

const QByteArray showRequest = QByteArrayLiteral("show ");
// A line longer than this is not ours: a version is short.
constexpr qint64 maxLineLength = 128;

// Keeps text from a peer that is compared or logged to 1 to 64 plain characters: "1.4.2~rc1"
// passes, an empty text or one with a space does not.
bool isVersionText(const QString& text) {
    static const QRegularExpression version(QStringLiteral("^[0-9A-Za-z.+~:_-]{1,64}$"));
    return version.match(text).hasMatch();
}

// Each wait gets what is left of one deadline, so that all of them together stay within the
// timeout: 300 ms spent on connecting out of 1000 leave 700 for the answer. The clamp keeps out
// negative values, which Qt's waits take as no limit.
std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString serverName, QString version,
                                         std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName)), m_version(std::move(version)),
      m_timeout(timeout) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

// Both hubs must arrive at the same name, so they have to see the same XDG_RUNTIME_DIR: one
// started without it looks in the temporary folder instead.
QString SingleInstanceGuard::serverNameForUser() {
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return runtimeDir + QStringLiteral("/tesmor-printers.socket");
    return QDir::tempPath() + QStringLiteral("/tesmor-printers-%1.socket").arg(::getuid());
}

QCoro::Task<SingleInstanceGuard::Outcome> SingleInstanceGuard::askRunningInstance() {
    const QDeadlineTimer deadline(m_timeout);
    QLocalSocket socket;
    // No socket file, or one that nobody listens on (a killed hub's), refuses at once: start-up does not
    // wait.
    socket.connectToServer(m_serverName);
    if (socket.state() == QLocalSocket::ConnectingState)
        co_await qCoro(socket).waitForConnected(remaining(deadline));
    if (socket.state() != QLocalSocket::ConnectedState)
        co_return Outcome::NoAnswer;
    socket.write(showRequest + m_version.toUtf8() + '\n');

    // A hung hub still accepts the connection (the system queues it) but never answers.
    while (!socket.canReadLine() && socket.bytesAvailable() <= maxLineLength && !deadline.hasExpired() &&
           socket.state() == QLocalSocket::ConnectedState) {
        // May wake with only a part of the line, so the loop checks everything afresh after each
        // wait.
        co_await qCoro(socket).waitForReadyRead(remaining(deadline));
    }
    // A whole line counts even if the peer has closed or the deadline has passed since; whatever
    // else ended the loop is no answer.
    if (!socket.canReadLine())
        co_return Outcome::NoAnswer;
    const QString runningVersion = QString::fromUtf8(socket.readLine(maxLineLength + 1).trimmed());
    socket.abort();
    if (!isVersionText(runningVersion))
        co_return Outcome::NoAnswer;
    co_return runningVersion == m_version ? Outcome::AlreadyRunning : Outcome::OtherVersionRunning;
}

bool SingleInstanceGuard::listen() {
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server->listen(m_serverName);
    // Qt replaces an existing file when it sets the socket's access rights; without that, it refuses.
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(m_serverName);
        listening = server->listen(m_serverName);
    }
    if (!listening) {
        LogService::log(QStringLiteral("Another start of the hub cannot reach this one: %1 (%2)")
                            .arg(server->errorString(), m_serverName));
        // Deleted here rather than left to the parent, and m_server stays null: it is set only to
        // a server that listens.
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceGuard::_onNewConnection);
    m_server = server;
    return true;
}

void SingleInstanceGuard::_onNewConnection() {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        // The server owns its peers, so without this each finished connection would stay in memory
        // until the server goes.
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { _readRequest(peer); });
        // A peer that says nothing is not left open.
        auto* silence = new QTimer(peer);
        silence->setSingleShot(true);
        connect(silence, &QTimer::timeout, peer, [peer] {
            LogService::log(
                QStringLiteral("Closed a connection to the single-instance socket that sent no request"));
            peer->abort();
        });
        silence->start(m_timeout);
        // The request may have arrived before readyRead was connected, and no signal would then
        // tell of it.
        _readRequest(peer);
    }
}

void SingleInstanceGuard::_readRequest(QLocalSocket* peer) {
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > maxLineLength) {
            LogService::log(QStringLiteral("Ignored an over-long request on the single-instance socket"));
            peer->abort();
        }
        return;
    }
    const QByteArray line = peer->readLine(maxLineLength + 1).trimmed();
    // One request per connection; anything after it is not read.
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    // Otherwise it could abort a peer whose answer is still being written, and log a request that
    // did come as missing.
    if (auto* silence = peer->findChild<QTimer*>())
        silence->stop();
    // "show 1.4" leaves "1.4". A line shorter than the prefix leaves an empty text, and the test
    // below refuses it.
    const QString version = QString::fromUtf8(line.mid(showRequest.size()));
    if (!line.startsWith(showRequest) || !isVersionText(version)) {
        LogService::log(
            QStringLiteral("Ignored a request on the single-instance socket that is not understood"));
        peer->abort();
        return;
    }
    peer->write(m_version.toUtf8() + '\n');
    // Closes once the answer is written.
    peer->disconnectFromServer();
    if (version == m_version) {
        LogService::log(QStringLiteral("Another start of the hub asked to show the window"));
        Q_EMIT showWindowRequested();
    } else {
        LogService::log(QStringLiteral("A start of version %1 takes over from this hub").arg(version));
    }
}
