// For each address given: connect to port 9100 (sending "probe <address>" when it answers), then
// print "<address> <MAC>" as SystemProcessRepository::getMacAddress finds it, or "<address> error: ...".
#include <core/app_error.h>
#include <services/system_commands/system_process_repository.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTextStream>

namespace {

// A failure comes back as text that starts with "error: ", so main can tell it from a MAC address
// and go on with the next address. The parameter is taken by value because the coroutine needs its
// own copy while it is suspended.
QCoro::Task<QString> lookUp(QString ip) {
    try {
        co_return co_await SystemProcessRepository::getMacAddress(ip);
    } catch (const std::exception& e) {
        co_return QStringLiteral("error: ") + errorText(e);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    int status = 0;
    for (const QString& ip : QCoreApplication::arguments().mid(1)) {
        QTcpSocket socket;
        socket.connectToHost(ip, 9100);
        if (socket.waitForConnected(1000)) {
            socket.write(QStringLiteral("probe %1\n").arg(ip).toUtf8());
            socket.waitForBytesWritten(1000);
            socket.disconnectFromHost();
            // disconnectFromHost can close the socket at once when nothing is left to write, and
            // Qt does not allow waitForDisconnected on an unconnected socket.
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
        }
        const QString mac = QCoro::waitFor(lookUp(ip));
        // One failed lookup is enough for exit status 1; later successes do not reset it.
        if (mac.startsWith(QStringLiteral("error: ")))
            status = 1;
        out << ip << ' ' << mac << Qt::endl;
    }
    return status;
}
