/*
 * Imitates a printer's device node in memory: a port opens channels by device path, each bound to
 * a printer object that the test steers. A write hands the printer one transfer, which stays
 * pending until it is completed, failed or cancelled, and answers queue up as packets for read.
 * Changes of the printer emit stateChanged, on which the channel checks what watch asked for and
 * emits readinessChanged. A generation number, raised at each attach, keeps a channel from before
 * a replug gone although the printer is present again.
 */
#include "usblp_double.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The driver's largest transfer.
constexpr qsizetype transferSize = 8192;
const QByteArray statusRequestStart("\x10\x04", 2);

} // namespace

class UsblpDoubleChannel : public UsbPrinterChannel {
public:
    explicit UsblpDoubleChannel(UsblpDoublePrinter& printer)
        : m_printer(&printer), m_generation(printer.m_generation), m_canRead(printer.bidirectional) {
        ++printer.m_openChannels;
        connect(&printer, &UsblpDoublePrinter::stateChanged, this, &UsblpDoubleChannel::_check);
    }
    ~UsblpDoubleChannel() override { close(); }

    bool canRead() const override { return m_canRead; }

    WriteResult write(QByteArrayView bytes) override {
        if (!m_open)
            return WriteResult{WriteStatus::failed, 0, QStringLiteral("Bad file descriptor")};
        if (!_alive())
            return WriteResult{WriteStatus::gone, 0, QStringLiteral("No such device")};
        if (m_printer->m_pending)
            return WriteResult{WriteStatus::wouldBlock, 0, QString()};
        if (m_printer->m_failed)
            return WriteResult{WriteStatus::transferFailed, 0, QStringLiteral("Input/output error")};
        // Takes at most one transfer: of 10000 bytes 8192 are accepted, and the caller has to send
        // the other 1808 once the channel is writable again.
        return WriteResult{WriteStatus::accepted, m_printer->_submit(bytes).size(), QString()};
    }

    ReadResult read() override {
        if (!m_open || !m_canRead)
            return ReadResult{ReadStatus::failed, {}};
        if (!_alive())
            return ReadResult{ReadStatus::gone, {}};
        if (m_printer->m_packets.isEmpty())
            return ReadResult{ReadStatus::wouldBlock, {}};
        // One packet per read. An empty packet gives ok with no bytes, which differs from
        // wouldBlock, where no packet is waiting.
        return ReadResult{ReadStatus::ok, m_printer->m_packets.takeFirst()};
    }

    Readiness readiness() override {
        // A closed channel or a gone printer counts as hung up, which makes _check notify
        // whichever side was being watched.
        if (!m_open || !_alive())
            return Readiness{.writable = m_open, .readable = false, .hungUp = true};
        return Readiness{.writable = !m_printer->m_pending,
                         .readable = m_canRead && !m_printer->m_packets.isEmpty(),
                         .hungUp = false};
    }

    void watch(bool writable, bool readable) override {
        m_watchWritable = writable;
        m_watchReadable = readable;
        // A state that is ready already brings no stateChanged, so a check is posted. It runs from
        // the event loop, not inside watch, and lapses if the channel is destroyed first.
        if (writable || readable)
            QTimer::singleShot(0, this, &UsblpDoubleChannel::_check);
    }

    std::optional<UsbPortStatus> portStatus() override {
        if (!m_open || !_alive())
            return std::nullopt;
        return m_printer->portStatus;
    }

    void close() override {
        if (!m_open)
            return;
        m_open = false;
        // A channel from before a replug must leave the new attachment alone: attach has set the
        // count to 0, so lowering it here would give -1 and the cancel would kill another
        // channel's transfer.
        if (m_printer && m_printer->m_generation == m_generation) {
            --m_printer->m_openChannels;
            // Closing the node kills the transfer still on its way.
            if (m_printer->m_present)
                m_printer->_cancel();
        }
        // Whoever still watches is told, as readiness() now reports hungUp.
        _check();
    }

    bool isOpen() const override { return m_open; }

private:
    bool _alive() const {
        return m_printer && m_printer->m_present && m_printer->m_generation == m_generation;
    }

    void _check() {
        if (!m_watchWritable && !m_watchReadable)
            return;
        const Readiness now = readiness();
        if (now.hungUp || (m_watchWritable && now.writable) || (m_watchReadable && now.readable)) {
            // A watch fires once. The flags are cleared before the signal, so that a handler can
            // call watch again from inside it.
            m_watchWritable = false;
            m_watchReadable = false;
            Q_EMIT readinessChanged();
        }
    }

