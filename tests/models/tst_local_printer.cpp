/*
 * Checks how network and USB printers are written to JSON, read back, identified, given roles and
 * brought up to date from a discovered copy. Most tables store factories instead of printers, so a
 * test builds its own object when it runs and can change it without touching another row. The
 * helpers net and usb make those factories, and read turns a JSON text into a printer. Reading a
 * single object reports a wrong type by throwing AppError, while decoding a list logs the problem
 * and goes on, so the decode tests capture the log.
 */
#include <core/app_error.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/local_printer.h>
#include <models/network_device.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using PrinterFactory = std::function<std::shared_ptr<LocalPrinter>()>;
// QTest needs these types known to the meta-type system before they can be used in addColumn and
// QFETCH.
Q_DECLARE_METATYPE(PrinterFactory)
Q_DECLARE_METATYPE(PrinterRole)
Q_DECLARE_METATYPE(PrinterType)

namespace {

// Stands for a missing value in QString columns, where an empty text is a value of its own. opt
// and show convert between this marker and std::nullopt.
const QString none = QStringLiteral("<none>");

// An empty text stays a present value: opt("") holds "", and only the marker gives std::nullopt.
std::optional<QString> opt(const QString& text) {
    return text == none ? std::nullopt : std::optional<QString>(text);
}

// The reverse of opt, so that an optional can be compared with a plain text column and a failure
// prints something readable.
QString show(const std::optional<QString>& text) {
    return text.value_or(none);
}

// Broken JSON, or JSON that is not an object, is a mistake in the test data and ends the program.
// An AppError from readPrinterJson is left to reach the caller, which readerTypeChecks depends on.
std::shared_ptr<LocalPrinter> read(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("test JSON is broken: %s", json.constData());
    return LocalPrinter::readPrinterJson(document.object());
}

// Returns a factory, so each call gives a new printer. The lambda captures by value because the
// parameters are gone by the time a test calls it. The zones and the online flag are set after
// construction, as they are not passed to the constructor. The default paperSize 2 is the code
// written as 80.
PrinterFactory net(std::optional<QString> address, std::optional<QString> deviceName,
                   std::optional<QString> macAddress, std::optional<QString> name = std::nullopt,
                   int paperSize = 2, std::optional<int> port = std::nullopt,
                   PrinterRole role = PrinterRole::na, QStringList zoneIDs = {}, bool connected = false) {
    return [=] {
        auto printer =
            std::make_shared<NetworkPrinter>(address, deviceName, macAddress, name, paperSize, port, role);
        printer->zoneIDs = zoneIDs;
        printer->isConnected = connected;
        return std::static_pointer_cast<LocalPrinter>(printer);
    };
}

// Takes the arguments in the order of the UsbPrinter constructor, with the product before the
// vendor: "514", role, "1208" makes the deviceID "1208-514". Swapping the two still compiles,
// since both are texts.
PrinterFactory usb(std::optional<QString> deviceName, std::optional<QString> name,
                   std::optional<QString> productId, PrinterRole role, std::optional<QString> vendorId,
                   int paperSize = 2, QStringList zoneIDs = {}, bool connected = false) {
    return [=] {
        auto printer = std::make_shared<UsbPrinter>(deviceName, name, productId, role, vendorId, paperSize);
        printer->zoneIDs = zoneIDs;
        printer->isConnected = connected;
        return std::static_pointer_cast<LocalPrinter>(printer);
    };
}

// Matches by prefix because the rest of a logged line depends on the error.
qsizetype countStartingWith(const QStringList& lines, const QString& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.startsWith(prefix); });
}

} // namespace

class TestLocalPrinter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void toJson_data();
    void toJson();
    // Shares the rows of toJson, so each JSON text serves both as the expected output and as the
    // input to read back. A row added there must therefore hold in both directions.
    void roundTrip_data() { toJson_data(); }
    void roundTrip();
    void identity_data();
    void identity();
    void readRules_data();
    void readRules();
    void readerTypeChecks_data();
    void readerTypeChecks();
    void decode_data();
    void decode();
    void encode();
    void setRole_data();
    void setRole();
    void removeRole_data();
    void removeRole();
    void updateDataFromLocalLink_data();
    void updateDataFromLocalLink();
    void roleOperations_data();
    void roleOperations();
    void parse_data();
    void parse();
    void networkDevice_data();
    void networkDevice();
    void usbDistinctDeviceID_data();
    void usbDistinctDeviceID();

private:
    // The English texts, the root's for the screens.
    Translations m_translations;
};

// QTest runs this once before the first test. The asset root is set before the English texts are
// loaded, and the registration comes last, once they are there. roleOperations compares its labels
// with these texts.
void TestLocalPrinter::initTestCase() {
    I18n::setAssetRoot(QStringLiteral(PRINTER_I18N_FIXTURES));
    m_translations.load(QLocale(QLocale::English));
    ServiceLocator::instance().registerSingleton<Translations>(m_translations);
}

