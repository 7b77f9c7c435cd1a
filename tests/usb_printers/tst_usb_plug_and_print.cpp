// A USB printer from plug to paper, with nothing in between standing in: the udev directory over a umockdev
// testbed, the services wired as in the hub with the real printer connector, and the testbed's device node
// (a pseudo-terminal) as the printer. Runs under umockdev's preload.
#include <printing_test_environment.h>

#include <core/translations.h>
#include <linux_usb_printer_port.h>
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

private Q_SLOTS:
    void initTestCase() {
        if (!UsbTestbed::isPreloaded())
            QFAIL("Run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0)");
    }

    void cleanup() {
        if (m_graph)
            QVERIFY(QTest::qWaitFor([this] { return !executor().queue().isRunning(); }, 20'000));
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
};

QTEST_GUILESS_MAIN(TestUsbPlugAndPrint)
#include "tst_usb_plug_and_print.moc"
