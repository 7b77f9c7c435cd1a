#pragma once

#include "network_address.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

// A single-use stream of probe results, produced by a coroutine once start() is called. It emits
// `address` per result, then `done`; a failure emits `error` and then `done`. After cancel() the
// producer stops at its next check and nothing more is emitted.
class NetworkAddressStream : public QObject {
    Q_OBJECT
public:
    // The producer gets a guarded pointer: the stream may be deleted while the producer waits.
    using Producer = std::function<QCoro::Task<void>(QPointer<NetworkAddressStream> stream)>;

    explicit NetworkAddressStream(Producer producer, QObject* parent = nullptr);

    // Starts producing; later calls do nothing.
    void start();
    void cancel();

    bool isCancelled() const { return m_cancelled; }
    bool isDone() const { return m_done; }

    // For producers: emits `result` unless the stream was cancelled.
    void add(const NetworkAddress& result);

Q_SIGNALS:
    void address(const NetworkAddress& result);
    void error(const QString& text);
    void done();

private:
    static QCoro::Task<void> run(QPointer<NetworkAddressStream> stream, Producer producer);

    Producer m_producer;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_done = false;
};
