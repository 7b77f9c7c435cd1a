// The udev directory of USB printers against a umockdev testbed: what it lists and how it names each
// printer, the devices it leaves out, and the plug events it passes on. Runs under umockdev's preload.
#include <log_capture.h>
#include <udev_usb_printer_directory.h>
#include <usb_testbed.h>

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Puts UdevUsbPrinterDirectory in front of made-up USB devices and checks what present() and
// find() answer, which signals it sends and what it logs. Each test gets a fresh testbed from
// init() and builds its own directory on it. Whether the testbed changes before or after that
// decides if a printer is there at the start or arrives as an event. Spies are set up before the
// events they count, and the waits run the event loop for up to ten seconds. The metatype
// declarations let QFETCH and the spies carry the structs in a QVariant.
Q_DECLARE_METATYPE(UsbTestPrinter)
Q_DECLARE_METATYPE(UsbPrinterDevice)

class TestUdevUsbPrinterDirectory : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() and cleanup() can replace it: ports and node numbers left
    // over from one test would otherwise show up in the next.
    std::unique_ptr<UsbTestbed> m_testbed;

private Q_SLOTS:
    // A failure here makes Qt Test skip the test functions. Without the preload library, lookups
    // in /sys and /dev would go to the real machine instead of the testbed.
    void initTestCase() {
        if (!UsbTestbed::isPreloaded())
            QFAIL("Run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0)");
    }

    void init() { m_testbed = std::make_unique<UsbTestbed>(); }
    void cleanup() { m_testbed.reset(); }

    // Expected identifiers are decimal, while sysfs holds hexadecimal: 04b8:0202 becomes 1208-514,
    // as 4*256 + 11*16 + 8 = 1208 and 2*256 + 2 = 514.
    void readsWhatThePrinterTells_data() {
        QTest::addColumn<UsbTestPrinter>("printer");
        QTest::addColumn<UsbPrinterDevice>("expected");

        QTest::newRow("serial number and device ID")
            << UsbTestPrinter::acme()
            << UsbPrinterDevice{
                   "usb:1208-514:serial:ABC123", "/dev/usb/lp0", "1208", "514", "ABC123", "Acme", "RP-80"};
        // The port takes the place of the missing serial number, so this name holds just as long
        // as the printer stays on port 1-1.2.
        QTest::newRow("no serial number: named after its port, device ID in long keys")
            << UsbTestPrinter::borealis()
            << UsbPrinterDevice{
                   "usb:3540-517:port:1-1.2", "/dev/usb/lp1", "3540", "517", "", "Borealis", "TX 58"};
        // The serial number must come out trimmed to S-9, both in the name and in its own field.
        // The missing device ID leaves the last two fields empty, and node number 4 gives
        // /dev/usb/lp4.
        UsbTestPrinter silent = UsbTestPrinter::acme();
        silent.ieee1284Id.clear();
        silent.serial = QStringLiteral("  S-9\n");
        silent.lpNumber = 4;
        QTest::newRow("no device ID, serial number with white space")
            << silent
            << UsbPrinterDevice{"usb:1208-514:serial:S-9", "/dev/usb/lp4", "1208", "514", "S-9", "", ""};
    }

    void readsWhatThePrinterTells() {
        QFETCH(UsbTestPrinter, printer);
        QFETCH(UsbPrinterDevice, expected);
        QCOMPARE(m_testbed->plug(printer), expected.devicePath);
        UdevUsbPrinterDirectory directory;
        const QList<UsbPrinterDevice> present = directory.present();
        QCOMPARE(present.size(), 1);
        QCOMPARE(present.first(), expected);
        QCOMPARE(directory.find(expected.deviceName), expected);
        // One character too many must find nothing: ABC123 and ABC1230 are different serial
        // numbers, so matching the start of a name is not enough.
        QCOMPARE(directory.find(expected.deviceName + QLatin1Char('0')), std::nullopt);
    }

    void listsEveryPrinter() {
        m_testbed->plug(UsbTestPrinter::acme());
        m_testbed->plug(UsbTestPrinter::borealis());
        UdevUsbPrinterDirectory directory;
        QStringList names;
        for (const UsbPrinterDevice& device : directory.present())
            names.append(device.deviceName);
        // The order in which present() lists the printers is left open, so the names are sorted
        // before they are compared.
        names.sort();
        QCOMPARE(names, (QStringList{"usb:1208-514:serial:ABC123", "usb:3540-517:port:1-1.2"}));
        QCOMPARE(directory.find("usb:3540-517:port:1-1.2")->devicePath, "/dev/usb/lp1");
        QCOMPARE(directory.find("usb:1208-514:serial:ABC123")->devicePath, "/dev/usb/lp0");
    }

    void leavesOutWhatIsNotAPrinter_data() {
        QTest::addColumn<UsbTestPrinter>("printer"); // plugged in when there is no record
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("logged"); // the one log line; empty: none

        UsbTestPrinter badVendor = UsbTestPrinter::borealis();
        badVendor.vendorId = QStringLiteral("zz");
        UsbTestPrinter noProduct = UsbTestPrinter::borealis();
        noProduct.productId.clear();
        const QString leftOut = QStringLiteral("The USB printer device %1 is left out: ");
        QTest::newRow("vendor not hexadecimal")
            << badVendor << QString()
            << leftOut.arg(UsbTestbed::nodeSysPath(badVendor)) +
                   "its USB vendor and product identifiers are not usable (\"zz\", \"0205\")";
        QTest::newRow("no product")
            << noProduct << QString()
            << leftOut.arg(UsbTestbed::nodeSysPath(noProduct)) +
                   "its USB vendor and product identifiers are not usable (\"0dd4\", \"\")";
        // Nothing above a node in /devices/virtual is a USB device, so there are no identifiers to
        // read. The printer column is a filler, as the test plugs it in only for an empty record.
        QTest::newRow("no USB device above the node")
            << UsbTestPrinter()
            << QStringLiteral("P: /devices/virtual/usbmisc/lp7\nN: usb/lp7\nE: SUBSYSTEM=usbmisc\n"
                              "E: DEVNAME=/dev/usb/lp7\n")
            << leftOut.arg(QStringLiteral("/sys/devices/virtual/usbmisc/lp7")) + "no USB device holds it";
        // Shares the usbmisc subsystem with the printers but is named hiddev0, not lpN. It was
        // never a printer, so no log line is expected.
        QTest::newRow("another kind of usbmisc device")
            << UsbTestPrinter()
            << QStringLiteral("P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/usbmisc/hiddev0\n"
                              "N: usb/hiddev0\nE: SUBSYSTEM=usbmisc\nE: DEVNAME=/dev/usb/hiddev0\n")
            << QString();
    }

    void leavesOutWhatIsNotAPrinter() {
        QFETCH(UsbTestPrinter, printer);
        QFETCH(QString, record);
        QFETCH(QString, logged);
        LogCapture log;
        UdevUsbPrinterDirectory directory;
        QSignalSpy plugged(&directory, &UsbPrinterDirectory::plugged);
        // plug() answers with a node path and add() with a bool. The condition turns both into a
        // bool, so a device the testbed did not take fails here.
        QVERIFY(record.isEmpty() ? !m_testbed->plug(printer).isEmpty() : m_testbed->add(record));
        m_testbed->plug(UsbTestPrinter::acme());

        for (int run = 0; run < 2; ++run) {
            const QList<UsbPrinterDevice> present = directory.present();
            QCOMPARE(present.size(), 1);
            QCOMPARE(present.first().deviceName, "usb:1208-514:serial:ABC123");
        }
        // Its plug event is not passed on either.
        UsbTestPrinter next = UsbTestPrinter::acme();
        // A second good printer as an end mark, with its own serial number, port and node. Once
        // two signals are in, one for the left-out device, plugged in earlier, would have to be
        // among them, and a name check below would fail.
        next.serial = QStringLiteral("NEXT");
        next.port = QStringLiteral("1-3");
        next.lpNumber = 3;
        m_testbed->plug(next);
        QVERIFY(QTest::qWaitFor([&] { return plugged.size() == 2; }, 10'000));
        QCOMPARE(plugged.at(0).first().value<UsbPrinterDevice>().deviceName, "usb:1208-514:serial:ABC123");
        QCOMPARE(plugged.at(1).first().value<UsbPrinterDevice>().deviceName, "usb:1208-514:serial:NEXT");
        // Told once, not at every discovery run nor again for its plug event.
        const QStringList reports = log.lines().filter(QStringLiteral("is left out"));
        // The hiddev0 row has an empty column and expects no line; the other three expect exactly
        // one after two discovery runs and an event.
        QCOMPARE(reports, logged.isEmpty() ? QStringList() : QStringList{"LogService: " + logged});
    }

    void passesPlugEventsOn() {
        UdevUsbPrinterDirectory directory;
        QVERIFY(directory.isWatching());
        QSignalSpy plugged(&directory, &UsbPrinterDirectory::plugged);
        QSignalSpy unplugged(&directory, &UsbPrinterDirectory::unplugged);

        m_testbed->plug(UsbTestPrinter::acme());
        QTRY_COMPARE_WITH_TIMEOUT(plugged.size(), 1, 10'000);
        // A spy keeps one argument list per signal: the first call of first() picks the signal,
        // the second its first argument, a QVariant holding the device.
        const auto device = plugged.first().first().value<UsbPrinterDevice>();
        QCOMPARE(device, (UsbPrinterDevice{"usb:1208-514:serial:ABC123", "/dev/usb/lp0", "1208", "514",
                                           "ABC123", "Acme", "RP-80"}));

        // Its attributes are gone with it: the directory tells what it knew.
        m_testbed->unplug(UsbTestPrinter::acme().port);
        QTRY_COMPARE_WITH_TIMEOUT(unplugged.size(), 1, 10'000);
        QCOMPARE(unplugged.first().first().value<UsbPrinterDevice>(), device);
        QCOMPARE(directory.present(), QList<UsbPrinterDevice>());
        QCOMPARE(plugged.size(), 1);
    }

    void knowsPrintersPluggedInBeforeItsStart() {
        // No plugged signal can tell of this printer, so the directory must have taken stock when
        // it was made. The test calls neither present() nor find(), which could fill that stock
        // late and hide a gap.
        m_testbed->plug(UsbTestPrinter::borealis());
        UdevUsbPrinterDirectory directory;
        QSignalSpy unplugged(&directory, &UsbPrinterDirectory::unplugged);
        m_testbed->unplug(UsbTestPrinter::borealis().port);
        QTRY_COMPARE_WITH_TIMEOUT(unplugged.size(), 1, 10'000);
        QCOMPARE(unplugged.first().first().value<UsbPrinterDevice>().deviceName, "usb:3540-517:port:1-1.2");
    }

    // The node number changes on replug, the serial number does not: the device name leads to the new node.
    void findsAReplugOnAnotherNode() {
        // The printer goes from lp0 on port 1-1 to lp2 on port 2-1.4. In between find() must give
        // nothing, or a job would go to a node that no longer exists.
        UdevUsbPrinterDirectory directory;
        QSignalSpy plugged(&directory, &UsbPrinterDirectory::plugged);
        QSignalSpy unplugged(&directory, &UsbPrinterDirectory::unplugged);
        const QString name = QStringLiteral("usb:1208-514:serial:ABC123");
        m_testbed->plug(UsbTestPrinter::acme());
        QTRY_COMPARE_WITH_TIMEOUT(plugged.size(), 1, 10'000);
        QCOMPARE(directory.find(name)->devicePath, "/dev/usb/lp0");

        m_testbed->unplug(UsbTestPrinter::acme().port);
        QTRY_COMPARE_WITH_TIMEOUT(unplugged.size(), 1, 10'000);
        QCOMPARE(directory.find(name), std::nullopt);

        UsbTestPrinter moved = UsbTestPrinter::acme();
        moved.port = QStringLiteral("2-1.4");
        moved.lpNumber = 2;
        m_testbed->plug(moved);
        QTRY_COMPARE_WITH_TIMEOUT(plugged.size(), 2, 10'000);
        QCOMPARE(plugged.last().first().value<UsbPrinterDevice>().deviceName, name);
        QCOMPARE(directory.find(name)->devicePath, "/dev/usb/lp2");
    }

    // A print spooler's USB backend detaches the printer driver: the node goes, the USB device stays. That
    // is told as borrowed, not unplugged; the node that comes back, under another lpN, is the same printer.
    // Pulled out while borrowed, it is unplugged.
    void tellsABorrowedPrinterFromAPulledOne() {
        // Plugged in before the directory is made, so the plugged spy starts at 0 and its one
        // signal comes from the node given back.
        m_testbed->plug(UsbTestPrinter::acme());
        UdevUsbPrinterDirectory directory;
        QSignalSpy plugged(&directory, &UsbPrinterDirectory::plugged);
        QSignalSpy unplugged(&directory, &UsbPrinterDirectory::unplugged);
        QSignalSpy borrowed(&directory, &UsbPrinterDirectory::borrowed);
        const QString name = QStringLiteral("usb:1208-514:serial:ABC123");
        const QString port = UsbTestPrinter::acme().port;
        LogCapture log;

        m_testbed->borrow(port);
        QTRY_COMPARE_WITH_TIMEOUT(borrowed.size(), 1, 10'000);
        QCOMPARE(borrowed.first().first().value<UsbPrinterDevice>().devicePath, "/dev/usb/lp0");
        QCOMPARE(directory.find(name), std::nullopt);
        // Known to be borrowed, so not reported as a printer without a node.
        QCOMPARE(directory.present(), QList<UsbPrinterDevice>());

        QCOMPARE(m_testbed->giveBack(port, 4), "/dev/usb/lp4");
        QTRY_COMPARE_WITH_TIMEOUT(plugged.size(), 1, 10'000);
        QCOMPARE(plugged.first().first().value<UsbPrinterDevice>().deviceName, name);
        QCOMPARE(directory.find(name)->devicePath, "/dev/usb/lp4");

        // Borrowed again, then pulled out: the USB device's own uevent tells.
        m_testbed->borrow(port);
        QTRY_COMPARE_WITH_TIMEOUT(borrowed.size(), 2, 10'000);
        // While the printer is borrowed there is no node whose removal could tell of the pull, so
        // the event is sent for the USB device itself, before remove() takes it out of the
        // testbed.
        m_testbed->uevent(UsbTestbed::usbDevicePath(port), QStringLiteral("remove"));
        m_testbed->remove(port);
        QTRY_COMPARE_WITH_TIMEOUT(unplugged.size(), 1, 10'000);
        QCOMPARE(unplugged.first().first().value<UsbPrinterDevice>().deviceName, name);
        QCOMPARE(borrowed.size(), 2);
        QCOMPARE(plugged.size(), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("no device node")), QStringList());
    }

    // Given back before the directory could tell it from a pulled cable: borrowed for a moment all the
    // same, then plugged in again.
    void aShortBorrowIsToldToo() {
        m_testbed->plug(UsbTestPrinter::acme());
        UdevUsbPrinterDirectory directory;
        QSignalSpy plugged(&directory, &UsbPrinterDirectory::plugged);
        QSignalSpy unplugged(&directory, &UsbPrinterDirectory::unplugged);
        QSignalSpy borrowed(&directory, &UsbPrinterDirectory::borrowed);
        // Unlike in the test above, no wait stands between the two calls, so lp6 may exist before
        // the directory deals with the loss of lp0.
        m_testbed->borrow(UsbTestPrinter::acme().port);
        m_testbed->giveBack(UsbTestPrinter::acme().port, 6);
        QTRY_COMPARE_WITH_TIMEOUT(plugged.size(), 1, 10'000);
        // Checked without a wait of its own: borrowed has to be sent before the plugged signal
        // that ends the borrow.
        QCOMPARE(borrowed.size(), 1);
        QCOMPARE(unplugged.size(), 0);
        QCOMPARE(plugged.first().first().value<UsbPrinterDevice>().devicePath, "/dev/usb/lp6");
    }

    // The advice depends on who holds the interface: an empty driver means nobody, usbfs a program
    // working from user space, and another name a kernel driver, which the text then names.
    void printerWithoutANodeIsLoggedOnce_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("advice");

        QTest::newRow("no driver") << QString()
                                   << QStringLiteral(
                                          "no printer driver serves it. Load the kernel's USB printer "
                                          "driver (sudo modprobe usblp) and make sure that no file in "
                                          "/etc/modprobe.d blacklists usblp; the printer is found at the "
                                          "next discovery run");
        QTest::newRow("held by a program")
            << QStringLiteral("usbfs")
            << QStringLiteral("another program holds it, most likely a print spooler queue for the same "
                              "printer. Remove that queue or stop the program; the printer is found once it "
                              "is given back");
        QTest::newRow("another driver")
            << QStringLiteral("pos_printer")
            << QStringLiteral(
                   "the driver pos_printer serves it instead of the kernel's USB printer driver "
                   "(usblp). Unbind pos_printer from it or remove what installed pos_printer, then "
                   "plug the printer in again");
    }

    void printerWithoutANodeIsLoggedOnce() {
        QFETCH(QString, driver);
        QFETCH(QString, advice);
        LogCapture log;
        UdevUsbPrinterDirectory directory;
        m_testbed->plug(UsbTestPrinter::borealis());
        QVERIFY(m_testbed->plugWithoutNode(UsbTestPrinter::acme(), driver));
        // Borealis has a node and acme has none, so each run lists 1 of the 2. Three runs must
        // leave one log line, with the identifiers in hexadecimal, unlike in device names.
        for (int run = 0; run < 3; ++run)
            QCOMPARE(directory.present().size(), 1);
        QCOMPARE(log.lines().filter(QStringLiteral("no device node")),
                 QStringList{"LogService: The USB printer Acme RP-80 (04b8:0202, USB port 1-1) cannot be "
                             "printed on, as it has no device node: " +
                             advice});

        // Unplugged and plugged in again (umockdev cannot add a removed device again: at another port) in
        // the same run: still told once.
        m_testbed->remove(UsbTestPrinter::acme().port);
        // The serial number is the same but the port is 1-3 instead of 1-1, so reports already
        // made cannot be remembered by port alone.
        UsbTestPrinter again = UsbTestPrinter::acme();
        again.port = QStringLiteral("1-3");
        QVERIFY(m_testbed->plugWithoutNode(again, driver));
        directory.present();
        QCOMPARE(log.lines().filter(QStringLiteral("no device node")).size(), 1);
    }

    // Interfaces the printer driver does not take: IPP over USB only, or another class.
    void interfacesThePrinterDriverLeavesAloneAreNotLogged() {
        // One USB device with two interfaces beneath it. In these records E lines are udev
        // properties, A lines are sysfs attributes, and a blank line ends a record.
        const QString usb = QStringLiteral("P: /devices/pci0000:00/0000:00:14.0/usb1/1-5\nE: SUBSYSTEM=usb\n"
                                           "E: DEVTYPE=usb_device\nA: idVendor=03f0\nA: idProduct=0c2a\n\n");
        // Has the printer class 07 and is held through usbfs, which on an ordinary printer
        // interface would be logged as held by a program. Protocol 04 sets it apart.
        const QString ipp = QStringLiteral("P: /devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0\n"
                                           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbfs\n"
                                           "A: bInterfaceClass=07\nA: bInterfaceSubClass=01\n"
                                           "A: bInterfaceProtocol=04\n\n");
        // Class 08 is mass storage. No driver is given, so the class alone keeps it from being
        // reported as a printer that no driver serves.
        const QString storage = QStringLiteral("P: /devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.1\n"
                                               "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                                               "A: bInterfaceClass=08\n");
        QVERIFY(m_testbed->add(usb + ipp + storage));
        LogCapture log;
        UdevUsbPrinterDirectory directory;
        QCOMPARE(directory.present(), QList<UsbPrinterDevice>());
        QCOMPARE(log.lines().filter(QStringLiteral("no device node")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUdevUsbPrinterDirectory)
#include "tst_udev_usb_printer_directory.moc"