// The JSON is compared byte for byte, so the order of the keys and the choice between null and an
// empty text are part of what is checked.
void TestLocalPrinter::toJson_data() {
    QTest::addColumn<PrinterFactory>("printer");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("network with MAC")
        << net("192.168.1.50", std::nullopt, "00:11:22:33:44:55")
        << QByteArray(R"({"deviceID":"00:11:22:33:44:55","deviceName":null,)"
                      R"("address":"192.168.1.50","macAddress":"00:11:22:33:44:55",)"
                      R"("port":9100,"vendorId":null,"productId":null,)"
                      R"("typePrinter":"network","isBle":false,"paperSize":80,)"
                      R"("role":"na","zoneIDs":[],"name":null})");
    // For a network printer a missing address or MAC address is written as "", a missing port as
    // 9100, and the deviceID falls back to "NET-UNKNOWN". The vendor and product stay null.
    QTest::newRow("network without anything")
        << net(std::nullopt, std::nullopt, std::nullopt)
        << QByteArray(R"({"deviceID":"NET-UNKNOWN","deviceName":null,)"
                      R"("address":"","macAddress":"","port":9100,)"
                      R"("vendorId":null,"productId":null,)"
                      R"("typePrinter":"network","isBle":false,)"
                      R"("paperSize":80,"role":"na","zoneIDs":[],"name":null})");
    // Paper code 3 is written as 80, just like code 2, so the code itself is lost on the way. The
    // empty MAC address makes the deviceID fall back to the address, 10.0.0.2.
    QTest::newRow("network with every field, paper code 3")
        << net("10.0.0.2", "EPSON TM", "", "Barra", 3, 9101, PrinterRole::both, {"z1", "z2"})
        << QByteArray(
               R"({"deviceID":"10.0.0.2","deviceName":"EPSON TM","address":"10.0.0.2","macAddress":"",)"
               R"("port":9101,"vendorId":null,"productId":null,"typePrinter":"network","isBle":false,)"
               R"("paperSize":80,"role":"both","zoneIDs":["z1","z2"],"name":"Barra"})");
    // Uses its own lambda because net has no parameter for byAddress. The key is written here,
    // where the flag is true, and is absent from the rows that leave the flag alone.
    QTest::newRow("network added by host name: its port and the marker")
        << PrinterFactory([] {
               auto printer = std::make_shared<NetworkPrinter>("kitchen-printer", std::nullopt, std::nullopt,
                                                               "Cocina", 2, 9101, PrinterRole::orders);
               printer->byAddress = true;
               return std::shared_ptr<LocalPrinter>(printer);
           })
        << QByteArray(R"({"deviceID":"kitchen-printer","deviceName":null,"address":"kitchen-printer",)"
                      R"("macAddress":"","port":9101,"vendorId":null,"productId":null,)"
                      R"("typePrinter":"network","isBle":false,"paperSize":80,"role":"orders",)"
                      R"("zoneIDs":[],"name":"Cocina","byAddress":true})");
    // Paper code 1 is written as 58. The network keys are still present for a USB printer, but as
    // null.
    QTest::newRow("usb 58 mm") << usb("POS-80", "Caja", "514", PrinterRole::orders, "1208", 1, {"z1"})
                               << QByteArray(
                                      R"({"deviceID":"1208-514","deviceName":"POS-80","address":null,)"
                                      R"("macAddress":null,"port":null,"vendorId":"1208","productId":"514",)"
                                      R"("typePrinter":"usb","isBle":false,"paperSize":58,"role":"orders",)"
                                      R"("zoneIDs":["z1"],"name":"Caja"})");
    // Missing USB identifiers are written as the text "0" and not as null, which gives the
    // deviceID "0-0".
    QTest::newRow("usb without identifiers")
        << usb(std::nullopt, std::nullopt, std::nullopt, PrinterRole::invoices, std::nullopt)
        << QByteArray(R"({"deviceID":"0-0","deviceName":null,"address":null,)"
                      R"("macAddress":null,"port":null,"vendorId":"0",)"
                      R"("productId":"0","typePrinter":"usb","isBle":false,)"
                      R"("paperSize":80,"role":"invoices","zoneIDs":[],)"
                      R"("name":null})");
}

void TestLocalPrinter::toJson() {
    QFETCH(PrinterFactory, printer);
    QFETCH(QByteArray, json);
    QCOMPARE(printer()->toJson().toCompactJson(), json);
}

void TestLocalPrinter::roundTrip() {
    QFETCH(PrinterFactory, printer);
    QFETCH(QByteArray, json);
    const auto original = printer();
    const auto copy = read(json);
    QCOMPARE(copy->typePrinter, original->typePrinter);
    // Through references: clang warns of the smart pointers' operator* as a side effect inside typeid.
    const auto& copied = *copy;
    const auto& made = *original;
    // typeid on a reference to a polymorphic object gives its dynamic type, so this checks that
    // the reader made the right class, beyond setting typePrinter.
    QCOMPARE(typeid(copied).name(), typeid(made).name());
    QCOMPARE(copy->toJson().toCompactJson(), json);
    QCOMPARE(copy->deviceID(), original->deviceID());
    QCOMPARE(copy->byAddress, original->byAddress);
    // Code 1 survives as 58, while 2 and 3 are both written as 80 and come back as 2.
    QCOMPARE(copy->paperSize, original->paperSize == 1 ? 1 : 2);
    // The online state and the mock flag are not in the JSON, so a printer that was just read
    // starts with both off.
    QVERIFY(!copy->isConnected);
    QVERIFY(!copy->isMock);
}

