/*
 * Resolves a host without blocking the calling thread: a literal address is returned at once,
 * while a name is looked up on a separate thread as the coroutine waits on one timer, fired by the
 * thread's end or by the deadline.
 */
#include "host_name_resolver.h"

#include <QCoroTimer>
#include <QHostInfo>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

QCoro::Task<QHostAddress> HostNameResolver::resolve(QString host, QDeadlineTimer deadline) {
    const QHostAddress literal(host);
    if (!literal.isNull())
        co_return literal;

    // The blocking lookup on a thread of its own, which ends (and is deleted) by itself also when the
    // caller has stopped waiting for it.
    auto result = std::make_shared<QHostInfo>();
    // Captures its own copies, so a lookup that outlasts the deadline never touches the finished
    // coroutine's locals.
    QThread* lookup = QThread::create([result, host] { *result = QHostInfo::fromName(host); });
    QObject::connect(lookup, &QThread::finished, lookup, &QObject::deleteLater);
    bool finished = false;
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(lookup, &QThread::finished, &wake, [&finished, &wake] {
        finished = true;
        wake.start(0);
    });
    wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
    lookup->start();
    co_await wake;
    // The flag is tested first, because after a timeout the thread may still be writing the
    // result.
    if (!finished || result->error() != QHostInfo::NoError)
        co_return QHostAddress();
    const QList<QHostAddress> addresses = result->addresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            co_return address;
    }
    co_return addresses.isEmpty() ? QHostAddress() : addresses.constFirst();
}
