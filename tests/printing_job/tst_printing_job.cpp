/*
 * Checks how a PrintingJob comes about, from a client's JSON array or as a printer's test page,
 * how its digest is formed and which printer roles may take it. A slot ending in _data fills a
 * table, and the slot named without that suffix runs once per row. Test pages are compared with
 * byte sequences put together here from hex constants, so a change in the generated commands or
 * their order shows up as a difference. For rejected payloads, the captured log tells which
 * parsing step stopped.
 */
#include <log_capture.h>

#include <capability_profile.h>
#include <escpos_error.h>
#include <escpos_generator.h>
#include <models/network_printer.h>
#include <models/printing_job_data.h>
#include <models/usb_printer.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

// Test columns store their values through Qt's meta-type system, so the types used in addColumn
// and QFETCH are declared here. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PrintingJobType)
Q_DECLARE_METATYPE(PrinterRole)
Q_DECLARE_METATYPE(PaperSize)
Q_DECLARE_METATYPE(std::shared_ptr<LocalPrinter>)

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The pieces of a test page line.
const QByteArray position0 = hex("1B 24 00 00");
// The size byte 0x21 holds width minus one in its high four bits and height minus one in its low
// four: 2 and 1 give three wide, two high.
const QByteArray titleStyle =
    hex("1B 61 31" /* centred */ "1B 4D 01" /* font B */ "1D 21 21" /* 3 wide, 2 high */);
const QByteArray normalStyle = hex("1B 61 30" /* left */ "1B 4D 00" /* font A */ "1D 21 00" /* 1 x 1 */);
const QByteArray endOfStyle = hex("1C 2E" /* FS . */ "1B 74 28" /* ESC t 40: ISO_8859-15 */);
const QByteArray lf = hex("0A");

// An empty style adds no bytes, so such a line relies on the style an earlier line has set. That
// is why the first line after the title carries normalStyle and the following ones pass none.
QByteArray line(const QByteArray& text, const QByteArray& style = {}) {
    return position0 + style + endOfStyle + text + lf;
}

// Text that does not parse yields an empty object rather than an error, so a typing slip in a row
// reaches the test as a payload that is not a list.
QJsonValue json(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isArray())
        return document.array();
    return document.object();
}

// The cast keeps bytes from 0x80 upwards positive where char is signed: 0xD1 becomes 209, not -47.
QList<int> ints(const QByteArray& bytes) {
    QList<int> list;
    for (const char byte : bytes)
        list.append(static_cast<unsigned char>(byte));
    return list;
}

// The code table set here is the one endOfStyle expects as ESC t 40 (0x28). Changing one without
// the other breaks the test page comparisons.
EscPosGenerator generatorFor(PaperSize paper) {
    EscPosGenerator generator(paper, CapabilityProfile::fromName(QStringLiteral("default")));
    generator.setGlobalCodeTable(QStringLiteral("ISO_8859-15"));
    return generator;
}

// The error's own text follows the fixed prefix in the log, so only the beginning of a line is
// compared.
bool hasLineStartingWith(const QStringList& lines, const QString& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
}

// Compared with a whole log line, so the spelling must match the logged text exactly.
const QString metadataMessage =
    QStringLiteral("PrintingJobMetadata.fromRawData: unable to parse priting metadata");

} // namespace

class TestPrintingJob : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsPayload_data();
    void readsPayload();
    void rejectsPayload_data();
    void rejectsPayload();
    void digestFollowsEveryItem_data();
    void digestFollowsEveryItem();
    void canonicalText();
    void testPage_data();
    void testPage();
    void testPageWithUnprintableName();
    void setTestData_data();
    void setTestData();
    void printerValidator_data();
    void printerValidator();
};

