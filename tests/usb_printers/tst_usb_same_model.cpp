// Two printers of one model plugged in at once, with different serial numbers, one serial number between
// them, or none: each is listed, configured and sent its own jobs, keeps its deviceID across a replug into
// another port and a restart, and a printer that stands in for a configured one of its model takes its role.
// The udev directory over a umockdev testbed, the services wired as in the hub with the real printer
// connector, and the testbed's nodes as the printers. Runs under umockdev's preload.
#include <printing_test_environment.h>

#include <linux_usb_printer_port.h>
#include <log_capture.h>
#include <models/usb_printer.h>
#include <services/print_service/print_service.h>
#include <udev_usb_printer_directory.h>
#include <usb_testbed.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(UsbTestPrinter)

namespace {

const QByteArray feedAndCut = QByteArray::fromHex("1B6402"
                                                  "0A0A0A0A0A"
                                                  "1D5630");

QJsonArray payload(const QString& deviceID, const QString& bytes) {
    // A manual job, so that nothing is held back as a duplicate.
    return QJsonArray{bytes, deviceID, QJsonValue::Null, true, QStringLiteral("order-24"), QJsonObject{}};
}

// A printer of the model 04b8:0202 ("1208-514") with `serial` (none when empty) on `port` as lpN.
UsbTestPrinter unit(const QString& serial, const QString& port, int lpNumber) {
    UsbTestPrinter printer = UsbTestPrinter::acme();
    printer.serial = serial;
    printer.port = port;
    printer.lpNumber = lpNumber;
    return printer;
}

QString node(int lpNumber) {
    return QStringLiteral("/dev/usb/lp%1").arg(lpNumber);
}

QStringList idsIn(const LocalPrinterList& printers) {
    QStringList ids;
    for (const auto& printer : printers) {
        const QJsonArray list = QJsonDocument::fromJson(LocalPrinter::encode({printer})).array();
        ids.append(list.first().toObject().value("deviceID").toString() + QLatin1Char('=') +
                   list.first().toObject().value("name").toString());
    }
    return ids;
}

} // namespace