// A network printer is identified by its MAC address, then its address, then its device name, with
// an empty MAC address passed over. A USB printer uses vendor-product when both are known, then
// its device name, then "0-0". The display name follows another order: the given name, the device
// name, then the MAC address or the vendor.
void TestLocalPrinter::identity_data() {
    QTest::addColumn<PrinterFactory>("printer");
    QTest::addColumn<QString>("deviceID");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("network: MAC first")
        << net("192.168.1.50", "Dev", "00:11:22:33:44:55") << "00:11:22:33:44:55"
        << "Dev";
    // The address serves as deviceID but not as display name, so the latter stays empty here.
    QTest::newRow("network: empty MAC, address") << net("192.168.1.50", std::nullopt, "") << "192.168.1.50"
                                                 << "";
    QTest::newRow("network: device name") << net(std::nullopt, "NetDev", std::nullopt) << "NetDev"
                                          << "NetDev";
    QTest::newRow("network: nothing") << net(std::nullopt, std::nullopt, std::nullopt) << "NET-UNKNOWN"
                                      << "";
    QTest::newRow("network: name wins for display") << net("1.2.3.4", "Dev", "AA", "Cocina") << "AA"
                                                    << "Cocina";
    QTest::newRow("network: MAC for display") << net("1.2.3.4", std::nullopt, "AA") << "AA"
                                              << "AA";
    QTest::newRow("usb: vendor-product")
        << usb("POS", std::nullopt, "514", PrinterRole::na, "1208") << "1208-514"
        << "POS";
    // Vendor "0" counts as unknown. The deviceID is therefore the device name "POS" and not
    // "0-514".
    QTest::newRow("usb: vendor 0") << usb("POS", std::nullopt, "514", PrinterRole::na, "0") << "POS"
                                   << "POS";
    // A product without a vendor is not enough: the result is "0-0", not "0-514". The display name
    // ends at the vendor, whose default is "0".
    QTest::newRow("usb: no vendor, no device name")
        << usb(std::nullopt, std::nullopt, "514", PrinterRole::na, std::nullopt) << "0-0"
        << "0";
    QTest::newRow("usb: no product") << usb("POS", "Caja", std::nullopt, PrinterRole::na, "1208") << "POS"
                                     << "Caja";
    // One identifier alone does not make a deviceID, yet the vendor is still good enough as a
    // display name.
    QTest::newRow("usb: vendor for display")
        << usb(std::nullopt, std::nullopt, std::nullopt, PrinterRole::na, "1208") << "0-0"
        << "1208";
}

void TestLocalPrinter::identity() {
    QFETCH(PrinterFactory, printer);
    QFETCH(QString, deviceID);
    QFETCH(QString, displayName);
    const auto made = printer();
    QCOMPARE(made->deviceID(), deviceID);
    QCOMPARE(made->displayName(), displayName);
}

// Each row gives an object with just the keys it is about, so the other columns show the defaults:
// paper code 2, role na, no zones, port 9100 and type network.
void TestLocalPrinter::readRules_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("paperSize");
    QTest::addColumn<PrinterRole>("role");
    QTest::addColumn<QStringList>("zoneIDs");
    QTest::addColumn<int>("port"); // the accessor; -1 for none
    QTest::addColumn<PrinterType>("type");

    // Hides the net factory helper inside this function, where net is only a printer type.
    const auto net = PrinterType::network;
    const auto na = PrinterRole::na;
    QTest::newRow("paperSize 58") << QByteArray(R"({"paperSize":58})") << 1 << na << QStringList() << 9100
                                  << net;
    // The number 58 and the text "58" both give code 1. The rows below show that other values,
    // even 58.5, which is not cut down to 58, give code 2.
    QTest::newRow("paperSize text 58")
        << QByteArray(R"({"paperSize":"58"})") << 1 << na << QStringList() << 9100 << net;
    QTest::newRow("paperSize 80") << QByteArray(R"({"paperSize":80})") << 2 << na << QStringList() << 9100
                                  << net;
    QTest::newRow("paperSize 76") << QByteArray(R"({"paperSize":76})") << 2 << na << QStringList() << 9100
                                  << net;
    QTest::newRow("paperSize non-numeric text")
        << QByteArray(R"({"paperSize":"wide"})") << 2 << na << QStringList() << 9100 << net;
    QTest::newRow("paperSize true") << QByteArray(R"({"paperSize":true})") << 2 << na << QStringList() << 9100
                                    << net;
    QTest::newRow("paperSize 58.5") << QByteArray(R"({"paperSize":58.5})") << 2 << na << QStringList() << 9100
                                    << net;
    QTest::newRow("paperSize missing") << QByteArray("{}") << 2 << na << QStringList() << 9100 << net;
    QTest::newRow("role both") << QByteArray(R"({"role":"both"})") << 2 << PrinterRole::both << QStringList()
                               << 9100 << net;
    QTest::newRow("role invoices") << QByteArray(R"({"role":"invoices"})") << 2 << PrinterRole::invoices
                                   << QStringList() << 9100 << net;
    // Role names are matched with their exact case, so "Both" is unknown and reads as na without
    // an error.
    QTest::newRow("role unknown") << QByteArray(R"({"role":"Both"})") << 2 << na << QStringList() << 9100
                                  << net;
    QTest::newRow("role null") << QByteArray(R"({"role":null})") << 2 << na << QStringList() << 9100 << net;
    // Entries that are not text are dropped one by one and the rest keep their order:
    // [1,"a",null,"b"] gives "a", "b".
    QTest::newRow("zoneIDs mixed") << QByteArray(R"({"zoneIDs":[1,"a",null,"b"]})") << 2 << na
                                   << QStringList{"a", "b"} << 9100 << net;
    QTest::newRow("zoneIDs null") << QByteArray(R"({"zoneIDs":null})") << 2 << na << QStringList() << 9100
                                  << net;
    QTest::newRow("port number") << QByteArray(R"({"port":9101})") << 2 << na << QStringList() << 9101 << net;
    QTest::newRow("port text") << QByteArray(R"({"port":"9101"})") << 2 << na << QStringList() << 9101 << net;
    // A port that cannot be read as a number falls back to 9100 and does not make the whole
    // printer fail.
    QTest::newRow("port bad text") << QByteArray(R"({"port":"x"})") << 2 << na << QStringList() << 9100
                                   << net;
    QTest::newRow("port boolean") << QByteArray(R"({"port":true})") << 2 << na << QStringList() << 9100
                                  << net;
    QTest::newRow("type usb") << QByteArray(R"({"typePrinter":"usb","paperSize":"58"})") << 1 << na
                              << QStringList() << -1 << PrinterType::usb;
    // The reader knows two classes, so a stored "bluetooth" comes back as a USB printer with type
    // usb. PrinterTypeExtension::parse, in contrast, does return bluetooth for the same text.
    QTest::newRow("type bluetooth reads as usb")
        << QByteArray(R"({"typePrinter":"bluetooth"})") << 2 << na << QStringList() << -1 << PrinterType::usb;
    QTest::newRow("type unknown reads as network")
        << QByteArray(R"({"typePrinter":"USB"})") << 2 << na << QStringList() << 9100 << net;
    // The network keys are skipped for a USB printer: port() stays empty even though 9101 is
    // stored, while the zones, common to both kinds, are read.
    QTest::newRow("usb ignores network fields")
        << QByteArray(
               R"({"typePrinter":"usb","port":9101,"address":"1.2.3.4","macAddress":"AA","zoneIDs":["z"]})")
        << 2 << na << QStringList{"z"} << -1 << PrinterType::usb;
}

