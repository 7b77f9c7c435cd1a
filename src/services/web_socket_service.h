#pragma once

#include "web_socket_event.h"

#include <models/change_notifier.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

class LocalPrinter;
class PrintingJob;

// The client link: Socket.IO on 2800 and plain WebSocket on 2801, the same events on both.
// The operations other services call are virtual so tests can register a double in the registry.
class WebSocketService : public ChangeNotifier {
    Q_OBJECT
public:
    explicit WebSocketService(const QString& version, QObject* parent = nullptr);
    ~WebSocketService() override;

    // Creates (once), reclaims ports 2800 and 2801 and starts both servers without waiting for them.
    static QCoro::Task<WebSocketService*> getInstance();

    // `jsonData` is compact JSON text; none sends the event without payload.
    virtual void emit(WebSocketEvent event, const std::optional<QByteArray>& jsonData = std::nullopt);
    virtual void sendPrintersToClient();
    virtual void notifyFailedPrintingJob(const LocalPrinter& printer, const PrintingJob& job);

    bool isClientConnected() const { return m_isClientConnected; }
    const QString& hubVersion() const { return _hubVersion; }

protected:
    void _setConnected(bool value);

private:
    QString _hubVersion;
    bool m_isClientConnected = false;
};
