#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

typedef struct _UMockdevTestbed UMockdevTestbed;

// One USB receipt printer as the kernel shows it: the USB device, its printer interface and, below that,
// the printer driver's node lpN (udev subsystem "usbmisc"). Identifiers are sysfs text, hexadecimal.
struct UsbTestPrinter {
    QString vendorId = QStringLiteral("04b8");
    QString productId = QStringLiteral("0202");
    // None when empty.
    QString serial;
    // The interface's IEEE 1284 device ID ("MFG:…;MDL:…;"); none when empty.
    QString ieee1284Id;
    // The USB port path, which is the USB device's name ("1-1", "1-1.2").
    QString port = QStringLiteral("1-1");
    int lpNumber = 0;

    // The printers the tests plug in: an Acme RP-80 with a serial number on port 1-1 as lp0
    // ("usb:1208-514:serial:ABC123"), and a Borealis TX 58 without one, with the long 1284 keys, on 1-1.2 as
    // lp1.
    static UsbTestPrinter acme() {
        UsbTestPrinter printer;
        printer.serial = QStringLiteral("ABC123");
        printer.ieee1284Id = QStringLiteral("MFG:Acme;CMD:ESC/POS;MDL:RP-80;CLS:PRINTER;");
        return printer;
    }
    static UsbTestPrinter borealis() {
        UsbTestPrinter printer;
        printer.vendorId = QStringLiteral("0dd4");
        printer.productId = QStringLiteral("0205");
        printer.ieee1284Id = QStringLiteral("MANUFACTURER:Borealis;MODEL:TX 58;");
        printer.port = QStringLiteral("1-1.2");
        printer.lpNumber = 1;
        return printer;
    }
};

// USB printers in a umockdev testbed: their sysfs entries, what udev says of them and their device nodes,
// for a process that runs under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0; CMake:
// tesmor_run_under_umockdev). The node of a printer is a pseudo-terminal: what the program under test writes
// to /dev/usb/lpN comes out at the test's end (nodeFd, readNode), and what the test writes there the program
// reads. plug and unplug send the uevents that a udev monitor in the process receives. Everything plugged in
// goes with the testbed.
class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Whether this process runs under the preload library; without it the testbed reaches nothing.
    static bool isPreloaded();

    // Plugs the printer in (its devices and their "add" uevents); gives its node, "/dev/usb/lpN", or an empty
    // text when umockdev refused the devices.
    QString plug(const UsbTestPrinter& printer);
    // Plugs in a printer that the printer driver does not serve: its USB device and printer interface
    // (bound to `driver`, or to none when it is empty), no node. remove() takes it away.
    bool plugWithoutNode(const UsbTestPrinter& printer, const QString& driver);
    // Another program takes the printer on `port` from the printer driver, as a print spooler's USB backend
    // does: the "remove" uevent of its node, the node goes, the USB device and its interface stay (claimed
    // through usbfs).
    void borrow(const QString& port);
    // Gives the borrowed printer on `port` back under node lp`lpNumber` (umockdev cannot make a node of a
    // removed node's name again) with its "add" uevent; gives the new node, empty when umockdev refused it.
    QString giveBack(const QString& port, int lpNumber);
    // Pulls the printer on `port` out: the "remove" uevent of its node, then its devices and node go.
    void unplug(const QString& port);
    // Takes the printer on `port` away without a uevent, as if it had been pulled out while nobody listened.
    void remove(const QString& port);
    // Devices as umockdev-record describes them ("P:", "N:", "E:", "A:" lines; paragraphs for devices), for
    // shapes plug does not make; false when umockdev refuses the record.
    bool add(const QString& record);
    // A uevent ("add", "remove", "change") for the device at sysfs path "/sys/devices/…".
    void uevent(const QString& sysPath, const QString& action);

    // The test's end of a node, in raw mode so that bytes pass unchanged; -1 when there is no such node.
    // The testbed owns it.
    int nodeFd(const QString& devicePath);
    // What the program has written to the node and the test has not read yet; never waits.
    QByteArray readNode(const QString& devicePath);
    // Hands bytes to the program's reads of the node; false when they could not all be written.
    bool writeNode(const QString& devicePath, const QByteArray& bytes);

    // Sysfs paths of a printer's devices.
    static QString usbDevicePath(const QString& port);
    static QString nodeSysPath(const UsbTestPrinter& printer);

private:
    UMockdevTestbed* m_testbed = nullptr;
    QHash<QString, UsbTestPrinter> m_plugged; // by port
    QSet<QString> m_withoutNode;              // ports of printers without a node
    QHash<QString, int> m_rawNodes;           // node fds already put in raw mode, by device path
};