    // Turns null when the printer is destroyed, which _alive treats like an unplugged one.
    QPointer<UsblpDoublePrinter> m_printer;
    int m_generation = 0;
    bool m_canRead = false;
    bool m_open = true;
    bool m_watchWritable = false;
    bool m_watchReadable = false;
};

QByteArray UsblpDoublePrinter::_submit(QByteArrayView bytes) {
    m_inFlight = bytes.first(std::min(bytes.size(), transferSize)).toByteArray();
    m_pending = true;
    // Counts the requests within one transfer: the bytes 10 04 01 10 04 04 (hex) make a burst of
    // two.
    const int requests = int(m_inFlight.count(statusRequestStart));
    largestRequestBurst = std::max(largestRequestBurst, requests);
    if (requests > 0 && !m_packets.isEmpty())
        ++requestsWhileAnswerUnread;
    if (takesTransfers) {
        // The transfer ends on a later pass of the event loop, so write returns with it still
        // pending. takesTransfers is asked again because the test may have turned it off in
        // between.
        QTimer::singleShot(0, this, [this] {
            if (takesTransfers)
                completeTransfer();
        });
    }
    return m_inFlight;
}

void UsblpDoublePrinter::completeTransfer() {
    if (!m_pending)
        return;
    // Bytes and pending mark are cleared before stateChanged goes out, so that a write made in
    // answer to the signal starts a new transfer.
    const QByteArray taken = std::exchange(m_inFlight, QByteArray());
    m_pending = false;
    received += taken;
    // Answers only requests that lie whole within this transfer; each search goes on behind the
    // three bytes of the last one.
    for (qsizetype at = taken.indexOf(statusRequestStart); at >= 0 && at + 2 < taken.size();
         at = taken.indexOf(statusRequestStart, at + 3)) {
        const std::optional<char> byte = answer && bidirectional ? answer(taken.at(at + 2)) : std::nullopt;
        if (!byte)
            continue;
        if (emptyPacketBeforeAnswers)
            m_packets.append(QByteArray());
        m_packets.append(QByteArray(1, *byte));
    }
    Q_EMIT stateChanged();
}

void UsblpDoublePrinter::failTransfer() {
    // Stays set until attach, so later writes report transferFailed.
    m_failed = true;
    if (m_pending) {
        m_pending = false;
        m_inFlight.clear();
    }
    Q_EMIT stateChanged();
}

void UsblpDoublePrinter::say(const QByteArray& packet) {
    m_packets.append(packet);
    Q_EMIT stateChanged();
}

// Cancelled bytes never reach `received`. No signal goes out here; the callers notify after they
// have finished their own changes.
void UsblpDoublePrinter::_cancel() {
    m_pending = false;
    m_inFlight.clear();
}

void UsblpDoublePrinter::unplug() {
    if (!m_present)
        return;
    // The disconnect kills the transfer on its way, which counts as ended.
    _cancel();
    m_packets.clear();
    m_present = false;
    Q_EMIT stateChanged();
}

void UsblpDoublePrinter::attach() {
    if (m_present)
        return;
    // Channels opened earlier now carry an old number and stay gone. They no longer count as open
    // either, so a new open is not refused as busy because of them.
    ++m_generation;
    m_present = true;
    m_failed = false;
    m_openChannels = 0;
    Q_EMIT stateChanged();
}

UsblpDouble::UsblpDouble() = default;
UsblpDouble::~UsblpDouble() = default;

UsblpDouble::Printer& UsblpDouble::add(const QString& devicePath) {
    auto printer = std::make_shared<Printer>();
    // A second add for the same path replaces the printer there, so references to the former one
    // must not be kept.
    m_printers.insert(devicePath, printer);
    return *printer;
}

UsblpDouble::Printer* UsblpDouble::printer(const QString& devicePath) const {
    return m_printers.value(devicePath).get();
}

UsbPrinterPort::Opened UsblpDouble::open(const QString& devicePath) {
    if (openFailure != OpenFailure::none)
        return Opened{nullptr, openFailure, QStringLiteral("refused by the test")};
    Printer* printer = this->printer(devicePath);
    // Presence is asked before busy, since a pulled-out printer may still have a channel that
    // counts as open.
    if (!printer || !printer->m_present)
        return Opened{nullptr, OpenFailure::notPresent, QStringLiteral("No such file or directory")};
    if (printer->m_openChannels > 0)
        return Opened{nullptr, OpenFailure::busy, QStringLiteral("Device or resource busy")};
    // Only successful opens are counted.
    ++printer->opens;
    return Opened{std::make_unique<UsblpDoubleChannel>(*printer), OpenFailure::none, QString()};
}
