// USB printers reaching the printer registry, the event log and the client: discovery runs and plug events
// through the udev directory, with the services wired as in the hub and printers in a umockdev testbed.
// Runs under umockdev's preload.
#include <core/detached_task.h>
#include <fake_clock.h>
#include <log_capture.h>
#include <models/usb_printer.h>
#include <printing_test_environment.h>
#include <udev_usb_printer_directory.h>
#include <usb_testbed.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Follows a USB printer from the testbed through the udev directory and the connection service's
// scanner into the registry, then checks the registry entry, the event log and the lists sent to
// the client. A test fills the testbed, calls start(), which builds directory and environment and
// waits for the first discovery run, and then plugs, borrows or removes printers. Later changes
// arrive as events, or through discover() where no event was sent. The registry knows a printer by
// vendor and product, the directory by device name, and the tests use both keys.
Q_DECLARE_METATYPE(UsbTestPrinter)

namespace {

// The name the directory builds for UsbTestPrinter::acme(). It rests on the serial number, so it
// stays the same on another port.
const QString acmeName = QStringLiteral("usb:1208-514:serial:ABC123");

// Parses the serialised bytes again, so the checks see what the client would read. Bytes that do
// not parse give an empty object, and the comparisons fail.
QJsonObject jsonOf(const LocalPrinter& printer) {
    return QJsonDocument::fromJson(printer.toJson().toCompactJson()).object();
}

} // namespace

class TestUsbDiscovery : public QObject {
    Q_OBJECT

private:
    // Each member leans on the one before it: the directory watches the testbed, and the
    // environment is given a bare pointer to the directory. Keep this order, as members are
    // destroyed in reverse.
    std::unique_ptr<UsbTestbed> m_testbed;
    std::unique_ptr<UdevUsbPrinterDirectory> m_directory;
    std::unique_ptr<PrintingTestEnvironment> m_env;