void TestLocalPrinter::readRules() {
    QFETCH(QByteArray, json);
    QFETCH(int, paperSize);
    QFETCH(PrinterRole, role);
    QFETCH(QStringList, zoneIDs);
    QFETCH(int, port);
    QFETCH(PrinterType, type);

    const auto printer = read(json);
    QCOMPARE(printer->paperSize, paperSize);
    QCOMPARE(printer->role, role);
    QCOMPARE(printer->zoneIDs, zoneIDs);
    // No port number in the table is negative, so -1 can stand for a printer that has no port.
    QCOMPARE(printer->port().value_or(-1), port);
    QCOMPARE(printer->typePrinter, type);
    // The class and the typePrinter value must agree; a network object marked as usb would pass
    // the line above and fail here.
    QCOMPARE(dynamic_cast<UsbPrinter*>(printer.get()) != nullptr, type == PrinterType::usb);
    if (type == PrinterType::usb) {
        QCOMPARE(printer->address(), std::nullopt);
        QCOMPARE(printer->macAddress(), std::nullopt);
    }
}

// Text keys and the zone list are strict: a value of the wrong type throws an error that names the
// key. This differs from paperSize and port in readRules, where an unusable value gives the
// default.
void TestLocalPrinter::readerTypeChecks_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty when the object reads

    QTest::newRow("deviceName number") << QByteArray(R"({"deviceName":5})") << "deviceName";
    QTest::newRow("name boolean") << QByteArray(R"({"name":true})") << "name";
    QTest::newRow("address list") << QByteArray(R"({"address":[]})") << "address";
    QTest::newRow("macAddress object") << QByteArray(R"({"macAddress":{}})") << "macAddress";
    QTest::newRow("role number") << QByteArray(R"({"role":3})") << "role";
    QTest::newRow("zoneIDs text") << QByteArray(R"({"zoneIDs":"a"})") << "zoneIDs";
    QTest::newRow("zoneIDs object") << QByteArray(R"({"zoneIDs":{"a":1}})") << "zoneIDs";
    QTest::newRow("typePrinter number") << QByteArray(R"({"typePrinter":1})") << "typePrinter";
    // The identifiers must be text, so the number 1208 is refused although "1208" would read.
    QTest::newRow("usb vendorId number")
        << QByteArray(R"({"typePrinter":"usb","vendorId":1208})") << "vendorId";
    QTest::newRow("usb productId number")
        << QByteArray(R"({"typePrinter":"usb","productId":514})") << "productId";
    // Keys a reader does not read are never checked.
    QTest::newRow("network ignores vendorId") << QByteArray(R"({"vendorId":1208,"productId":[]})") << "";
    QTest::newRow("usb ignores address")
        << QByteArray(R"({"typePrinter":"usb","address":5,"macAddress":1})") << "";
    QTest::newRow("deviceID and isBle not read") << QByteArray(R"({"deviceID":5,"isBle":"yes"})") << "";
}

