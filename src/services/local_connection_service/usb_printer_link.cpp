#include "usb_printer_link.h"

#include "usb_printer_error.h"

#include <platform/usb_printer_directory.h>

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>

namespace {

using WriteStatus = UsbPrinterChannel::WriteStatus;
using ReadStatus = UsbPrinterChannel::ReadStatus;

// Waits until the channel tells that it has become writable (`writable`), readable (`readable`) or hung
// up, or until the time is up; the caller looks at the channel again either way.
QCoro::Task<void> waitFor(UsbPrinterChannel& channel, bool writable, bool readable,
                          std::chrono::milliseconds timeout) {
    QTimer wake;
    wake.setSingleShot(true);
    const QMetaObject::Connection told =
        QObject::connect(&channel, &UsbPrinterChannel::readinessChanged, &wake, [&wake] { wake.start(0); });
    channel.watch(writable, readable);
    wake.start(std::max(timeout, std::chrono::milliseconds(0)));
    co_await wake;
    QObject::disconnect(told);
    channel.watch(false, false);
}

// How often a node that woke without taking bytes is tried again.
constexpr std::chrono::milliseconds retryInterval{50};
// Empty packets read in a row before the printer is taken to have nothing more now: a bound, not a count
// any printer needs.
constexpr int emptyReadsInARow = 64;

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

} // namespace

std::shared_ptr<UsbPrinterLink> UsbPrinterLink::open(UsbPrinterDirectory& directory, UsbPrinterPort& port,
                                                     const QString& deviceName) {
    UsbPrinterError::Details failure;
    failure.deviceName = deviceName;
    // Resolved at every attempt: the node changes when the printer is plugged in again.
    const std::optional<UsbPrinterDevice> device = directory.find(deviceName);
    if (!device || device->devicePath.isEmpty()) {
        failure.kind = UsbPrinterError::Kind::notPresent;
        throw UsbPrinterError(failure);
    }
    UsbPrinterPort::Opened opened = port.open(device->devicePath);
    if (!opened.channel) {
        failure.kind = UsbPrinterError::openFailure(opened.failure);
        failure.devicePath = device->devicePath;
        failure.reason = opened.reason;
        throw UsbPrinterError(failure);
    }
    return std::make_shared<UsbPrinterLink>(deviceName, device->devicePath, std::move(opened.channel));
}

UsbPrinterLink::UsbPrinterLink(QString deviceName, QString devicePath,
                               std::unique_ptr<UsbPrinterChannel> channel)
    : m_deviceName(std::move(deviceName)), m_devicePath(std::move(devicePath)),
      m_channel(std::move(channel)) {}

UsbPrinterLink::~UsbPrinterLink() {
    close();
}

void UsbPrinterLink::close() {
    if (m_channel)
        m_channel->close();
}

QCoro::Task<void> UsbPrinterLink::write(QByteArray data, std::chrono::milliseconds stallBound) {
    qint64 written = 0;
    auto failure = [&](UsbPrinterError::Kind kind, const QString& reason = QString()) {
        UsbPrinterError::Details details;
        details.kind = kind;
        details.deviceName = m_deviceName;
        details.devicePath = m_devicePath;
        details.reason = reason;
        details.bytesWritten = written;
        details.bytesTotal = data.size();
        details.stallBound = stallBound;
        return UsbPrinterError(details);
    };
    auto check = [&](const UsbPrinterChannel::WriteResult& result) {
        switch (result.status) {
        case WriteStatus::gone:
            throw failure(UsbPrinterError::Kind::gone, result.reason);
        case WriteStatus::transferFailed:
            throw failure(UsbPrinterError::Kind::transferFailed, result.reason);
        case WriteStatus::failed:
            throw failure(UsbPrinterError::Kind::failed, result.reason);
        case WriteStatus::accepted:
        case WriteStatus::wouldBlock:
            break;
        }
    };
    // The bound runs from the last byte taken, not from the start: a long job on a slow printer is fine.
    QDeadlineTimer progress(stallBound);
    // Some drivers call a node writable while its printer is out of paper, yet take nothing: after a
    // wake-up that brought no progress, the node is tried again now and then instead.
    bool trustWakeUps = true;
    while (written < data.size()) {
        if (!isOpen())
            throw failure(UsbPrinterError::Kind::failed);
        const UsbPrinterChannel::WriteResult result = m_channel->write(QByteArrayView(data).sliced(written));
        check(result);
        if (result.status == WriteStatus::accepted) {
            written += result.accepted;
            progress.setRemainingTime(stallBound);
            trustWakeUps = true;
            continue;
        }
        if (m_channel->readiness().hungUp)
            throw failure(UsbPrinterError::Kind::gone);
        if (progress.hasExpired())
            throw failure(UsbPrinterError::Kind::stalled);
        if (trustWakeUps) {
            co_await waitFor(*m_channel, true, false, remaining(progress));
            trustWakeUps = false;
        } else {
            co_await QCoro::sleepFor(std::min(remaining(progress), retryInterval));
        }
    }
    // The driver hands the last bytes to the printer after write() has returned, and closing would cancel
    // them: the channel is writable again once they have gone. A printer pulled out meanwhile is writable
    // and hung up at once, so hung up is looked at first.
    while (true) {
        if (!isOpen())
            throw failure(UsbPrinterError::Kind::gone);
        const UsbPrinterChannel::Readiness state = m_channel->readiness();
        if (state.hungUp)
            throw failure(UsbPrinterError::Kind::gone);
        if (state.writable)
            break;
        if (progress.hasExpired())
            throw failure(UsbPrinterError::Kind::stalled);
        co_await waitFor(*m_channel, true, false, std::min(remaining(progress), retryInterval));
    }
}