class TestUsbSameModel : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<UsbTestbed> m_testbed;
    LinuxUsbPrinterPort m_port;
    std::unique_ptr<UdevUsbPrinterDirectory> m_directory;
    std::unique_ptr<MemoryPreferencesStore> m_store;
    RecordingWebSocketService* m_webSocket = nullptr;
    std::unique_ptr<TestHub> m_graph;
    // What each node has taken so far.
    QHash<QString, QByteArray> m_received;

    PrintersController& controller() { return m_graph->printing().printersController; }
    PrintingExecutor& executor() { return m_graph->printing().printingExecutor; }

    // Starts the hub on the stored preferences (kept across restarts) and waits for its first discovery run.
    bool start() {
        if (m_graph)
            stop();
        m_directory = std::make_unique<UdevUsbPrinterDirectory>();
        m_graph = std::make_unique<TestHub>(Hub::Options{
            .store = *m_store,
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
        return true;
    }

    void stop() {
        if (!m_graph)
            return;
        QVERIFY(QTest::qWaitFor([this] { return !executor().queue().isRunning(); }, 20'000));
        m_graph.reset();
        m_directory.reset();
    }

    void collect() {
        for (const QString& path : {node(0), node(1), node(2), node(3), node(4)})
            m_received[path] += m_testbed->readNode(path);
    }

    // Prints `bytes` as a job of `type` for `deviceID`; true once they have reached `atNode`.
    bool prints(PrintingJobType type, const QString& deviceID, const QString& bytes, const QByteArray& raw,
                const QString& atNode) {
        if (!finish(executor().execute(type, payload(deviceID, bytes))))
            return false;
        return QTest::qWaitFor(
            [&] {
                collect();
                return m_received.value(atNode).contains(raw + feedAndCut);
            },
            10'000);
    }

    // The job bytes that reached each node, without what the status requests added.
    bool onlyAt(const QByteArray& raw, const QString& atNode) {
        collect();
        for (auto it = m_received.constBegin(); it != m_received.constEnd(); ++it) {
            if (it.key() != atNode && it.value().contains(raw + feedAndCut)) {
                qWarning() << raw.toHex() << "also reached" << it.key();
                return false;
            }
        }
        return m_received.value(atNode).count(raw + feedAndCut) == 1;
    }

    std::shared_ptr<LocalPrinter> usbPrinterNamed(const QString& name) {
        for (const auto& printer : controller().printers()) {
            if (printer->typePrinter == PrinterType::usb && printer->name == name)
                return printer;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!UsbTestbed::isPreloaded())
            QFAIL("Run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0)");
    }

    void init() {
        m_testbed = std::make_unique<UsbTestbed>();
        m_store = std::make_unique<MemoryPreferencesStore>();
        m_received.clear();
    }

    void cleanup() {
        stop();
        m_testbed.reset();
        m_store.reset();
    }

    void twoOfOneModelEachPrintTheirOwnJobs_data() {
        QTest::addColumn<QString>("firstSerial");
        QTest::addColumn<QString>("secondSerial");

        QTest::newRow("different serial numbers") << "SN-K"
                                                  << "SN-C";
        QTest::newRow("one serial number between them") << "0123456789"
                                                        << "0123456789";
        QTest::newRow("no serial number") << ""
                                          << "";
    }

    void twoOfOneModelEachPrintTheirOwnJobs() {
        QFETCH(QString, firstSerial);
        QFETCH(QString, secondSerial);
        QCOMPARE(m_testbed->plug(unit(firstSerial, "1-1", 0)), node(0));
        QCOMPARE(m_testbed->plug(unit(secondSerial, "1-2", 1)), node(1));
        QVERIFY(start());

        // Both listed: the first under the model's deviceID, the second under one of its own.
        const auto kitchen = controller().getPrinter("1208-514");
        const auto counter = controller().getPrinter("1208-514-2");
        QVERIFY(kitchen && counter && kitchen != counter);
        QVERIFY(kitchen->isConnected && counter->isConnected);
        QVERIFY(kitchen->deviceName != counter->deviceName);
        QCOMPARE(controller().getDevicesIDsByType(PrinterType::usb), (QStringList{"1208-514", "1208-514-2"}));
        const std::optional<QString> kitchenName = kitchen->deviceName;
        const std::optional<QString> counterName = counter->deviceName;

        // Each configured on its own.
        controller().updatePrinterData(*kitchen, QStringLiteral("Kitchen"), 1,
                                       PrintersController::Edit::draft);
        controller().assignPrinter(*kitchen, PrinterRole::orders);
        controller().updatePrinterData(*counter, QStringLiteral("Counter"), 3,
                                       PrintersController::Edit::draft);
        controller().assignPrinter(*counter, PrinterRole::invoices);
        QCOMPARE(idsIn(controller().orderPrinters()), QStringList{"1208-514=Kitchen"});
        QCOMPARE(idsIn(controller().invoicePrinters()), QStringList{"1208-514-2=Counter"});
        QCOMPARE(kitchen->paperSize, 1);
        QCOMPARE(counter->paperSize, 3);

        QVERIFY(prints(PrintingJobType::order, "1208-514", "1,2,3", QByteArray::fromHex("010203"), node(0)));
        QVERIFY(
            prints(PrintingJobType::invoice, "1208-514-2", "4,5,6", QByteArray::fromHex("040506"), node(1)));
        QVERIFY(onlyAt(QByteArray::fromHex("010203"), node(0)));
        QVERIFY(onlyAt(QByteArray::fromHex("040506"), node(1)));

        // The counter printer moved to another port keeps its deviceID and its jobs follow it.
        m_testbed->unplug("1-2");
        QTRY_VERIFY_WITH_TIMEOUT(!counter->isConnected, 10'000);
        QVERIFY(kitchen->isConnected);
        QCOMPARE(m_testbed->plug(unit(secondSerial, "2-1.4", 3)), node(3));
        QTRY_VERIFY_WITH_TIMEOUT(counter->isConnected, 10'000);
        QCOMPARE(controller().getPrinter("1208-514-2"), counter);
        QCOMPARE(kitchen->deviceName, kitchenName);
        QCOMPARE(controller().printers().size(), 2);
        QVERIFY(prints(PrintingJobType::invoice, "1208-514-2", "7,8", QByteArray::fromHex("0708"), node(3)));
        QVERIFY(onlyAt(QByteArray::fromHex("0708"), node(3)));

        // A restart on the stored preferences finds both again under the same deviceIDs.
        QVERIFY(start());
        QStringList ids = controller().getDevicesIDsByType(PrinterType::usb);
        ids.sort();
        QCOMPARE(ids, (QStringList{"1208-514", "1208-514-2"}));
        const auto kitchenAgain = controller().getPrinter("1208-514");
        const auto counterAgain = controller().getPrinter("1208-514-2");
        QCOMPARE(kitchenAgain->name, "Kitchen");
        QCOMPARE(kitchenAgain->role, PrinterRole::orders);
        QCOMPARE(counterAgain->name, "Counter");
        QCOMPARE(counterAgain->role, PrinterRole::invoices);
        QVERIFY(kitchenAgain->isConnected && counterAgain->isConnected);
        if (!firstSerial.isEmpty() && firstSerial != secondSerial)
            QCOMPARE(counterAgain->deviceName, counterName);
        QVERIFY(prints(PrintingJobType::order, "1208-514", "9", QByteArray::fromHex("09"), node(0)));
        QVERIFY(prints(PrintingJobType::invoice, "1208-514-2", "10", QByteArray::fromHex("0A"), node(3)));
        QVERIFY(onlyAt(QByteArray::fromHex("09"), node(0)));
        QVERIFY(onlyAt(QByteArray::fromHex("0A"), node(3)));
        QVERIFY(m_webSocket->notices.isEmpty());
    }

    // The one configured printer of a model replaced by another unit of it (another serial number, another
    // port) takes over its deviceID, name and role; a further unit is a new printer beside it.
    void aReplacementTakesTheRole() {
        QCOMPARE(m_testbed->plug(unit("OLD-1", "1-1", 0)), node(0));
        QVERIFY(start());
        const auto kitchen = controller().getPrinter("1208-514");
        controller().updatePrinterData(*kitchen, QStringLiteral("Kitchen"), 2,
                                       PrintersController::Edit::draft);
        controller().assignPrinter(*kitchen, PrinterRole::orders);
        m_testbed->unplug("1-1");
        QTRY_VERIFY_WITH_TIMEOUT(!kitchen->isConnected, 10'000);

        QCOMPARE(m_testbed->plug(unit("NEW-2", "1-3", 2)), node(2));
        QTRY_VERIFY_WITH_TIMEOUT(kitchen->isConnected, 10'000);
        QCOMPARE(kitchen->deviceName, "usb:1208-514:serial:NEW-2");
        QCOMPARE(controller().printers().size(), 1);
        QVERIFY(prints(PrintingJobType::order, "1208-514", "1,2", QByteArray::fromHex("0102"), node(2)));

        // After a restart with the old unit back beside it: the replacement stays the kitchen printer, the
        // old unit is a new printer of the model.
        QCOMPARE(m_testbed->plug(unit("OLD-1", "1-4", 4)), node(4));
        QVERIFY(start());
        QCOMPARE(controller().getPrinter("1208-514")->name, "Kitchen");
        QCOMPARE(controller().getPrinter("1208-514")->deviceName, "usb:1208-514:serial:NEW-2");
        const auto old = controller().getPrinter("1208-514-2");
        QVERIFY(old && old->isConnected);
        QCOMPARE(old->role, PrinterRole::na);
        QCOMPARE(old->deviceName, "usb:1208-514:serial:OLD-1");
    }

    // Two configured printers without serial numbers both away, and a unit of their model on a new port:
    // it could be either, so it is logged and listed as a new printer, and neither takes it.
    void anAmbiguousMatchIsLoggedNotGuessed() {
        QCOMPARE(m_testbed->plug(unit("", "1-1", 0)), node(0));
        QCOMPARE(m_testbed->plug(unit("", "1-2", 1)), node(1));
        QVERIFY(start());
        const auto kitchen = controller().getPrinter("1208-514");
        const auto counter = controller().getPrinter("1208-514-2");
        controller().updatePrinterData(*kitchen, QStringLiteral("Kitchen"), 2,
                                       PrintersController::Edit::draft);
        controller().assignPrinter(*kitchen, PrinterRole::orders);
        controller().updatePrinterData(*counter, QStringLiteral("Counter"), 2,
                                       PrintersController::Edit::draft);
        controller().assignPrinter(*counter, PrinterRole::invoices);
        m_testbed->unplug("1-1");
        m_testbed->unplug("1-2");
        QTRY_VERIFY_WITH_TIMEOUT(!kitchen->isConnected && !counter->isConnected, 10'000);

        LogCapture log;
        QCOMPARE(m_testbed->plug(unit("", "2-1", 2)), node(2));
        QTRY_VERIFY_WITH_TIMEOUT(controller().getPrinter("1208-514-3"), 10'000);
        QVERIFY(controller().getPrinter("1208-514-3")->isConnected);
        QVERIFY(!kitchen->isConnected && !counter->isConnected);
        QCOMPARE(kitchen->deviceName, "usb:1208-514:port:1-1");
        QCOMPARE(counter->deviceName, "usb:1208-514:port:1-2");
        QCOMPARE(
            log.events().filter("could be any of"),
            QStringList{"The USB printer at /dev/usb/lp2 (usb:1208-514:port:2-1) could be any of Kitchen, "
                        "Counter, none of which is plugged in: it is listed as a new printer rather than "
                        "guessed; give it the role of the one it stands for"});
    }
};

QTEST_GUILESS_MAIN(TestUsbSameModel)
#include "tst_usb_same_model.moc"