void TestPrintingJob::readsPayload_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<int>>("written"); // each value as the client wrote it
    QTest::addColumn<QString>("deviceID");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("hasMetadata");
    QTest::addColumn<QString>("clientRef");
    QTest::addColumn<QJsonValue>("clientData");

    // Needs the type QJsonValue: the bare enumerator QJsonValue::Null would not match the type of
    // the clientData column.
    const QJsonValue none = QJsonValue::Null;
    QTest::newRow("full payload") << QByteArray(
                                         R"(["27,64,10","00:11:22:33:44:55",null,false,"ref-1",{"t":1}])")
                                  << QList<int>{27, 64, 10} << "00:11:22:33:44:55" << false << true << "ref-1"
                                  << json(R"({"t":1})");
    QTest::newRow("manual, client data null")
        << QByteArray(R"(["1","p",0,true,"r",null])") << QList<int>{1} << "p" << true << true << "r" << none;
    // Only the JSON value true makes a job manual. Another type at index 3, such as a text or a
    // number, reads as false and does not reject the payload.
    QTest::newRow("manual flag as the text true is not manual")
        << QByteArray(R"(["1","p",0,"true","r",5])") << QList<int>{1} << "p" << false << true << "r"
        << QJsonValue(5);
    QTest::newRow("manual flag 1 is not manual") << QByteArray(R"(["1","p",0,1,"r",5])") << QList<int>{1}
                                                 << "p" << false << true << "r" << QJsonValue(5);
    // Metadata takes at least six items with a text at index 4. Without it the job is still read,
    // and the last two columns of the row are mere fillers that readsPayload does not compare.
    QTest::newRow("four items: no metadata") << QByteArray(R"(["27,64","p",null,false])")
                                             << QList<int>{27, 64} << "p" << false << false << "" << none;
    QTest::newRow("five items: no metadata") << QByteArray(R"(["27","p",null,false,"r"])") << QList<int>{27}
                                             << "p" << false << false << "" << none;
    QTest::newRow("client reference not a text: no metadata")
        << QByteArray(R"(["27","p",null,false,7,{}])") << QList<int>{27} << "p" << false << false << ""
        << none;
    QTest::newRow("further items ignored") << QByteArray(R"(["27","p",null,false,"r",1,"x","y"])")
                                           << QList<int>{27} << "p" << false << true << "r" << QJsonValue(1);
    // Covers both ends of the signed and unsigned ranges. 255 and -1 are the same byte, yet each
    // must be given back as the client wrote it.
    QTest::newRow("both byte forms, blanks allowed")
        << QByteArray(R"([" 255, 0 ,-1,-128,127","p",null,false])") << QList<int>{255, 0, -1, -128, 127}
        << "p" << false << false << "" << none;
}

void TestPrintingJob::readsPayload() {
    QFETCH(QByteArray, payload);
    QFETCH(QList<int>, written);
    QFETCH(QString, deviceID);
    QFETCH(bool, manual);
    QFETCH(bool, hasMetadata);
    QFETCH(QString, clientRef);
    QFETCH(QJsonValue, clientData);

    // Has to exist before fromRawData runs, since the check for the metadata message below reads
    // what was logged during that call.
    LogCapture log;
    const QJsonValue raw = json(payload.constData());
    const PrintingJob job = PrintingJob::fromRawData(PrintingJobType::invoice, raw);

    QByteArray bytes;
    QList<int> clientValues;
    // Narrowing keeps the low eight bits: 255 and -1 both become 0xFF, and -128 becomes 0x80.
    for (const int value : written)
        bytes.append(char(value));
    // The bytes alone cannot tell 255 from -1, so the written numbers are read back one by one
    // through clientValue.
    for (qsizetype i = 0; i < job.bytes.size(); ++i)
        clientValues.append(job.clientValue(i));
    QCOMPARE(job.bytes, bytes);
    QCOMPARE(clientValues, written);
    QCOMPARE(job.deviceID, deviceID);
    QCOMPARE(job.isManualJob, manual);
    QCOMPARE(job.type, PrintingJobType::invoice);
    // The digest covers the raw payload as received, not just the fields taken from it. Its 32
    // bytes are the binary SHA-256 value, not the 64 hex digits.
    QCOMPARE(job.dataHash, PrintingJob::_getDataHash(raw));
    QCOMPARE(job.dataHash.size(), 32);
    QCOMPARE(job.metadata.has_value(), hasMetadata);
    // The message must appear exactly when metadata is absent, so a job read without it leaves a
    // trace in the log.
    QCOMPARE(log.lines().contains(metadataMessage), !hasMetadata);
    if (hasMetadata) {
        QCOMPARE(job.metadata->clientRef, clientRef);
        QCOMPARE(job.metadata->clientData, clientData);
    }
}

