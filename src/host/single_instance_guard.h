#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// One hub per user. A starting hub asks the running one, over a local socket named per user, to show its
// window; a running hub of the same version does so, and the new one ends. A running hub of another version
// (an upgrade while it ran), a hung one, or none at all lets the new one start, and port reclamation ends
// whatever still holds the ports.
//
// The exchange is one line each way: the new hub sends "show <its version>", the running one answers
// "<its version>" and shows its window only when the versions are the same.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        NoAnswer,       // none running, a hung one, or something at the name that does not speak our line
        AlreadyRunning, // a hub of the same version runs and shows its window
        OtherVersionRunning, // a hub of another version runs: this one takes over
    };
    Q_ENUM(Outcome)

    static constexpr std::chrono::milliseconds defaultTimeout{1000};

    // `timeout` bounds the whole exchange of an asking hub, and how long a running hub waits for a
    // connected peer's request.
    SingleInstanceGuard(QString serverName, QString version,
                        std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // The current user's name: a socket in $XDG_RUNTIME_DIR (private to the user), or in the temporary
    // folder with the user id in its name.
    static QString serverNameForUser();

    QCoro::Task<Outcome> askRunningInstance();

    // Answers other starts from now on. A socket file already at the name belongs to a hub that did not
    // answer in time, to an older version about to be replaced, or to none (left by a killed hub): it is
    // removed. False, with a log line, when the name cannot be taken; the hub then runs without the guard.
    bool listen();

    const QString& serverName() const { return m_serverName; }

Q_SIGNALS:
    void showWindowRequested();

private:
    void _onNewConnection();
    void _readRequest(QLocalSocket* peer);

    QString m_serverName;
    QString m_version;
    std::chrono::milliseconds m_timeout;
    QLocalServer* m_server = nullptr;
};
