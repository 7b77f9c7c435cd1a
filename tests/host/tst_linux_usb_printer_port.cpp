// The Linux adapter of the USB printer port: how it maps what the kernel says (poll, errno, LPGETSTATUS) to
// the port's terms. The node is a pseudo-terminal, which hangs up as the printer driver does on a
// disconnect (writable and hung up together, EIO on write); what a terminal cannot show is covered by the
// mapping tables.
#include <linux_usb_printer_channel.h>
#include <linux_usb_printer_port.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/lp.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using WriteStatus = UsbPrinterChannel::WriteStatus;
using ReadStatus = UsbPrinterChannel::ReadStatus;
using OpenFailure = UsbPrinterPort::OpenFailure;

Q_DECLARE_METATYPE(WriteStatus)
Q_DECLARE_METATYPE(OpenFailure)

class TestLinuxUsbPrinterPort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void writesReadsAndHangsUp();
    void missingNodeIsNotPresent();
    void writeFailures_data();
    void writeFailures();
    void openFailures_data();
    void openFailures();
    void portStatus_data();
    void portStatus();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

void TestLinuxUsbPrinterPort::init() {
    char name[128] = {};
    QVERIFY(::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0);
    termios raw{};
    ::tcgetattr(m_master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_master, TCSANOW, &raw);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
}

void TestLinuxUsbPrinterPort::cleanup() {
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

void TestLinuxUsbPrinterPort::writesReadsAndHangsUp() {
    LinuxUsbPrinterPort port;
    UsbPrinterPort::Opened opened = port.open(m_path);
    QVERIFY(opened.channel);
    UsbPrinterChannel& channel = *opened.channel;
    QVERIFY(channel.canRead());

    const UsbPrinterChannel::WriteResult written = channel.write("abc");
    QCOMPARE(written.status, WriteStatus::accepted);
    QCOMPARE(written.accepted, 3);
    QVERIFY(channel.readiness().writable);
    QVERIFY(!channel.readiness().hungUp);
    QByteArray arrived;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buffer[8] = {};
            const ssize_t count = ::read(m_master, buffer, sizeof buffer);
            if (count > 0)
                arrived.append(buffer, qsizetype(count));
            return arrived.size() >= 3;
        }(),
        5000);
    QCOMPARE(arrived, QByteArray("abc"));

    // Nothing to read, then an answer that the watch tells of.
    QCOMPARE(channel.read().status, ReadStatus::wouldBlock);
    QSignalSpy told(&channel, &UsbPrinterChannel::readinessChanged);
    channel.watch(false, true);
    QCOMPARE(::write(m_master, "\x12", 1), ssize_t(1));
    QVERIFY(told.wait(5000));
    const UsbPrinterChannel::ReadResult answer = channel.read();
    QCOMPARE(answer.status, ReadStatus::ok);
    QCOMPARE(answer.bytes, QByteArray("\x12"));

    // A terminal has no port status.
    QVERIFY(!channel.portStatus());

    // The other end goes, as a printer pulled out: writable and hung up at once, and hung up wins.
    ::close(m_slave);
    m_slave = -1;
    ::close(m_master);
    m_master = -1;
    const UsbPrinterChannel::Readiness gone = channel.readiness();
    QVERIFY(gone.hungUp);
    QVERIFY(gone.writable);
    told.clear();
    channel.watch(true, false);
    QVERIFY(told.wait(5000));
    QCOMPARE(channel.write("d").status, WriteStatus::gone);

    channel.close();
    QVERIFY(!channel.isOpen());
    QVERIFY(channel.readiness().hungUp);
    QCOMPARE(channel.write("e").status, WriteStatus::failed);
}

void TestLinuxUsbPrinterPort::missingNodeIsNotPresent() {
    QTemporaryDir folder;
    const UsbPrinterPort::Opened opened = LinuxUsbPrinterPort().open(folder.filePath(QStringLiteral("lp9")));
    QVERIFY(!opened.channel);
    QCOMPARE(opened.failure, OpenFailure::notPresent);
    QVERIFY(!opened.reason.isEmpty());
}

void TestLinuxUsbPrinterPort::writeFailures_data() {
    QTest::addColumn<int>("systemError");
    QTest::addColumn<bool>("hungUp");
    QTest::addColumn<WriteStatus>("status");
    // The driver's transfer failed (reported on a later write) while the printer is still there.
    QTest::newRow("EIO") << EIO << false << WriteStatus::transferFailed;
    QTest::newRow("EPIPE") << EPIPE << false << WriteStatus::transferFailed;
    // The same after a disconnect is the printer gone.
    QTest::newRow("EIO, hung up") << EIO << true << WriteStatus::gone;
    QTest::newRow("ENODEV") << ENODEV << false << WriteStatus::gone;
    QTest::newRow("ESHUTDOWN") << ESHUTDOWN << false << WriteStatus::gone;
    QTest::newRow("EFAULT") << EFAULT << false << WriteStatus::failed;
}

void TestLinuxUsbPrinterPort::writeFailures() {
    QFETCH(int, systemError);
    QFETCH(bool, hungUp);
    QFETCH(WriteStatus, status);
    QCOMPARE(LinuxUsbPrinterChannel::writeFailure(systemError, hungUp), status);
}

void TestLinuxUsbPrinterPort::openFailures_data() {
    QTest::addColumn<int>("systemError");
    QTest::addColumn<OpenFailure>("failure");
    QTest::newRow("EACCES") << EACCES << OpenFailure::noPermission;
    QTest::newRow("EPERM") << EPERM << OpenFailure::noPermission;
    QTest::newRow("EBUSY") << EBUSY << OpenFailure::busy;
    QTest::newRow("ENOENT") << ENOENT << OpenFailure::notPresent;
    QTest::newRow("ENODEV") << ENODEV << OpenFailure::notPresent;
    QTest::newRow("ENXIO") << ENXIO << OpenFailure::notPresent;
    QTest::newRow("EIO") << EIO << OpenFailure::other;
}

void TestLinuxUsbPrinterPort::openFailures() {
    QFETCH(int, systemError);
    QFETCH(OpenFailure, failure);
    QCOMPARE(LinuxUsbPrinterPort::openFailure(systemError), failure);
}

void TestLinuxUsbPrinterPort::portStatus_data() {
    QTest::addColumn<int>("lpStatus");
    QTest::addColumn<bool>("paperOut");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("error");
    QTest::newRow("ready") << (LP_PSELECD | LP_PERRORP) << false << true << false;
    QTest::newRow("paper out") << (LP_POUTPA | LP_PSELECD | LP_PERRORP) << true << true << false;
    // The error line is active low.
    QTest::newRow("error") << LP_PSELECD << false << true << true;
    QTest::newRow("off line") << LP_PERRORP << false << false << false;
}

void TestLinuxUsbPrinterPort::portStatus() {
    QFETCH(int, lpStatus);
    QFETCH(bool, paperOut);
    QFETCH(bool, selected);
    QFETCH(bool, error);
    QCOMPARE(LinuxUsbPrinterChannel::decode(lpStatus),
             (UsbPortStatus{.paperOut = paperOut, .selected = selected, .error = error}));
}

QTEST_GUILESS_MAIN(TestLinuxUsbPrinterPort)
#include "tst_linux_usb_printer_port.moc"