void TestLocalPrinter::readerTypeChecks() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    try {
        read(json);
        // Reached only when read did not throw, which is right just for the rows with an empty
        // error column.
        QVERIFY2(error.isEmpty(), "a wrongly typed value was accepted");
    } catch (const AppError& e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.text()));
        // Looks for the key within double quotes, so that a word such as role or name elsewhere in
        // the message does not count as naming the key.
        QVERIFY2(e.text().contains(QLatin1Char('"') + error + QLatin1Char('"')), qPrintable(e.text()));
    }
}

// Errors come in two kinds. A text that does not hold a list is one critical error and gives no
// printers, while a broken entry inside a list is an individual error and the other entries are
// still read.
void TestLocalPrinter::decode_data() {
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<QStringList>("deviceIDs");
    QTest::addColumn<int>("individualErrors");
    QTest::addColumn<int>("criticalErrors");

    // The MAC address alone is enough to recognise the printer afterwards, since it becomes the
    // deviceID "M1".
    const QJsonObject m1{{"macAddress", "M1"}};
    QTest::newRow("none") << QJsonValue() << QStringList() << 0 << 0;
    QTest::newRow("number") << QJsonValue(42) << QStringList() << 0 << 0;
    // An object passed as a value is ignored without a log line, but the same object passed as
    // text, two rows below, is a critical error.
    QTest::newRow("object") << QJsonValue(m1) << QStringList() << 0 << 0;
    QTest::newRow("text that is not JSON") << QJsonValue("not json") << QStringList() << 0 << 1;
    QTest::newRow("JSON text that is not a list")
        << QJsonValue(R"({"macAddress":"M1"})") << QStringList() << 0 << 1;
    QTest::newRow("JSON text holding a list")
        << QJsonValue(R"([{"macAddress":"M1"},{"typePrinter":"usb","vendorId":"1","productId":"2"}])")
        << QStringList{"M1", "1-2"} << 0 << 0;
    // The number 42 is skipped silently; only the object whose deviceName is a number is logged,
    // hence one error for two unusable entries.
    QTest::newRow("valid object, number, broken object")
        << QJsonValue(QJsonArray{m1, 42, QJsonObject{{"deviceName", 5}}}) << QStringList{"M1"} << 1 << 0;
    // Entries of a list may themselves be JSON texts. Of these six, M1 and M3 are read; "nope",
    // "[1]" and the one with zoneIDs 7 are logged, and true is skipped, which makes three errors.
    QTest::newRow("texts, some broken")
        << QJsonValue(QJsonArray{R"({"macAddress":"M1"})", "nope", "[1]",
                                 R"({"macAddress":"M2","zoneIDs":7})", R"({"macAddress":"M3"})", true})
        << QStringList{"M1", "M3"} << 3 << 0;
}

void TestLocalPrinter::decode() {
    QFETCH(QJsonValue, data);
    QFETCH(QStringList, deviceIDs);
    QFETCH(int, individualErrors);
    QFETCH(int, criticalErrors);

    // Has to exist before decode runs, or the lines logged there would be missed.
    LogCapture log;
    QStringList ids;
    for (const auto& printer : LocalPrinter::decode(data))
        ids.append(printer->deviceID());
    QCOMPARE(ids, deviceIDs);
    QCOMPARE(countStartingWith(log.lines(), "Error decoding individual printer: "), individualErrors);
    QCOMPARE(countStartingWith(log.lines(), "Critical error in LocalPrinter.decode: "), criticalErrors);
    // Each reported error also reaches the event list.
    QCOMPARE(log.events().size(), individualErrors + criticalErrors);
}

// Mixes a USB and a network printer to show that the list text is each printer's own JSON in list
// order, joined by commas without spaces, and that decoding it gives back the same two.
void TestLocalPrinter::encode() {
    const auto first = usb("POS-80", "Caja", "514", PrinterRole::orders, "1208", 1, {"z1"})();
    const auto second = net("192.168.1.50", std::nullopt, "00:11:22:33:44:55")();
    const QByteArray text = LocalPrinter::encode({first, second});
    QCOMPARE(text, "[" + first->toJson().toCompactJson() + "," + second->toJson().toCompactJson() + "]");
    QCOMPARE(LocalPrinter::encode({}), QByteArray("[]"));

    // Created only now, so the check at the end covers the decoding: text that encode wrote must
    // read back without a logged line.
    LogCapture log;
    const LocalPrinterList back = LocalPrinter::decode(QJsonValue(QString::fromUtf8(text)));
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(0)->toJson().toCompactJson(), first->toJson().toCompactJson());
    QCOMPARE(back.at(1)->toJson().toCompactJson(), second->toJson().toCompactJson());
    QVERIFY(log.lines().isEmpty());
}

// Adding the missing one of orders and invoices gives both, and adding the same role again changes
// nothing.
void TestLocalPrinter::setRole_data() {
    QTest::addColumn<PrinterRole>("current");
    QTest::addColumn<PrinterRole>("added");
    QTest::addColumn<PrinterRole>("expected");
    using R = PrinterRole;
    QTest::newRow("na + orders") << R::na << R::orders << R::orders;
    QTest::newRow("na + invoices") << R::na << R::invoices << R::invoices;
    QTest::newRow("orders + orders") << R::orders << R::orders << R::orders;
    QTest::newRow("orders + invoices") << R::orders << R::invoices << R::both;
    QTest::newRow("invoices + orders") << R::invoices << R::orders << R::both;
    QTest::newRow("invoices + invoices") << R::invoices << R::invoices << R::invoices;
    // From both, setting a single role narrows the printer to that role and does not leave it at
    // both. Callers that mean to add must not expect the result to stay both.
    QTest::newRow("both + orders") << R::both << R::orders << R::orders;
    QTest::newRow("both + invoices") << R::both << R::invoices << R::invoices;
}

