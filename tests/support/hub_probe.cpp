/*
 * Probes a hub on this machine as a client would: one function checks the Socket.IO polling answer
 * on port 2800, the other returns the first WebSocket text from port 2801, or an empty string
 * after five seconds.
 */
#include "hub_probe.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

namespace HubProbe {

bool socketIoServes() {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 2800);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET /socket.io/?EIO=3&transport=polling HTTP/1.1\r\nHost: hub\r\n\r\n");
    QByteArray response;
    // A dropped connection also ends the wait, so the content is checked again afterwards.
    const bool answered = QTest::qWaitFor(
        [&] {
            response += socket.readAll();
            return response.contains("\"pingTimeout\"") || socket.state() != QAbstractSocket::ConnectedState;
        },
        5000);
    return answered && response.startsWith("HTTP/1.1 200") && response.contains("0{\"sid\":");
}

QString webSocketGreeting() {
    QWebSocket socket;
    QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:2801/")));
    if (!received.wait(5000))
        return {};
    socket.close();
    return received.first().first().toString();
}

} // namespace HubProbe
