// What a USB printer is called and identified by, from the text the system gives of it: the IEEE 1284
// device ID, sysfs identifiers, the device name that finds the printer again, and the name of a new printer.
#include <services/local_connection_service/usb_printer_identity.h>

#include <QtTest>

using namespace UsbPrinterIdentity;

// Checks the pure text functions that give a USB printer its identity, each through a table of
// inputs and expected results. They read maker and model from a device ID, turn hexadecimal
// identifiers into decimal, build a device name and get the serial number back out of it, and put
// together a name for a new printer. The tables write "no result" as an empty string, and the test
// slots map a missing optional to that; only the slot for foreign device names compares with
// nullopt directly.
class TestUsbPrinterIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesDeviceId_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("model");

        QTest::newRow("short keys") << QByteArray("MFG:Acme;CMD:ESC/POS;MDL:RP-80;CLS:PRINTER;") << "Acme"
                                    << "RP-80";
        QTest::newRow("long keys") << QByteArray("MANUFACTURER:Borealis;COMMAND SET:ESC/POS;MODEL:TX 58;")
                                   << "Borealis"
                                   << "TX 58";
        QTest::newRow("keys in any case, spaces around") << QByteArray(" mfg : Acme ; Mdl : RP-80 ") << "Acme"
                                                         << "RP-80";
        // The line break after the last semicolon must not become a field or part of a value.
        QTest::newRow("as the driver's attribute ends") << QByteArray("MFG:Acme;MDL:RP-80;\n") << "Acme"
                                                        << "RP-80";
        // Short and long keys share one place: MDL has already set the model when MODEL:Other
        // comes, and MFG the manufacturer when MANUFACTURER:X comes. The order of the two fields
        // does not matter.
        QTest::newRow("the first of each counts")
            << QByteArray("MDL:RP-80;MFG:Acme;MODEL:Other;MANUFACTURER:X;") << "Acme"
            << "RP-80";
        // An empty MFG does not count as the first one, so the later MANUFACTURER still fills the
        // place. Nothing follows the empty MDL, and the model stays empty.
        QTest::newRow("an empty value says nothing") << QByteArray("MFG:;MANUFACTURER:Acme;MDL:;") << "Acme"
                                                     << "";
        QTest::newRow("no model") << QByteArray("MFG:Acme;CLS:PRINTER;") << "Acme"
                                  << "";
        // The control characters are dropped without a space in their place, so Ac, 0x01, me
        // becomes Acme.
        QTest::newRow("control characters taken out") << QByteArray("MFG:Ac\x01me;MDL:RP\x7f-80;") << "Acme"
                                                      << "RP-80";
        // Covers text without a colon, empty fields, and a colon with no key before it; none of
        // them may set a value or stop the parser.
        QTest::newRow("not fields") << QByteArray("just some text;;:;:x") << ""
                                    << "";
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
    }

    void parsesDeviceId() {
        QFETCH(QByteArray, text);
        QFETCH(QString, manufacturer);
        QFETCH(QString, model);
        const Ieee1284Id id = parseIeee1284Id(text);
        QCOMPARE(id.manufacturer, manufacturer);
        QCOMPARE(id.model, model);
    }

    void convertsIdentifiers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("decimal"); // empty: not an identifier

        // 04b8 is 4 * 256 + 11 * 16 + 8 = 1208, and 0202 in the next row is 2 * 256 + 2 = 514: the
        // pair that the device names below begin with.
        QTest::newRow("vendor") << QByteArray("04b8") << "1208";
        QTest::newRow("product") << QByteArray("0202") << "514";
        QTest::newRow("upper case with a newline") << QByteArray("04B8\n") << "1208";
        QTest::newRow("highest") << QByteArray("ffff") << "65535";
        // Fewer than four digits are accepted, so leading zeros are not required.
        QTest::newRow("short") << QByteArray("1") << "1";
        QTest::newRow("empty") << QByteArray("") << "";
        QTest::newRow("blank") << QByteArray(" \n") << "";
        QTest::newRow("not hexadecimal") << QByteArray("zz") << "";
        // The value would be 65536 + 1208. Cut down to 16 bits it would pass for vendor 1208, so
        // it has to be refused instead.
        QTest::newRow("too long") << QByteArray("104b8") << "";
        // Four characters long, so the length alone does not rule it out; the x has to be refused
        // as a digit. Qt's own conversion in base 16 would accept this prefix.
        QTest::newRow("prefixed") << QByteArray("0x4b") << "";
        QTest::newRow("signed") << QByteArray("-1") << "";
    }

    void convertsIdentifiers() {
        QFETCH(QByteArray, text);
        QFETCH(QString, decimal);
        QCOMPARE(decimalFromHex(text).value_or(QString()), decimal);
    }

    void namesFindTheSerialNumberAgain_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("serialOf"); // empty: none

        // The name consists of the two decimal identifiers and then the serial number. The port
        // 1-1 does not appear in it, so the name stays the same when the printer moves to another
        // port.
        QTest::newRow("serial number") << "ABC123"
                                       << "1-1"
                                       << "usb:1208-514:serial:ABC123"
                                       << "ABC123";
        // Everything after "serial:" belongs to the serial number, further colons and spaces
        // included, so the name cannot simply be split at its colons.
        QTest::newRow("serial number with a colon") << "A:B C"
                                                    << "1-1"
                                                    << "usb:1208-514:serial:A:B C"
                                                    << "A:B C";
        // Without a serial number the port stands in, and such a name holds only as long as the
        // printer stays at that port.
        QTest::newRow("no serial number: the port") << ""
                                                    << "1-1.2"
                                                    << "usb:1208-514:port:1-1.2"
                                                    << "";
    }

    void namesFindTheSerialNumberAgain() {
        QFETCH(QString, serial);
        QFETCH(QString, port);
        QFETCH(QString, deviceName);
        QFETCH(QString, serialOf);
        // Called through the namespace because the local string deviceName hides the function of
        // the same name; serialOf below is hidden in the same way.
        const QString made =
            UsbPrinterIdentity::deviceName(QStringLiteral("1208"), QStringLiteral("514"), serial, port);
        QCOMPARE(made, deviceName);
        QCOMPARE(UsbPrinterIdentity::serialOf(made).value_or(QString()), serialOf);
    }

    void otherNamesHoldNoSerialNumber_data() {
        QTest::addColumn<QString>("deviceName");
        QTest::newRow("developer mode's mock") << "USB-MOCK-001";
        QTest::newRow("a device node") << "/dev/usb/lp0";
        // The form is right but nothing follows it, which has to give no serial number rather than
        // an empty one.
        QTest::newRow("empty serial number") << "usb:1208-514:serial:";
        // "serial:" counts only directly after the identifiers. Searching for it anywhere in the
        // name would find X here.
        QTest::newRow("serial form further in") << "usb:1208-514:port:1-1:serial:X";
        QTest::newRow("not ours") << "lp:serial:X";
    }

    void otherNamesHoldNoSerialNumber() {
        QFETCH(QString, deviceName);
        // Compared with nullopt itself, so an optional holding an empty string would fail the row.
        QCOMPARE(serialOf(deviceName), std::nullopt);
    }

    void namesNewPrinters_data() {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name"); // empty: none

        QTest::newRow("both") << "Acme"
                              << "RP-80"
                              << "Acme RP-80";
        // The manufacturer is recognised in the model regardless of case, and the model keeps its
        // own spelling; plain joining would give "Acme ACME RP-80".
        QTest::newRow("model names the manufacturer") << "Acme"
                                                      << "ACME RP-80"
                                                      << "ACME RP-80";
        QTest::newRow("model only") << ""
                                    << "RP-80"
                                    << "RP-80";
        QTest::newRow("manufacturer only") << "Acme"
                                           << ""
                                           << "Acme";
        // With neither part there is no name at all, and the caller has to handle the empty
        // optional.
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
    }

    void namesNewPrinters() {
        QFETCH(QString, manufacturer);
        QFETCH(QString, model);
        QFETCH(QString, name);
        // The braces fill manufacturer and model by position; both are strings, so swapping them
        // would still compile.
        QCOMPARE(printerName({manufacturer, model}).value_or(QString()), name);
    }
};

// Runs without an application object, since these functions only work on text. A test that needs
// an event loop would need a different main macro.
QTEST_APPLESS_MAIN(TestUsbPrinterIdentity)
#include "tst_usb_printer_identity.moc"