    // Starts the print service as the hub does, with `stored` as its configuration, and waits for the first
    // discovery run to end.
    bool start(const QList<std::shared_ptr<LocalPrinter>>& stored = {}) {
        // Made here and not in init(), so that printers plugged in before start() are found by the
        // first discovery run and later ones arrive as events.
        m_directory = std::make_unique<UdevUsbPrinterDirectory>();
        m_env = std::make_unique<PrintingTestEnvironment>(false, m_directory.get());
        QStringList orders;
        for (const auto& printer : stored)
            orders.append(QString::fromUtf8(printer->toJson().toCompactJson()));
        m_env->store().setStringList(QStringLiteral("orderPrinters"), orders);
        // Set up before the service starts, or a run that ends early would be missed and the wait
        // below would run out.
        QSignalSpy finished(&m_env->connection(), &LocalConnectionService::discoveryFinished);
        if (failureOf(m_env->printService().initService()))
            return false;
        return QTest::qWaitFor([&] { return finished.size() == 1 && !m_env->connection().discovering(); },
                               20'000);
    }

    bool discover() {
        QSignalSpy finished(&m_env->connection(), &LocalConnectionService::discoveryFinished);
        // Started without waiting for its result: the end of the run is read from the signal, and
        // the new spy counts this run alone.
        startDetached(m_env->connection().discover());
        return QTest::qWaitFor([&] { return finished.size() == 1; }, 20'000);
    }

    // Looks up by vendor and product, such as 1208-514, not by device name. An unknown printer
    // gives a null pointer, which one test polls for.
    std::shared_ptr<LocalPrinter> printer(const QString& deviceID) const {
        return m_env->controller().getPrinter(deviceID);
    }

    // Has acme's identifiers and device name, so plugging acme in must lead to this entry. Name,
    // role, paper size 1 and zone stand for what the user has set.
    static std::shared_ptr<LocalPrinter> counter() {
        auto printer =
            std::make_shared<UsbPrinter>(acmeName, QStringLiteral("Counter"), QStringLiteral("514"),
                                         PrinterRole::orders, QStringLiteral("1208"), 1);
        printer->zoneIDs = {QStringLiteral("terrace")};
        return printer;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!UsbTestbed::isPreloaded())
            QFAIL("Run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0)");
    }

    void init() { m_testbed = std::make_unique<UsbTestbed>(); }

    void cleanup() {
        // The order matters: a wait still held by the clock is released first, also when a test
        // failed before its own release(). Then the environment goes before the directory it
        // points to, and the directory before the testbed.
        FakeClock::instance().release(UsbScanner::borrowBound);
        m_env.reset();
        m_directory.reset();
        m_testbed.reset();
    }

    void discoveryHandsPluggedPrintersToTheRegistry() {
        m_testbed->plug(UsbTestPrinter::acme());
        m_testbed->plug(UsbTestPrinter::borealis());
        QVERIFY(start());

        const auto first = printer(QStringLiteral("1208-514"));
        QVERIFY(first);
        QVERIFY(first->isConnected);
        // Put together from the maker and model the printer reports; a printer nobody has
        // configured gets the role na.
        QCOMPARE(first->name, "Acme RP-80");
        QCOMPARE(first->role, PrinterRole::na);
        // As the client is sent it.
        const QJsonObject json = jsonOf(*first);
        QCOMPARE(json.value("deviceID").toString(), "1208-514");
        QCOMPARE(json.value("deviceName").toString(), acmeName);
        QCOMPARE(json.value("vendorId").toString(), "1208");
        QCOMPARE(json.value("productId").toString(), "514");
        QCOMPARE(json.value("typePrinter").toString(), "usb");

        const auto second = printer(QStringLiteral("3540-517"));
        QVERIFY(second);
        QVERIFY(second->isConnected);
        QCOMPARE(second->typePrinter, PrinterType::usb);
        QCOMPARE(second->name, "Borealis TX 58");
        QCOMPARE(second->deviceName, "usb:3540-517:port:1-1.2");
        QCOMPARE(m_env->controller().getDevicesIDsByType(PrinterType::usb),
                 (QStringList{"1208-514", "3540-517"}));
    }

    void configuredPrinterKeepsWhatTheUserGaveIt() {
        m_testbed->plug(UsbTestPrinter::acme());
        QVERIFY(start({counter()}));

        // The plugged printer must join the stored entry: one ID, not two, and the name stays
        // Counter instead of becoming Acme RP-80.
        QCOMPARE(m_env->controller().getDevicesIDsByType(PrinterType::usb), QStringList{"1208-514"});
        const auto known = printer(QStringLiteral("1208-514"));
        QVERIFY(known->isConnected);
        QCOMPARE(known->name, "Counter");
        QCOMPARE(known->role, PrinterRole::orders);
        QCOMPARE(known->paperSize, 1);
        QCOMPARE(known->zoneIDs, QStringList{"terrace"});
        QCOMPARE(known->deviceName, acmeName);
    }

    void discoveryMarksPrintersNotPluggedIn() {
        m_testbed->plug(UsbTestPrinter::acme());
        m_testbed->plug(UsbTestPrinter::borealis());
        QVERIFY(start());
        m_env->controller().enableDevMode();
        const auto mock = printer(QStringLiteral("MOCK-V-MOCK-P"));
        QVERIFY(mock && mock->isMock);

        // Pulled out while nothing listened: only the next run can tell.
        m_testbed->remove(UsbTestPrinter::borealis().port);
        QVERIFY(discover());
        QVERIFY(printer(QStringLiteral("1208-514"))->isConnected);
        QVERIFY(!printer(QStringLiteral("3540-517"))->isConnected);
        // The mock has no USB device behind it, so a run that marks missing printers has to pass
        // it over.
        QVERIFY(mock->isConnected);
        QCOMPARE(mock->deviceName, "USB-MOCK-001");

        // Plugged in again, it is connected at once.
        UsbTestPrinter back = UsbTestPrinter::borealis();
        // Another port and node, as umockdev does not take a removed device again at its old
        // place. The ID 3540-517 stays the same, so the old entry turns connected, without a call
        // of discover().
        back.port = QStringLiteral("1-1.3");
        back.lpNumber = 5;
        m_testbed->plug(back);
        QVERIFY(QTest::qWaitFor([&] { return printer(QStringLiteral("3540-517"))->isConnected; }, 10'000));
    }

    void plugEventsReachTheRegistryTheLogAndTheClient() {
        QVERIFY(start({counter()}));
        QSignalSpy finished(&m_env->connection(), &LocalConnectionService::discoveryFinished);
        QSignalSpy told(&m_env->connection(), &LocalConnectionService::usbPrintersChanged);
        const auto configured = printer(QStringLiteral("1208-514"));
        QVERIFY(!configured->isConnected);
        const int sent = m_env->webSocket().printerListsSent;
        LogCapture log;

        m_testbed->plug(UsbTestPrinter::acme());
        QTRY_VERIFY_WITH_TIMEOUT(configured->isConnected, 10'000);
        QCOMPARE(log.events().filter(QStringLiteral("USB printer")),
                 QStringList{"USB printer Counter plugged in (/dev/usb/lp0)"});
        QCOMPARE(m_env->webSocket().printerListsSent, sent + 1);
        QCOMPARE(told.size(), 1);

        m_testbed->unplug(UsbTestPrinter::acme().port);
        QTRY_VERIFY_WITH_TIMEOUT(!configured->isConnected, 10'000);
        QCOMPARE(
            log.events().filter(QStringLiteral("USB printer")),
            (QStringList{"USB printer Counter plugged in (/dev/usb/lp0)", "USB printer Counter unplugged"}));
        QCOMPARE(m_env->webSocket().printerListsSent, sent + 2);
        QCOMPARE(told.size(), 2);

        // A new printer is offered at once; the lists the client is sent hold only printers with a role.
        m_testbed->plug(UsbTestPrinter::borealis());
        QTRY_VERIFY_WITH_TIMEOUT(printer(QStringLiteral("3540-517")), 10'000);
        const auto found = printer(QStringLiteral("3540-517"));
        QVERIFY(found->isConnected);
        QCOMPARE(found->name, "Borealis TX 58");
        QVERIFY(
            log.events().contains(QStringLiteral("USB printer Borealis TX 58 plugged in (/dev/usb/lp1)")));
        // The new printer counts as a change, the third, but its role is na, so no list goes out
        // and that count stays at sent + 2.
        QCOMPARE(told.size(), 3);
        QCOMPARE(m_env->webSocket().printerListsSent, sent + 2);
        // No discovery run has ended since start(), so all of the above came from plug events.
        QCOMPARE(finished.size(), 0);
    }

    // A print spooler takes the printer from the driver and gives it back, twice, once across a discovery
    // run: one line each time, the printer stays connected, and the client hears nothing of it.
    void borrowedPrinterStaysForTheClient() {
        m_testbed->plug(UsbTestPrinter::acme());
        QVERIFY(start({counter()}));
        // Puts the scanner's waiting on the fake clock, where the hold keeps the borrow bound from
        // running out. Both are set before the first borrow, so the wait it starts is already
        // covered.
        m_env->connection().usbScanner().setSleepForTesting(
            [](std::chrono::milliseconds length) { return FakeClock::instance().sleep(length); });
        FakeClock::instance().hold(UsbScanner::borrowBound);
        const auto configured = printer(QStringLiteral("1208-514"));
        QVERIFY(configured->isConnected);
        QSignalSpy told(&m_env->connection(), &LocalConnectionService::usbPrintersChanged);
        const int sent = m_env->webSocket().printerListsSent;
        const QString port = UsbTestPrinter::acme().port;
        const QString taken = QStringLiteral("USB printer Counter at %1 was taken by another program, most "
                                             "likely a print spooler queue for the same printer: its jobs "
                                             "wait until it is given back, at most 60 s");
        LogCapture log;

        m_testbed->borrow(port);
        QTRY_VERIFY_WITH_TIMEOUT(m_env->connection().isBorrowed(*configured), 10'000);
        QVERIFY(configured->isConnected);
        QCOMPARE(m_testbed->giveBack(port, 4), "/dev/usb/lp4");
        QTRY_VERIFY_WITH_TIMEOUT(!m_env->connection().isBorrowed(*configured), 10'000);
        QCOMPARE(m_env->webSocket().printerListsSent, sent);

        m_testbed->borrow(port);
        QTRY_VERIFY_WITH_TIMEOUT(m_env->connection().isBorrowed(*configured), 10'000);
        // During this run the printer has no node, just like one pulled out; being known as
        // borrowed is what keeps it connected.
        QVERIFY(discover());
        QVERIFY(configured->isConnected);
        m_testbed->giveBack(port, 5);
        QTRY_VERIFY_WITH_TIMEOUT(!m_env->connection().isBorrowed(*configured), 10'000);
        QVERIFY(configured->isConnected);

        // A taken line names the node that went, a given-back line the new one: lp0 to lp4, then
        // lp4 to lp5.
        QCOMPARE(
            log.events().filter(QStringLiteral("USB printer")),
            (QStringList{taken.arg("/dev/usb/lp0"), "USB printer Counter was given back (/dev/usb/lp4)",
                         taken.arg("/dev/usb/lp4"), "USB printer Counter was given back (/dev/usb/lp5)"}));
        QCOMPARE(told.size(), 0);
        // Only the discovery run's own lists.
        QCOMPARE(m_env->webSocket().printerListsSent, sent + 1);
        QCOMPARE(m_directory->find(acmeName)->devicePath, "/dev/usb/lp5");
    }

    // Kept away past the bound, the printer counts as unplugged, and the client is told as for a pull.
    void borrowedPrinterKeptAwayCountsAsUnplugged() {
        m_testbed->plug(UsbTestPrinter::acme());
        QVERIFY(start({counter()}));
        m_env->connection().usbScanner().setSleepForTesting(
            [](std::chrono::milliseconds length) { return FakeClock::instance().sleep(length); });
        FakeClock::instance().hold(UsbScanner::borrowBound);
        const auto configured = printer(QStringLiteral("1208-514"));
        const int sent = m_env->webSocket().printerListsSent;
        LogCapture log;

        m_testbed->borrow(UsbTestPrinter::acme().port);
        QTRY_VERIFY_WITH_TIMEOUT(m_env->connection().isBorrowed(*configured), 10'000);
        // Ends the held wait, so the bound passes without 60 real seconds going by.
        FakeClock::instance().release(UsbScanner::borrowBound);
        QTRY_VERIFY_WITH_TIMEOUT(!configured->isConnected, 10'000);
        QVERIFY(!m_env->connection().isBorrowed(*configured));
        QCOMPARE(log.events().filter(QStringLiteral("USB printer")).last(),
                 "USB printer Counter was not given back within 60 s: it counts as unplugged");
        QCOMPARE(m_env->webSocket().printerListsSent, sent + 1);

        // Given back later, it is plugged in again.
        m_testbed->giveBack(UsbTestPrinter::acme().port, 4);
        // The borrow was over when the bound passed, so this return is logged as plugged in, not
        // as given back.
        QTRY_VERIFY_WITH_TIMEOUT(configured->isConnected, 10'000);
        QCOMPARE(log.events().filter(QStringLiteral("USB printer")).last(),
                 "USB printer Counter plugged in (/dev/usb/lp4)");
    }

    void replugOnAnotherPort_data() {
        QTest::addColumn<UsbTestPrinter>("printer");
        QTest::addColumn<QString>("deviceID");
        QTest::addColumn<QString>("nameAfter");

        // The serial number moves with the printer and keeps the name, while in the next row
        // port:1-1.2 becomes port:2-1.4.
        QTest::newRow("serial number: the same name") << UsbTestPrinter::acme() << "1208-514" << acmeName;
        QTest::newRow("no serial number: named after the new port")
            << UsbTestPrinter::borealis() << "3540-517"
            << "usb:3540-517:port:2-1.4";
    }

    void replugOnAnotherPort() {
        QFETCH(UsbTestPrinter, printer);
        QFETCH(QString, deviceID);
        QFETCH(QString, nameAfter);
        m_testbed->plug(printer);
        QVERIFY(start());
        // The fetched variable hides the member function of the same name, hence this->.
        const auto known = this->printer(deviceID);
        QVERIFY(known && known->isConnected);

        m_testbed->unplug(printer.port);
        QTRY_VERIFY_WITH_TIMEOUT(!known->isConnected, 10'000);
        UsbTestPrinter moved = printer;
        moved.port = QStringLiteral("2-1.4");
        moved.lpNumber = 2;
        // Captures only from here on, so the line looked for below must come from the second plug.
        LogCapture log;
        m_testbed->plug(moved);
        QTRY_VERIFY_WITH_TIMEOUT(known->isConnected, 10'000);

        // Compares pointers: the registry must keep the same object, or a holder of the old one
        // would go on seeing it unplugged.
        QCOMPARE(this->printer(deviceID), known);
        QCOMPARE(m_env->controller().getDevicesIDsByType(PrinterType::usb), QStringList{deviceID});
        QCOMPARE(known->deviceName, nameAfter);
        QCOMPARE(m_directory->find(nameAfter)->devicePath, "/dev/usb/lp2");
        QVERIFY(log.events().contains(
            QStringLiteral("USB printer %1 plugged in (/dev/usb/lp2)").arg(*known->name)));
    }
};

QTEST_GUILESS_MAIN(TestUsbDiscovery)
#include "tst_usb_discovery.moc"