void TestLocalPrinter::setRole() {
    QFETCH(PrinterRole, current);
    QFETCH(PrinterRole, added);
    QFETCH(PrinterRole, expected);
    const auto printer = net("1.2.3.4", std::nullopt, "AA", std::nullopt, 2, std::nullopt, current)();
    printer->setRole(added);
    QCOMPARE(printer->role, expected);
}

// Taking one half from both leaves the other half, and taking a role from itself leaves na. A role
// the printer does not have is ignored.
void TestLocalPrinter::removeRole_data() {
    QTest::addColumn<PrinterRole>("current");
    QTest::addColumn<PrinterRole>("removed");
    QTest::addColumn<PrinterRole>("expected");
    using R = PrinterRole;
    QTest::newRow("both - invoices") << R::both << R::invoices << R::orders;
    QTest::newRow("both - orders") << R::both << R::orders << R::invoices;
    QTest::newRow("both - both") << R::both << R::both << R::na;
    QTest::newRow("orders - orders") << R::orders << R::orders << R::na;
    QTest::newRow("orders - invoices") << R::orders << R::invoices << R::orders;
    // Removing both does not mean removing whichever role is there: it acts on a printer whose
    // role is both, and orders stays orders.
    QTest::newRow("orders - both") << R::orders << R::both << R::orders;
    QTest::newRow("invoices - invoices") << R::invoices << R::invoices << R::na;
    QTest::newRow("invoices - orders") << R::invoices << R::orders << R::invoices;
    QTest::newRow("na - orders") << R::na << R::orders << R::na;
}

void TestLocalPrinter::removeRole() {
    QFETCH(PrinterRole, current);
    QFETCH(PrinterRole, removed);
    QFETCH(PrinterRole, expected);
    const auto printer = usb("POS", std::nullopt, "1", current, "2")();
    printer->removeRole(removed);
    QCOMPARE(printer->role, expected);
}

// known is the stored printer and found the copy seen by discovery. The remaining columns give the
// state of known after the update, with the marker for a value it does not have.
void TestLocalPrinter::updateDataFromLocalLink_data() {
    QTest::addColumn<PrinterFactory>("known");
    QTest::addColumn<PrinterFactory>("found");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("vendorId");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("deviceName");

    // The known printers use paper code 1 and the zone "z" because the test compares with these
    // constants. A new row needs a known printer with the same two values.
    const auto knownNet =
        net("10.0.0.1", std::nullopt, "M", "Known", 1, std::nullopt, PrinterRole::orders, {"z"});
    const auto knownUsb = usb("POS", "Caja", std::nullopt, PrinterRole::invoices, std::nullopt, 1, {"z"});
    const auto knownUsbWithIds = usb("POS", "Caja", "514", PrinterRole::invoices, "1208", 1, {"z"});

    // The copy differs in name, paper size, role and zones as well, so the row also proves that
    // these are not taken over along with the address.
    QTest::newRow("network takes address and online flag")
        << knownNet << net("10.0.0.9", std::nullopt, "M", "Other", 2, 9101, PrinterRole::both, {}, true)
        << "10.0.0.9" << none << none << true << none;
    // The flag is taken in both directions: a printer that was online goes offline when the copy
    // has an address but is not connected.
    QTest::newRow("network takes an offline flag with an address")
        << net("10.0.0.1", std::nullopt, "M", "Known", 1, std::nullopt, PrinterRole::orders, {"z"}, true)
        << net("10.0.0.9", std::nullopt, "M") << "10.0.0.9" << none << none << false << none;
    // Without a usable address nothing is taken from the copy, not even its online flag, so the
    // result stays false although the copy is connected.
    QTest::newRow("network ignores a copy with empty address")
        << knownNet << net("", std::nullopt, "M", std::nullopt, 2, std::nullopt, PrinterRole::na, {}, true)
        << "10.0.0.1" << none << none << false << none;
    QTest::newRow("network ignores a copy without address")
        << knownNet
        << net(std::nullopt, std::nullopt, "M", std::nullopt, 2, std::nullopt, PrinterRole::na, {}, true)
        << "10.0.0.1" << none << none << false << none;
    QTest::newRow("network ignores a usb copy")
        << knownNet << usb("POS", std::nullopt, "1", PrinterRole::na, "2", 2, {}, true) << "10.0.0.1" << none
        << none << false << none;
    QTest::newRow("usb takes identifiers and online flag")
        << knownUsb << usb("POS", std::nullopt, "514", PrinterRole::na, "1208", 2, {}, true) << none << "1208"
        << "514" << true << "POS";
    // The copy's missing identifiers have already become "0" in the UsbPrinter, so they count as
    // present and replace "1208" and "514".
    QTest::newRow("usb takes the copy's default identifiers")
        << knownUsbWithIds << usb("POS", std::nullopt, std::nullopt, PrinterRole::na, std::nullopt) << none
        << "0"
        << "0" << false << "POS";
    // A network copy has no vendor or product at all, so the known ones stay. The online flag is
    // still taken, unlike in the opposite case, where a network printer ignores a USB copy.
    QTest::newRow("usb keeps identifiers a network copy lacks")
        << knownUsbWithIds
        << net("10.0.0.9", std::nullopt, "M", std::nullopt, 2, std::nullopt, PrinterRole::na, {}, true)
        << none << "1208"
        << "514" << true << "POS";
    // A printer without a serial number is named after its USB port, and it may come back on another.
    QTest::newRow("usb takes the device name of a printer plugged in now")
        << knownUsbWithIds
        << usb("usb:1208-514:port:1-4", std::nullopt, "514", PrinterRole::na, "1208", 2, {}, true) << none
        << "1208"
        << "514" << true << "usb:1208-514:port:1-4";
    // The same copy as in the row above but offline: the device name changes only when the copy is
    // connected.
    QTest::newRow("usb keeps its device name against a copy not plugged in")
        << knownUsbWithIds << usb("usb:1208-514:port:1-4", std::nullopt, "514", PrinterRole::na, "1208")
        << none << "1208"
        << "514" << false << "POS";
}