// The three prefixes stand for the parsing steps in order: bytes, device id, manual flag. A row
// names the step expected to fail first, so an empty list already fails at the bytes.
void TestPrintingJob::rejectsPayload_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("message");

    const QString bytes = QStringLiteral("PrintingJobData.fromRawData: Error parsing bytes: ");
    const QString device = QStringLiteral("PrintingJobData.fromRawData: Error parsing device id: ");
    const QString manual = QStringLiteral("PrintingJobData.fromRawData: Error  device id: ");
    QTest::newRow("empty piece") << QByteArray(R"(["27,,64","p",null,false])") << bytes;
    QTest::newRow("empty bytes text") << QByteArray(R"(["","p",null,false])") << bytes;
    QTest::newRow("trailing comma") << QByteArray(R"(["27,","p",null,false])") << bytes;
    QTest::newRow("not a number") << QByteArray(R"(["27,x","p",null,false])") << bytes;
    QTest::newRow("above a byte") << QByteArray(R"(["27,256","p",null,false])") << bytes;
    // Range has to be checked before narrowing: cut to eight bits, 300 would pass as 44 and 1000
    // as 232.
    QTest::newRow("far above a byte") << QByteArray(R"(["300,1000","p",null,false])") << bytes;
    QTest::newRow("below the signed form") << QByteArray(R"(["-129,27","p",null,false])") << bytes;
    // The first number is valid, so the second must be checked too. Cut to eight bits, -255 would
    // pass as 1.
    QTest::newRow("below a byte by far") << QByteArray(R"(["-1,-255","p",null,false])") << bytes;
    QTest::newRow("bytes as a list") << QByteArray(R"([[27,64],"p",null,false])") << bytes;
    QTest::newRow("empty list") << QByteArray(R"([])") << bytes;
    QTest::newRow("not a list") << QByteArray(R"({"0":"27"})") << bytes;
    QTest::newRow("device id a number") << QByteArray(R"(["27",5,null,false])") << device;
    QTest::newRow("device id missing") << QByteArray(R"(["27"])") << device;
    // A missing manual flag rejects the payload, unlike a flag of the wrong type, which reads as
    // false.
    QTest::newRow("three items") << QByteArray(R"(["27","p",null])") << manual;
}

void TestPrintingJob::rejectsPayload() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, message);

    LogCapture log;
    QVERIFY_THROWS_EXCEPTION(std::exception, PrintingJob::fromRawData(PrintingJobType::order, json(payload)));
    // The step's message followed by the error's text; no later step ran.
    QVERIFY2(hasLineStartingWith(log.lines(), message), qPrintable(log.lines().join('\n')));
    QVERIFY(!log.lines().contains(metadataMessage));
}

// Rows after the first change a single item of the base payload, so a failure points at the item
// the digest left out.
void TestPrintingJob::digestFollowsEveryItem_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("equal");

    const QByteArray base = R"(["27,64,10","p",null,false,"r",{"a":[1,"x"]}])";
    QTest::newRow("identical") << base << base << true;
    // Null and 0 must remain distinct in the digest's text form.
    QTest::newRow("item 2") << base << QByteArray(R"(["27,64,10","p",0,false,"r",{"a":[1,"x"]}])") << false;
    // The change sits inside a nested list, so the digest has to descend into objects and lists.
    QTest::newRow("item 5") << base << QByteArray(R"(["27,64,10","p",null,false,"r",{"a":[1,"y"]}])")
                            << false;
    QTest::newRow("client reference")
        << base << QByteArray(R"(["27,64,10","p",null,false,"s",{"a":[1,"x"]}])") << false;
    QTest::newRow("manual flag") << base << QByteArray(R"(["27,64,10","p",null,true,"r",{"a":[1,"x"]}])")
                                 << false;
    QTest::newRow("bytes") << base << QByteArray(R"(["27,64,11","p",null,false,"r",{"a":[1,"x"]}])") << false;
}

void TestPrintingJob::digestFollowsEveryItem() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, equal);

    LogCapture log;
    const PrintingJob a = PrintingJob::fromRawData(PrintingJobType::order, json(first));
    const PrintingJob b = PrintingJob::fromRawData(PrintingJobType::order, json(second));
    QCOMPARE(a.dataHash == b.dataHash, equal);
}

