// A stand-in for a running hub of another version: answers at the current user's single-instance name with
// the version given, and holds the hub's ports 2800 and 2801 under the hub's process name, so that port
// reclamation ends it. Prints "ready" once both are in place. Ends by itself after 60 seconds.
#include <single_instance_guard.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    ::prctl(PR_SET_NAME, "Tesmor Printers", 0, 0, 0);
    ::alarm(60);
    QCoreApplication application(argc, argv);

    SingleInstanceGuard guard(SingleInstanceGuard::serverNameForUser(), QString::fromLocal8Bit(argv[1]));
    QTcpServer socketIo;
    QTcpServer webSocket;
    if (!guard.listen() || !socketIo.listen(QHostAddress::AnyIPv4, 2800) ||
        !webSocket.listen(QHostAddress::AnyIPv4, 2801))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
