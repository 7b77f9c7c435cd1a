// A USB printer from plug to paper, with nothing in between standing in: the udev directory over a umockdev
// testbed, the services wired as in the hub with the real printer connector, and the testbed's device node
// (a pseudo-terminal) as the printer. Runs under umockdev's preload.
#include <printing_test_environment.h>

#include <core/translations.h>
#include <fake_clock.h>
#include <linux_usb_printer_port.h>
#include <log_capture.h>
#include <models/usb_printer.h>
#include <services/print_service/print_service.h>
#include <udev_usb_printer_directory.h>
#include <usb_testbed.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QByteArray feedAndCut = QByteArray::fromHex("1B6402"
                                                  "0A0A0A0A0A"
                                                  "1D5630");

const QString acmeName = QStringLiteral("usb:1208-514:serial:ABC123");
const QString acmeID = QStringLiteral("1208-514");

QJsonArray payload(const QString& deviceID, const QString& bytes) {
    // A manual job, so that nothing is held back as a duplicate.
    return QJsonArray{bytes, deviceID, QJsonValue::Null, true, QStringLiteral("order-24"), QJsonObject{}};
}

} // namespace

class TestUsbPlugAndPrint : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<UsbTestbed> m_testbed;
    std::unique_ptr<UdevUsbPrinterDirectory> m_directory;
    LinuxUsbPrinterPort m_port;
    MemoryPreferencesStore m_store;
    RecordingWebSocketService* m_webSocket = nullptr;
    std::unique_ptr<TestHub> m_graph;

    PrintersController& controller() { return m_graph->printing().printersController; }
    PrintingExecutor& executor() { return m_graph->printing().printingExecutor; }

    // Everything the printer at `node` has taken, until what it took besides the status requests (DLE EOT n,
    // before and after each job) starts with `expected`; false when it does not within the wait.
    bool nodeReceives(const QString& node, const QByteArray& expected, QByteArray& received) {
        const bool enough = QTest::qWaitFor(
            [&] {
                received += m_testbed->readNode(node);
                return withoutStatusRequests(received).size() >= expected.size();
            },
            10'000);
        return enough && withoutStatusRequests(received).startsWith(expected);
    }

    static QByteArray withoutStatusRequests(QByteArray bytes) {
        for (qsizetype at = bytes.indexOf("\x10\x04"); at >= 0 && at + 2 < bytes.size();
             at = bytes.indexOf("\x10\x04", at))
            bytes.remove(at, 3);
        return bytes;
    }

    // The hub as it starts, with the configured Counter plugged in at lp0, every wait on the tests' clock
    // and the borrow bound held until the test lets it pass.
    bool startWithCounter() {
        m_testbed = std::make_unique<UsbTestbed>();
        if (m_testbed->plug(UsbTestPrinter::acme()) != QLatin1String("/dev/usb/lp0"))
            return false;
        UsbPrinter counter(acmeName, QStringLiteral("Counter"), QStringLiteral("514"), PrinterRole::orders,
                           QStringLiteral("1208"));
        m_store.setStringList(QStringLiteral("orderPrinters"),
                              {QString::fromUtf8(counter.toJson().toCompactJson())});
        m_directory = std::make_unique<UdevUsbPrinterDirectory>();
        m_graph = std::make_unique<TestHub>(Hub::Options{
            .store = m_store,
            .clientLink = clientLinkDouble(m_webSocket),
            .scanner = std::make_shared<IdleNetworkScanner>(),
            .usbPrinters = m_directory.get(),
            .usbPort = &m_port,
        });
        m_graph->translations().load(QLocale(QLocale::English));
        QSignalSpy discovered(&m_graph->connection(), &LocalConnectionService::discoveryFinished);
        if (failureOf(m_graph->printing().initService()))
            return false;
        if (!QTest::qWaitFor([&] { return discovered.size() == 1; }, 20'000))
            return false;
        useFakeClock(executor());
        m_graph->connection().usbScanner().setSleepForTesting(
            [](std::chrono::milliseconds length) { return FakeClock::instance().sleep(length); });
        FakeClock::instance().hold(UsbScanner::borrowBound);
        const auto printer = controller().getPrinter(acmeID);
        return printer && printer->isConnected;
    }

    // Takes the printer away as a print spooler does and waits until the hub knows.
    bool borrow() {
        m_testbed->borrow(UsbTestPrinter::acme().port);
        const auto printer = controller().getPrinter(acmeID);
        return QTest::qWaitFor([&] { return m_graph->connection().isBorrowed(*printer); }, 10'000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!UsbTestbed::isPreloaded())
            QFAIL("Run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0)");
    }

    void cleanup() {
        if (m_graph)
            QVERIFY(QTest::qWaitFor([this] { return !executor().queue().isRunning(); }, 20'000));
        FakeClock::instance().releaseAll();
        m_graph.reset();
        m_directory.reset();
        m_testbed.reset();
    }

    // Plugged in, the configured printer prints its job byte for byte at its node; pulled out and plugged
    // into another port, where it gets another lpN, it prints its next job at the new node.
    void pluggedPrinterPrintsAndStillPrintsAfterAReplug() {
        m_testbed = std::make_unique<UsbTestbed>();
        const QString firstNode = m_testbed->plug(UsbTestPrinter::acme());
        QCOMPARE(firstNode, "/dev/usb/lp0");

        // A printer the user configured earlier, as the preferences keep it.
        UsbPrinter counter(acmeName, QStringLiteral("Counter"), QStringLiteral("514"), PrinterRole::orders,
                           QStringLiteral("1208"));
        m_store.setStringList(QStringLiteral("orderPrinters"),
                              {QString::fromUtf8(counter.toJson().toCompactJson())});
        m_directory = std::make_unique<UdevUsbPrinterDirectory>();
        m_graph = std::make_unique<TestHub>(Hub::Options{
            .store = m_store,
            .clientLink = clientLinkDouble(m_webSocket),
            .scanner = std::make_shared<IdleNetworkScanner>(),
            .usbPrinters = m_directory.get(),
            .usbPort = &m_port,
        });
        m_graph->translations().load(QLocale(QLocale::English));
        QSignalSpy discovered(&m_graph->connection(), &LocalConnectionService::discoveryFinished);
        QVERIFY(!failureOf(m_graph->printing().initService()));
        QVERIFY(QTest::qWaitFor([&] { return discovered.size() == 1; }, 20'000));
        useFakeClock(executor());

        const auto printer = controller().getPrinter(acmeID);
        QVERIFY(printer);
        QVERIFY(printer->isConnected);

        // A zero, 0xFF and a line feed among the job's bytes: they reach the printer unchanged.
        QVERIFY(finish(executor().execute(PrintingJobType::order,
                                          payload(acmeID, QStringLiteral("27,64,0,255,10,72,105")))));
        QByteArray atFirst;
        QVERIFY2(nodeReceives(firstNode, QByteArray::fromHex("1B4000FF0A4869") + feedAndCut, atFirst),
                 atFirst.toHex().constData());

        m_testbed->unplug(UsbTestPrinter::acme().port);
        QTRY_VERIFY_WITH_TIMEOUT(!printer->isConnected, 10'000);
        UsbTestPrinter moved = UsbTestPrinter::acme();
        moved.port = QStringLiteral("2-1.4");
        moved.lpNumber = 3;
        const QString secondNode = m_testbed->plug(moved);
        QCOMPARE(secondNode, "/dev/usb/lp3");
        QTRY_VERIFY_WITH_TIMEOUT(printer->isConnected, 10'000);
        QCOMPARE(controller().getPrinter(acmeID), printer);
        QCOMPARE(printer->deviceName, acmeName);

        QVERIFY(finish(executor().execute(PrintingJobType::order, payload(acmeID, QStringLiteral("4,5")))));
        QByteArray atSecond;
        QVERIFY2(nodeReceives(secondNode, QByteArray::fromHex("0405") + feedAndCut, atSecond),
                 atSecond.toHex().constData());
        QVERIFY(m_webSocket->notices.isEmpty());
    }

    // A print spooler takes the printer between jobs and gives it back, then takes it again while a job
    // comes: the job waits, is printed once at the node the printer comes back under, and neither the log
    // nor the client hear of an unplug.
    void jobWaitsForABorrowedPrinterAndPrintsOnce() {
        QVERIFY(startWithCounter());
        const auto printer = controller().getPrinter(acmeID);
        const int sent = m_webSocket->printerListsSent;
        const QString port = UsbTestPrinter::acme().port;
        LogCapture log;

        QVERIFY(borrow());
        QCOMPARE(m_testbed->giveBack(port, 4), "/dev/usb/lp4");
        QTRY_VERIFY_WITH_TIMEOUT(!m_graph->connection().isBorrowed(*printer), 10'000);

        QVERIFY(borrow());
        QCoro::Task<void> job =
            executor().execute(PrintingJobType::order, payload(acmeID, QStringLiteral("27,64,0,255,10,9")));
        // Held outside the queue: no attempt is made while the printer is away.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(!executor().queue().isRunning());
        QVERIFY(!log.events().contains(QStringLiteral("Connected to Counter")));

        const QString node = m_testbed->giveBack(port, 5);
        QCOMPARE(node, "/dev/usb/lp5");
        QVERIFY(finish(std::move(job)));
        const QByteArray expected = QByteArray::fromHex("1B4000FF0A09") + feedAndCut;
        QByteArray received;
        QVERIFY2(nodeReceives(node, expected, received), received.toHex().constData());
        QCOMPARE(received.count(expected), 1);
        QCOMPARE(log.events().count(QStringLiteral("Connected to Counter")), 1);
        QCOMPARE(log.events().count(QStringLiteral("Printed to Counter")), 1);
        QCOMPARE(log.events().filter(QStringLiteral("unplugged")), QStringList());
        QCOMPARE(log.events().filter(QStringLiteral("plugged in")), QStringList());
        QCOMPARE(log.events().filter(QStringLiteral("Retry")), QStringList());
        QCOMPARE(m_webSocket->printerListsSent, sent);
        QVERIFY(m_webSocket->notices.isEmpty());
        QVERIFY(printer->isConnected);
    }

    // Kept away past the bound, the waiting job fails with the reason, the client is told, and the printer
    // counts as unplugged.
    void jobForAPrinterKeptAwayFailsWithTheReason() {
        QVERIFY(startWithCounter());
        const auto printer = controller().getPrinter(acmeID);
        LogCapture log;
        QVERIFY(borrow());
        QCoro::Task<void> job =
            executor().execute(PrintingJobType::order, payload(acmeID, QStringLiteral("7")));
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();

        FakeClock::instance().release(UsbScanner::borrowBound);
        QVERIFY(finish(std::move(job)));
        QVERIFY(log.events().contains(
            QStringLiteral("Counter was taken by another program and not given back within 60 s")));
        QVERIFY(log.events().contains(
            QStringLiteral("USB printer Counter was not given back within 60 s: it counts as unplugged")));
        QCOMPARE(m_webSocket->notices.size(), 1);
        QCOMPARE(m_webSocket->notices.first().printer, QStringLiteral("Counter"));
        QVERIFY(!printer->isConnected);
        QVERIFY(!log.events().contains(QStringLiteral("Connected to Counter")));
    }
};

QTEST_GUILESS_MAIN(TestUsbPlugAndPrint)
#include "tst_usb_plug_and_print.moc"