void TestLocalPrinter::updateDataFromLocalLink() {
    QFETCH(PrinterFactory, known);
    QFETCH(PrinterFactory, found);
    QFETCH(QString, address);
    QFETCH(QString, vendorId);
    QFETCH(QString, productId);
    QFETCH(bool, connected);
    QFETCH(QString, deviceName);

    const auto printer = known();
    // Role and name are copied before the update, since they are compared below with what the
    // printer holds afterwards.
    const PrinterRole role = printer->role;
    const std::optional<QString> name = printer->name;
    // The factory's temporary pointer lives until the end of this statement, so the reference
    // passed stays valid during the call.
    printer->updateDataFromLocalLink(*found());
    QCOMPARE(show(printer->address()), address);
    QCOMPARE(show(printer->vendorId()), vendorId);
    QCOMPARE(show(printer->productId()), productId);
    QCOMPARE(printer->isConnected, connected);
    QCOMPARE(show(printer->deviceName), deviceName);
    // What the user gave the printer stays.
    QCOMPARE(printer->name, name);
    QCOMPARE(printer->role, role);
    QCOMPARE(printer->paperSize, 1);
    QCOMPARE(printer->zoneIDs, QStringList{"z"});
}

// name is the stored form, as in the printer JSON, and label is the English text shown to the
// user.
void TestLocalPrinter::roleOperations_data() {
    QTest::addColumn<PrinterRole>("role");
    QTest::addColumn<bool>("orders");
    QTest::addColumn<bool>("invoices");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("invoices") << PrinterRole::invoices << false << true << "invoices"
                              << "Invoices";
    QTest::newRow("orders") << PrinterRole::orders << true << false << "orders"
                            << "Orders";
    QTest::newRow("na") << PrinterRole::na << false << false << "na"
                        << "No role";
    QTest::newRow("both") << PrinterRole::both << true << true << "both"
                          << "Orders and invoices";
}

void TestLocalPrinter::roleOperations() {
    QFETCH(PrinterRole, role);
    QFETCH(bool, orders);
    QFETCH(bool, invoices);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(PrinterRoleExtension::canPrintOrders(role), orders);
    QCOMPARE(PrinterRoleExtension::canPrintInvoices(role), invoices);
    QCOMPARE(PrinterRoleExtension::name(role), name);
    QCOMPARE(PrinterRoleExtension::label(role, *m_translations.table()), label);
    // The second overload takes a QObject instead of a text table. A bare object without a parent
    // must be enough to find the registered texts and give the same label.
    QObject screen;
    QCOMPARE(PrinterRoleExtension::label(role, &screen), label);
}

// Each text goes through both parsers, so a row for one also shows the fallback of the other:
// "usb" is no role and gives na, "orders" is no type and gives network.
void TestLocalPrinter::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<PrinterRole>("role");
    QTest::addColumn<PrinterType>("type");
    QTest::newRow("both") << "both" << PrinterRole::both << PrinterType::network;
    QTest::newRow("orders") << "orders" << PrinterRole::orders << PrinterType::network;
    QTest::newRow("invoices") << "invoices" << PrinterRole::invoices << PrinterType::network;
    QTest::newRow("na") << "na" << PrinterRole::na << PrinterType::network;
    QTest::newRow("usb") << "usb" << PrinterRole::na << PrinterType::usb;
    QTest::newRow("bluetooth") << "bluetooth" << PrinterRole::na << PrinterType::bluetooth;
    QTest::newRow("network") << "network" << PrinterRole::na << PrinterType::network;
    // Both parsers compare with exact case, so "Orders" gives the fallback and not the orders
    // role.
    QTest::newRow("case differs") << "Orders" << PrinterRole::na << PrinterType::network;
    QTest::newRow("empty") << "" << PrinterRole::na << PrinterType::network;
    // opt turns the marker into std::nullopt, so this row covers a missing value, as distinct from
    // the empty text above.
    QTest::newRow("none") << none << PrinterRole::na << PrinterType::network;
}