bool UsbPrinterLink::_dropStale() {
    int emptyReads = 0;
    while (isReadable()) {
        const UsbPrinterChannel::ReadResult result = m_channel->read();
        if (result.status == ReadStatus::ok) {
            // An empty packet is nothing, not the end: what follows it is stale as well.
            if (result.bytes.isEmpty() && ++emptyReads >= emptyReadsInARow)
                return true;
            continue;
        }
        return result.status == ReadStatus::wouldBlock;
    }
    return false;
}

QCoro::Task<bool> UsbPrinterLink::_send(QByteArray request, std::chrono::milliseconds wait) {
    const QDeadlineTimer deadline(wait);
    qsizetype sent = 0;
    while (sent < request.size() && isOpen()) {
        const UsbPrinterChannel::WriteResult result = m_channel->write(QByteArrayView(request).sliced(sent));
        if (result.status == WriteStatus::accepted) {
            sent += result.accepted;
            continue;
        }
        if (result.status != WriteStatus::wouldBlock || deadline.hasExpired() ||
            m_channel->readiness().hungUp)
            co_return false;
        co_await waitFor(*m_channel, true, false, remaining(deadline));
    }
    co_return sent == request.size();
}

QCoro::Task<QByteArray> UsbPrinterLink::_answer(qsizetype length, std::chrono::milliseconds wait) {
    const QDeadlineTimer deadline(wait);
    QByteArray answer;
    int emptyReads = 0;
    while (isReadable() && answer.size() < length) {
        const UsbPrinterChannel::ReadResult result = m_channel->read();
        if (result.status == ReadStatus::ok && !result.bytes.isEmpty()) {
            answer += result.bytes;
            continue;
        }
        // An empty packet is not the end of the answers: the printer may still send its byte.
        if ((result.status != ReadStatus::ok && result.status != ReadStatus::wouldBlock) ||
            m_channel->readiness().hungUp || deadline.hasExpired())
            break;
        if (result.status == ReadStatus::wouldBlock)
            co_await waitFor(*m_channel, false, true, remaining(deadline));
        else if (++emptyReads % emptyReadsInARow == 0)
            co_await QCoro::sleepFor(std::min(remaining(deadline), retryInterval));
    }
    co_return answer;
}

QCoro::Task<QByteArray> UsbPrinterLink::query(QByteArray requests, qsizetype answerLength,
                                              std::chrono::milliseconds wait) {
    QByteArray answers;
    if (!isReadable() || requests.isEmpty())
        co_return answers;
    // Asked together, the answers of a USB printer come back in packets that the driver may cut or drop
    // between reads: one at a time, each answer is known for the request it answers.
    const qsizetype count = answerLength > 0 && requests.size() % answerLength == 0 ? answerLength : 1;
    const qsizetype requestLength = requests.size() / count;
    const qsizetype answerPerRequest = std::max<qsizetype>(1, answerLength / count);
    for (qsizetype at = 0; at < requests.size(); at += requestLength) {
        // Whatever came earlier answers no request of this one.
        if (!_dropStale())
            break;
        QCoro::Task<bool> sending = _send(requests.mid(at, requestLength), wait);
        if (!co_await std::move(sending))
            break;
        QCoro::Task<QByteArray> reading = _answer(answerPerRequest, wait);
        const QByteArray answer = co_await std::move(reading);
        answers += answer;
        if (answer.isEmpty())
            break;
    }
    co_return answers;
}

std::optional<UsbPortStatus> UsbPrinterLink::portStatus() {
    if (!isOpen())
        return std::nullopt;
    return m_channel->portStatus();
}
