/*
 * Plays a printer on the master end of a pseudo-terminal, and wraps the platform's port so that a
 * test can force open failures and port states. A notifier on the master calls _read, which
 * gathers bytes into `received`, scans them for status requests and sends the answers back through
 * say. FailingUsbPrinterPort opens the device through the Linux port and puts the channel inside
 * an override that looks at the port's fields again on each status query.
 */
#include "pty_usb_printer.h"

#include <linux_usb_printer_port.h>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyUsbPrinter::PtyUsbPrinter(Answer answer) : answer(std::move(answer)) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slave = slave;
    m_devicePath = QString::fromLocal8Bit(name);
    // Bytes are taken when the event loop runs, or at once through setReading(true).
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { _read(); });
}

PtyUsbPrinter::~PtyUsbPrinter() {
    unplug();
}

void PtyUsbPrinter::setReading(bool reading) {
    if (m_notifier)
        m_notifier->setEnabled(reading);
    // Takes what piled up while the notifier was off, without waiting for the event loop.
    if (reading)
        _read();
}

void PtyUsbPrinter::say(const QByteArray& bytes) {
    if (m_master < 0 || ::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qWarning("The printer could not send its bytes");
}

qsizetype PtyUsbPrinter::waiting() const {
    int count = 0;
    if (m_master < 0 || ::ioctl(m_master, FIONREAD, &count) != 0)
        return 0;
    return count;
}

qsizetype PtyUsbPrinter::fill() {
    if (m_slave < 0)
        return 0;
    // Without O_NONBLOCK the write that finds no room would hang the test. The flag belongs to
    // this open of the slave, so the hub's own open keeps its mode.
    const int flags = ::fcntl(m_slave, F_GETFL);
    ::fcntl(m_slave, F_SETFL, flags | O_NONBLOCK);
    qsizetype filled = 0;
    // One byte at a time, so that no room is left however the terminal counts it; bounded all the same.
    while (filled < 4 * 1024 * 1024 && ::write(m_slave, "F", 1) == 1)
        ++filled;
    ::fcntl(m_slave, F_SETFL, flags);
    return filled;
}

void PtyUsbPrinter::unplug() {
    // The notifier goes before its descriptor is closed, so that it never watches a dead or reused
    // number. With both descriptors back at -1, the destructor's second call does nothing.
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
}

void PtyUsbPrinter::_read() {
    char buffer[4096];
    while (m_master >= 0) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count <= 0)
            break;
        received.append(buffer, qsizetype(count));
    }
    // Like a real printer, answers each request where it finds it in the stream.
    while (answer) {
        const qsizetype at = received.indexOf("\x10\x04", m_scanned);
        if (at < 0 || at + 2 >= received.size()) {
            // Steps back two bytes, since a request may arrive in pieces: with 10 bytes ending in
            // 0x10 the next search starts at 8 and still sees it. The maximum keeps the search
            // from going back into a request already answered.
            m_scanned = std::max<qsizetype>(m_scanned, received.size() - 2);
            return;
        }
        m_scanned = at + 3;
        const std::optional<char> byte = answer(received.at(at + 2));
        if (byte)
            say(QByteArray(1, *byte));
    }
}

namespace {

// The platform's channel, except that the port status is the test's where it sets one.
class PortStatusOverride : public UsbPrinterChannel {
public:
    PortStatusOverride(std::unique_ptr<UsbPrinterChannel> channel, const FailingUsbPrinterPort& port)
        : m_channel(std::move(channel)), m_port(port) {
        // Listeners connect to this wrapper, so the inner channel's signal has to be passed on.
        connect(m_channel.get(), &UsbPrinterChannel::readinessChanged, this,
                &UsbPrinterChannel::readinessChanged);
    }

    bool canRead() const override { return m_channel->canRead(); }
    WriteResult write(QByteArrayView bytes) override { return m_channel->write(bytes); }
    ReadResult read() override { return m_channel->read(); }
    Readiness readiness() override { return m_channel->readiness(); }
    void watch(bool writable, bool readable) override { m_channel->watch(writable, readable); }
    std::optional<UsbPortStatus> portStatus() override {
        // Read at each call, so a test can change the status while the channel is open.
        return m_port.port ? m_port.port : m_channel->portStatus();
    }
    void close() override { m_channel->close(); }
    bool isOpen() const override { return m_channel->isOpen(); }

private:
    std::unique_ptr<UsbPrinterChannel> m_channel;
    const FailingUsbPrinterPort& m_port;
};

} // namespace

UsbPrinterPort::Opened FailingUsbPrinterPort::open(const QString& devicePath) {
    if (openError != OpenFailure::none)
        return Opened{nullptr, openError, QStringLiteral("refused by the test")};
    Opened opened = LinuxUsbPrinterPort().open(devicePath);
    if (opened.channel)
        opened.channel = std::make_unique<PortStatusOverride>(std::move(opened.channel), *this);
    return opened;
}