void TestLocalPrinter::parse() {
    QFETCH(QString, text);
    QFETCH(PrinterRole, role);
    QFETCH(PrinterType, type);
    QCOMPARE(PrinterRoleExtension::parse(opt(text)), role);
    QCOMPARE(PrinterTypeExtension::parse(opt(text)), type);
    // The name is the stored form: it parses back to the same value.
    QCOMPARE(PrinterRoleExtension::parse(PrinterRoleExtension::name(role)), role);
    QCOMPARE(PrinterTypeExtension::parse(PrinterTypeExtension::name(type)), type);
}

void TestLocalPrinter::networkDevice_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("valid");
    QTest::newRow("MAC") << "00:1b:a9:0c:0d:0e" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("incomplete") << "incomplete" << false;
    QTest::newRow("(incomplete)") << "(incomplete)" << true;
}

void TestLocalPrinter::networkDevice() {
    QFETCH(QString, mac);
    QFETCH(bool, valid);
    const NetworkDevice device{QStringLiteral("10.77.0.2"), mac};
    QCOMPARE(device.hasValidMacAddress(), valid);

    // Runs for the rows with an invalid MAC address too: fromNetworkDevice does not filter but
    // copies the MAC address as it is, even when empty. Whoever needs a valid one has to ask
    // hasValidMacAddress first.
    const auto printer = NetworkPrinter::fromNetworkDevice(device);
    QCOMPARE(printer->address(), "10.77.0.2");
    QCOMPARE(printer->macAddress(), mac);
    QCOMPARE(printer->deviceName, std::nullopt);
    QCOMPARE(printer->name, std::nullopt);
    // The device brings just an address and a MAC address; port 9100, paper code 2, role na and
    // the offline state are the printer's defaults.
    QCOMPARE(printer->port(), 9100);
    QCOMPARE(printer->paperSize, 2);
    QCOMPARE(printer->role, PrinterRole::na);
    QVERIFY(!printer->isConnected);
}

// A further printer of a model keeps its own deviceID through the printer JSON (the stored lists, the
// client's updates); any other stored "deviceID" is derived afresh as it always was, so older files and
// what the client sends read as before.
void TestLocalPrinter::usbDistinctDeviceID_data() {
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QString>("vendorId");
    QTest::addColumn<QString>("deviceID");

    // A stored deviceID is kept when it is the printer's own vendor-product followed by a dash and
    // a whole number from 2 up, written in plain digits.
    QTest::newRow("a further printer's own") << QJsonValue("1208-514-2") << "1208"
                                             << "1208-514-2";
    QTest::newRow("larger number") << QJsonValue("1208-514-17") << "1208"
                                   << "1208-514-17";
    QTest::newRow("the model's, as older files hold") << QJsonValue("1208-514") << "1208"
                                                      << "1208-514";
    // Undefined stands for a key that is absent; the test then leaves "deviceID" out of the
    // object.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "1208"
                             << "1208-514";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "1208"
                          << "1208-514";
    // A deviceID of the wrong type is passed over without an error, unlike the text keys in
    // readerTypeChecks.
    QTest::newRow("a number") << QJsonValue(3) << "1208"
                              << "1208-514";
    // The number is fine but the model part does not match product 514, so the deviceID is derived
    // from the printer's own identifiers.
    QTest::newRow("another model's") << QJsonValue("1208-515-2") << "1208"
                                     << "1208-514";
    // The first printer of a model has the plain "1208-514", so the suffix 1 is not accepted as a
    // number of its own.
    QTest::newRow("number 1") << QJsonValue("1208-514-1") << "1208"
                              << "1208-514";
    QTest::newRow("leading zero") << QJsonValue("1208-514-02") << "1208"
                                  << "1208-514";
    QTest::newRow("sign") << QJsonValue("1208-514-+3") << "1208"
                          << "1208-514";
    QTest::newRow("text after") << QJsonValue("1208-514-2x") << "1208"
                                << "1208-514";
    // With vendor "0" the model is unknown, so the stored value is dropped even though it matches
    // "0-514", and the device name is used.
    QTest::newRow("vendor 0: the device name") << QJsonValue("0-514-2") << "0"
                                               << "usb:0-514:serial:B";
}

void TestLocalPrinter::usbDistinctDeviceID() {
    QFETCH(QJsonValue, stored);
    QFETCH(QString, vendorId);
    QFETCH(QString, deviceID);
    // The device name is built from the row's vendor, for example "usb:1208-514:serial:B", and
    // serves as the deviceID just in the vendor "0" row.
    QJsonObject object{{"deviceName", "usb:" + vendorId + "-514:serial:B"},
                       {"vendorId", vendorId},
                       {"productId", "514"},
                       {"typePrinter", "usb"},
                       {"role", "orders"}};
    if (!stored.isUndefined())
        object.insert("deviceID", stored);
    const auto printer = LocalPrinter::readPrinterJson(object);
    QCOMPARE(printer->deviceID(), deviceID);
    // Written back as read.
    const QJsonObject written = QJsonDocument::fromJson(printer->toJson().toCompactJson()).object();
    QCOMPARE(written.value("deviceID").toString(), deviceID);
    // Reads what was just written, so a further printer's number must survive a second pass and a
    // derived deviceID must not change once it has been stored.
    QCOMPARE(LocalPrinter::readPrinterJson(written)->deviceID(), deviceID);
}

QTEST_GUILESS_MAIN(TestLocalPrinter)
#include "tst_local_printer.moc"
