/*
 * Checks that the text an EncodedPrinterList keeps matches what LocalPrinter::encode writes for
 * the same list. The table rows hold changes as functions; for each row the test builds fresh
 * printers, encodes them, applies the change and updates again. The second update's return value
 * and the new text are then checked against the row. Two further tests cover the reuse of the
 * bytes and the empty list.
 */
#include <models/encoded_printer_list.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>

#include <QTest>

#include <functional>

namespace {

// The list shares its printers with the three pointers, so a change through kitchen, bar or till
// also changes what the list holds. Members are initialised in declaration order, so list has to
// stay below the pointers it copies.
struct Printers {
    std::shared_ptr<NetworkPrinter> kitchen = std::make_shared<NetworkPrinter>(
        QStringLiteral("10.0.0.7"), QStringLiteral("TM-m30"), QStringLiteral("00:1b:a9:0c:0d:0e"),
        QStringLiteral("Cocina"), 2, std::nullopt, PrinterRole::orders);
    std::shared_ptr<NetworkPrinter> bar = std::make_shared<NetworkPrinter>(
        QStringLiteral("10.0.0.8"), std::nullopt, QStringLiteral("00:1b:a9:0c:0d:0f"),
        QStringLiteral("Barra"), 1, 9101, PrinterRole::both);
    std::shared_ptr<UsbPrinter> till = std::make_shared<UsbPrinter>(
        QStringLiteral("/dev/usb/lp0"), QStringLiteral("Caja"), QStringLiteral("0e15"), PrinterRole::invoices,
        QStringLiteral("04b8"), 2);
    // Rows rely on these positions: removeAt(1) takes out bar, and swapItemsAt(0, 2) exchanges
    // kitchen and till.
    LocalPrinterList list{kitchen, bar, till};
};

using Change = std::function<void(Printers&)>;

} // namespace

// Lets a table column carry the function. The macro has to stand at global scope, hence after the
// unnamed namespace.
Q_DECLARE_METATYPE(Change)

// The kept text of a printer list must be what writing the list afresh gives, after any change to any
// printer or to the list, whoever makes it.
class TestEncodedPrinterList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsEveryChange_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("shows");

        QTest::newRow("name") << Change([](Printers& p) { p.kitchen->name = QStringLiteral("Cocina 2"); })
                              << true;
        QTest::newRow("name removed") << Change([](Printers& p) { p.bar->name.reset(); }) << true;
        QTest::newRow("paper size") << Change([](Printers& p) { p.kitchen->paperSize = 1; }) << true;
        // kitchen starts with orders, so adding invoices gives both. Adding orders would leave the
        // role as it is and show nothing.
        QTest::newRow("role added") << Change([](Printers& p) { p.kitchen->setRole(PrinterRole::invoices); })
                                    << true;
        QTest::newRow("role removed")
            << Change([](Printers& p) { p.bar->removeRole(PrinterRole::orders); }) << true;
        QTest::newRow("zones") << Change([](Printers& p) { p.till->zoneIDs = {QStringLiteral("terraza")}; })
                               << true;
        QTest::newRow("zone appended")
            << Change([](Printers& p) { p.kitchen->zoneIDs.append(QStringLiteral("z")); }) << true;
        QTest::newRow("device name") << Change([](Printers& p) {
            p.bar->deviceName = QStringLiteral("TM-T20");
        }) << true;
        QTest::newRow("bluetooth") << Change([](Printers& p) { p.till->isBle = true; }) << true;
        QTest::newRow("address from discovery") << Change([](Printers& p) {
            NetworkPrinter found(QStringLiteral("10.0.0.70"), std::nullopt,
                                 QStringLiteral("00:1b:a9:0c:0d:0e"));
            p.kitchen->updateDataFromLocalLink(found);
        }) << true;
        QTest::newRow("USB identifiers from discovery") << Change([](Printers& p) {
            UsbPrinter found(QStringLiteral("/dev/usb/lp0"), std::nullopt, QStringLiteral("0202"),
                             PrinterRole::na, QStringLiteral("0519"));
            p.till->updateDataFromLocalLink(found);
        }) << true;
        QTest::newRow("printer added") << Change([](Printers& p) {
            p.list.append(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.9"), std::nullopt,
                                                           QStringLiteral("00:1b:a9:0c:0d:10")));
        }) << true;
        QTest::newRow("printer taken out") << Change([](Printers& p) { p.list.removeAt(1); }) << true;
        QTest::newRow("order of the list") << Change([](Printers& p) { p.list.swapItemsAt(0, 2); }) << true;
        QTest::newRow("all taken out") << Change([](Printers& p) { p.list.clear(); }) << true;
        // The printer JSON does not carry these.
        QTest::newRow("online state") << Change([](Printers& p) { p.kitchen->isConnected = true; }) << false;
        QTest::newRow("mock flag") << Change([](Printers& p) { p.bar->isMock = true; }) << false;
        // Writes the values the printers already have, so update must judge by the values and not
        // by the fact that something was assigned.
        QTest::newRow("same values again") << Change([](Printers& p) {
            p.kitchen->name = QStringLiteral("Cocina");
            p.bar->paperSize = 1;
        }) << false;
    }

    void followsEveryChange() {
        QFETCH(Change, change);
        QFETCH(bool, shows);
        Printers printers;
        EncodedPrinterList encoded;
        QVERIFY(encoded.update(printers.list));
        const QByteArray before = encoded.text();
        QCOMPARE(before, LocalPrinter::encode(printers.list));
        // With nothing changed, update must report false. Without this check, a true after the
        // change could come from an update that reports true each time.
        QVERIFY(!encoded.update(printers.list));

        change(printers);

        QCOMPARE(encoded.update(printers.list), shows);
        QCOMPARE(encoded.text(), LocalPrinter::encode(printers.list));
        // Ties the return value to the bytes: the text differs from the first one exactly when the
        // row says the change shows.
        QCOMPARE(encoded.text() != before, shows);
    }

    void unchangedListSharesItsBytes() {
        Printers printers;
        EncodedPrinterList encoded;
        encoded.update(printers.list);
        const QByteArray first = encoded.text();
        encoded.update(printers.list);
        // Stricter than comparing texts: isSharedWith is true only when both arrays use the same
        // data, so an equal text written again would fail here.
        QVERIFY(encoded.text().isSharedWith(first));
    }

    void emptyListIsWrittenOnce() {
        EncodedPrinterList encoded;
        // The first update counts as a change even for an empty list, because "[]" has not been
        // written yet.
        QVERIFY(encoded.update({}));
        QCOMPARE(encoded.text(), QByteArray("[]"));
        QVERIFY(!encoded.update({}));
    }
};

QTEST_GUILESS_MAIN(TestEncodedPrinterList)
#include "tst_encoded_printer_list.moc"
