/*
 * Runs a producer coroutine once and reports its outcome through signals. Results pass through
 * add(), while run() awaits the producer, keeps a failure until the producer has ended, and checks
 * the stream before each closing signal, since it may be cancelled or gone by then.
 */
#include "network_address_stream.h"

#include <core/app_error.h>

NetworkAddressStream::NetworkAddressStream(Producer producer, QObject* parent)
    : QObject(parent), m_producer(std::move(producer)) {}

void NetworkAddressStream::start() {
    if (m_started)
        return;
    m_started = true;
    // run() is static and takes its own copy of the producer, so deleting the stream leaves the
    // coroutine's data valid.
    run(QPointer<NetworkAddressStream>(this), m_producer); // runs on by itself
}

void NetworkAddressStream::cancel() {
    m_cancelled = true;
}

void NetworkAddressStream::add(const NetworkAddress& result) {
    if (!m_cancelled)
        Q_EMIT address(result);
}

QCoro::Task<void> NetworkAddressStream::run(QPointer<NetworkAddressStream> stream, Producer producer) {
    std::optional<QString> failure;
    try {
        co_await producer(stream);
    } catch (const std::exception& e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("Unknown failure while probing");
    }
    if (!stream || stream->m_cancelled)
        co_return;
    if (failure)
        Q_EMIT stream->error(*failure);
    // A listener of `error` may have cancelled or deleted the stream.
    if (!stream || stream->m_cancelled)
        co_return;
    stream->m_done = true;
    Q_EMIT stream->done();
}