// Pins down the text that is hashed: strings without quotes, a comma and a blank between items, a
// colon and a blank after keys. Any change to this form changes the digests of existing payloads.
void TestPrintingJob::canonicalText() {
    const QJsonValue value =
        json(R"(["27,64", "dev", null, true, false, 12, 1.5, {"k": [1, "x"], "m": {}}, []])");
    const QString expected =
        QStringLiteral("[27,64, dev, null, true, false, 12, 1.5, {k: [1, x], m: {}}, []]");
    QCOMPARE(PrintingJob::_canonicalText(value), expected);
    QCOMPARE(PrintingJob::_getDataHash(value),
             QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Sha256));
    // FIPS 180-4 SHA-256 of "[a]".
    QCOMPARE(PrintingJob::_getDataHash(json(R"(["a"])")).toHex(),
             QCryptographicHash::hash("[a]", QCryptographicHash::Sha256).toHex());
}

void TestPrintingJob::testPage_data() {
    QTest::addColumn<std::shared_ptr<LocalPrinter>>("printer");
    QTest::addColumn<PaperSize>("paper");
    QTest::addColumn<QString>("generationTime");
    QTest::addColumn<QByteArray>("expected");

    // The extra line feed leaves an empty line between the title and the printer's details.
    const QByteArray head = line("Printing test", titleStyle) + lf;

    auto kitchen = std::make_shared<NetworkPrinter>("192.168.1.50", std::nullopt, "00:11:22:33:44:55",
                                                    QStringLiteral("Cocina"));
    const QByteArray kitchenBody = line("Printer: Cocina", normalStyle) + line("Interface: Local network") +
                                   line("MAC: 00:11:22:33:44:55") + line("IP: 192.168.1.50");
    // The cast to the base pointer is needed because the column holds
    // std::shared_ptr<LocalPrinter>, and a row value must have exactly its column's type.
    QTest::newRow("network, 80 mm, with time")
        << std::shared_ptr<LocalPrinter>(kitchen) << PaperSize::mm80 << "12:30:05"
        << head + kitchenBody + lf + line("GenerationTime:  12:30:05");
    // Without a time, both the time line and the empty line before it are left out. The body is
    // the same as on 80 mm paper.
    QTest::newRow("network, 58 mm, without time")
        << std::shared_ptr<LocalPrinter>(kitchen) << PaperSize::mm58 << QString() << head + kitchenBody;

    // Missing values keep their labels, with nothing after the blank, so the page has the same
    // number of lines.
    auto bare = std::make_shared<NetworkPrinter>(std::nullopt, std::nullopt, std::nullopt);
    QTest::newRow("network without address, MAC or name")
        << std::shared_ptr<LocalPrinter>(bare) << PaperSize::mm80 << QString()
        << head + line("Printer: ", normalStyle) + line("Interface: Local network") + line("MAC: ") +
               line("IP: ");

    // U+00D1 is the single byte 0xD1 in ISO_8859-15, whereas UTF-8 would take two, C3 91. The
    // expected text therefore spells the byte out.
    auto till = std::make_shared<UsbPrinter>("POS-80", QStringLiteral("Caja \u00d1"), "514",
                                             PrinterRole::orders, "1208");
    QTest::newRow("USB, 58 mm, with time (Latin-1 name)")
        << std::shared_ptr<LocalPrinter>(till) << PaperSize::mm58 << "09:00:00"
        << head + line("Printer: Caja \xd1", normalStyle) + line("Interface: USB") + line("Device:  POS-80") +
               lf + line("GenerationTime:  09:00:00");

    // A missing device name prints as a dash with a blank on either side, after the label's own
    // two blanks.
    auto nameless = std::make_shared<UsbPrinter>(std::nullopt, QStringLiteral("Barra"), std::nullopt,
                                                 PrinterRole::na, std::nullopt);
    QTest::newRow("USB without device name, 80 mm")
        << std::shared_ptr<LocalPrinter>(nameless) << PaperSize::mm80 << QString()
        << head + line("Printer: Barra", normalStyle) + line("Interface: USB") + line("Device:   - ");
}

void TestPrintingJob::testPage() {
    QFETCH(std::shared_ptr<LocalPrinter>, printer);
    QFETCH(PaperSize, paper);
    QFETCH(QString, generationTime);
    QFETCH(QByteArray, expected);

    EscPosGenerator generator = generatorFor(paper);
    // The column is a plain QString, so an empty one stands for no time and is turned into
    // nullopt.
    const std::optional<QString> time =
        generationTime.isEmpty() ? std::nullopt : std::optional(generationTime);
    const PrintingJob job = PrintingJob::createTest(generator, *printer, time);

    QCOMPARE(job.bytes, expected);
    QCOMPARE(job.deviceID, printer->deviceID());
    QVERIFY(job.isManualJob);
    QCOMPARE(job.type, PrintingJobType::test);
    QVERIFY(!job.metadata);
    // The digest is taken over the byte list's text form.
    QStringList numbers;
    // The numbers are unsigned decimals: a page starting with 1B 24 00 00 is hashed as text
    // starting with "[27, 36, 0, 0". This is the form _canonicalText gives a list.
    for (const int byte : ints(expected))
        numbers.append(QString::number(byte));
    QCOMPARE(job.dataHash, QCryptographicHash::hash(QByteArray("[") + numbers.join(", ").toUtf8() + "]",
                                                    QCryptographicHash::Sha256));
}

// U+2713 does not exist in ISO_8859-15, so building the page must throw rather than yield a job
// with a replaced or dropped character.
void TestPrintingJob::testPageWithUnprintableName() {
    NetworkPrinter printer("10.0.0.5", std::nullopt, "aa:bb", QStringLiteral("Caja \u2713"));
    EscPosGenerator generator = generatorFor(PaperSize::mm80);
    QVERIFY_THROWS_EXCEPTION(EscPosError, PrintingJob::createTest(generator, printer, std::nullopt));
}

// Filling takes both conditions, type test and no bytes. The other rows break one of them and must
// leave the bytes as they were.
void TestPrintingJob::setTestData_data() {
    QTest::addColumn<PrintingJobType>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("filled");

    QTest::newRow("empty test job") << PrintingJobType::test << QByteArray() << true;
    QTest::newRow("test job with bytes") << PrintingJobType::test << QByteArray::fromHex("1B40") << false;
    QTest::newRow("empty order job") << PrintingJobType::order << QByteArray() << false;
    QTest::newRow("empty invoice job") << PrintingJobType::invoice << QByteArray() << false;
}

void TestPrintingJob::setTestData() {
    QFETCH(PrintingJobType, type);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, filled);

    UsbPrinter printer("POS-58", QStringLiteral("Barra"), "1", PrinterRole::orders, "2", 1);
    PrintingJob job;
    job.type = type;
    job.bytes = bytes;
    EscPosGenerator generator = generatorFor(PaperSize::mm58);
    job.setTestData(generator, printer);

    if (!filled) {
        QCOMPARE(job.bytes, bytes);
        return;
    }
    // The test page without the generation time line.
    EscPosGenerator fresh = generatorFor(PaperSize::mm58);
    QCOMPARE(job.bytes, PrintingJob::createTest(fresh, printer, std::nullopt).bytes);
}

// Four roles by three types give twelve rows. Role both serves orders and invoices, na serves
// neither, and test jobs may go to a printer of any role.
void TestPrintingJob::printerValidator_data() {
    QTest::addColumn<PrintingJobType>("type");
    QTest::addColumn<PrinterRole>("role");
    QTest::addColumn<bool>("allowed");

    const QList<PrinterRole> roles{PrinterRole::invoices, PrinterRole::orders, PrinterRole::na,
                                   PrinterRole::both};
    for (const PrinterRole role : roles) {
        // Kept in a variable because addRow formats like printf and needs a char pointer that is
        // still valid at the three calls below.
        const QByteArray name = PrinterRoleExtension::name(role).toUtf8();
        QTest::addRow("order, %s", name.constData())
            << PrintingJobType::order << role << (role == PrinterRole::orders || role == PrinterRole::both);
        QTest::addRow("invoice, %s", name.constData())
            << PrintingJobType::invoice << role
            << (role == PrinterRole::invoices || role == PrinterRole::both);
        QTest::addRow("test, %s", name.constData()) << PrintingJobType::test << role << true;
    }
}

void TestPrintingJob::printerValidator() {
    QFETCH(PrintingJobType, type);
    QFETCH(PrinterRole, role);
    QFETCH(bool, allowed);

    PrintingJob job;
    job.type = type;
    QCOMPARE(job.printerValidator(role), allowed);
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPrintingJob)
#include "tst_printing_job.moc"
