/*
 * Checks the JSON array that notifyFailedPrintingJob passes on when a print job fails. The method
 * itself is the real one; RecordingService replaces only the emit step, so the event and its
 * payload end up in a list that the tests read. Each test builds its own RecordingHub, so no
 * record carries over from another. The tests cover the order of the elements, the silence for a
 * job without metadata and the way byte values are written back.
 */
#include <models/network_printer.h>
#include <models/printing_job_data.h>
#include <services/client_link/web_socket_service.h>
#include <services/memory_preferences_store.h>
#include <test_hub.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Records what would go to the clients instead of sending it.
class RecordingService : public WebSocketService {
public:
    RecordingService(PrintersController& printers, PrintingExecutor& executor,
                     const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}
    void emit(WebSocketEvent event, const std::optional<QByteArray>& jsonData) override {
        sent.append({event, jsonData});
    }
    // Kept in the order of the calls. The payload stays optional, so an event without data can be
    // told from one with empty data.
    QList<std::pair<WebSocketEvent, std::optional<QByteArray>>> sent;
};

// The recording client link in the hub's root, with preferences in memory and no network scan.
struct RecordingHub {
    MemoryPreferencesStore store;
    // Filled in through clientLinkDouble while the hub is built. It must stand before hub: members
    // are initialised in order, and a later nullptr would wipe the pointer. It does not own the
    // service.
    RecordingService* service = nullptr;
    TestHub hub{{.store = store,
                 .clientLink = clientLinkDouble(service),
                 .scanner = std::make_shared<IdleNetworkScanner>()}};
};

} // namespace

// The failure notice that the client link broadcasts, without servers.
class TestWebSocketService : public QObject {
    Q_OBJECT

private:
    // Makes an order job. Passing std::nullopt as metadata gives the kind of job that must not be
    // reported.
    static PrintingJob job(QByteArray bytes, bool manual, std::optional<PrintingJobMetadata> metadata) {
        PrintingJob job;
        job.bytes = std::move(bytes);
        job.isManualJob = manual;
        job.metadata = std::move(metadata);
        job.type = PrintingJobType::order;
        return job;
    }

private Q_SLOTS:
    void failureNoticeKeepsPositionsAndKeyOrder_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("clientRef");
        QTest::addColumn<QJsonValue>("clientData");
        // The elements after the bytes and the printer: manual flag, client reference, client
        // data. The test builds the first two itself.
        QTest::addColumn<QByteArray>("expectedTail");

        // The bytes 1B 40 0A become the text "27, 64, 10", so the array starts with that string,
        // followed by the printer object and this tail.
        QTest::newRow("order job") << QByteArray::fromHex("1B400A") << false << QStringLiteral("pedido-7")
                                   << QJsonValue(QJsonObject{{QStringLiteral("mesa"), 4}})
                                   << QByteArray(",false,\"pedido-7\",{\"mesa\":4}]");
        // Null client data is still written as an element, so the array keeps its five positions.
        QTest::newRow("manual job, null data")
            << QByteArray::fromHex("00FF") << true << QStringLiteral("") << QJsonValue(QJsonValue::Null)
            << QByteArray(",true,\"\",null]");
        QTest::newRow("non-ASCII and quotes") << QByteArray("H") << false << QStringLiteral("ñandú \"😀\"")
                                              << QJsonValue(QJsonArray{QStringLiteral("ü"), 1.5, true})
                                              << QByteArray(",false,\"ñandú \\\"😀\\\"\",[\"ü\",1.5,true]]");
        // A job without bytes still has its first element, an empty string.
        QTest::newRow("no bytes") << QByteArray() << false << QStringLiteral("r") << QJsonValue(7)
                                  << QByteArray(",false,\"r\",7]");
    }

    void failureNoticeKeepsPositionsAndKeyOrder() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, manual);
        QFETCH(QString, clientRef);
        QFETCH(QJsonValue, clientData);
        QFETCH(QByteArray, expectedTail);

        NetworkPrinter printer(QStringLiteral("10.0.0.7"), std::nullopt, QStringLiteral("00:1b:a9:0c:0d:0e"),
                               QStringLiteral("Cocina"), 1, std::nullopt, PrinterRole::orders);
        RecordingHub root;
        RecordingService& service = *root.service;
        service.notifyFailedPrintingJob(printer,
                                        job(bytes, manual, PrintingJobMetadata{clientRef, clientData}));

        QStringList byteTexts;
        // Where char is signed, the byte FF would give -1 without the cast; the expected text is
        // 255.
        for (const char byte : bytes)
            byteTexts.append(QString::number(static_cast<unsigned char>(byte)));
        const QByteArray expected = "[\"" + byteTexts.join(QStringLiteral(", ")).toUtf8() + "\"," +
                                    printer.toJson().toCompactJson() + expectedTail;
        // Comes before the calls to first(), which need a list that is not empty; a failed
        // QCOMPARE leaves the test.
        QCOMPARE(service.sent.size(), 1);
        QCOMPARE(service.sent.first().first, WebSocketEvent::failedPrintingJobNotification);
        QCOMPARE(service.sent.first().second, std::optional<QByteArray>(expected));
        // Checks the text put together by hand: a slip in its quotes or brackets would show here
        // as invalid JSON.
        QVERIFY(QJsonDocument::fromJson(expected).isArray());
    }

    void jobWithoutMetadataIsNotReported() {
        NetworkPrinter printer(QStringLiteral("10.0.0.7"), std::nullopt, QStringLiteral("00:1b:a9:0c:0d:0e"));
        RecordingHub root;
        RecordingService& service = *root.service;
        service.notifyFailedPrintingJob(printer, job(QByteArray::fromHex("1B40"), false, std::nullopt));
        // Not even an event without a payload may be sent.
        QVERIFY(service.sent.isEmpty());
    }

    // A client that writes bytes 128..255 in their signed form gets them back in that form, each byte as it
    // came, even when both forms are mixed in one job.
    void failureNoticeGivesBytesBackAsTheClientWroteThem() {
        NetworkPrinter printer(QStringLiteral("10.0.0.7"), std::nullopt, QStringLiteral("00:1b:a9:0c:0d:0e"));
        // Mixes signed and unsigned forms and uneven spaces: -1 and 255 both mean FF, -128 and 128
        // both mean 80.
        const QJsonArray raw{QStringLiteral("27, -1,255,-128 ,128,0,127"),
                             QStringLiteral("p"),
                             QJsonValue::Null,
                             false,
                             QStringLiteral("r"),
                             QJsonValue::Null};
        const PrintingJob read = PrintingJob::fromRawData(PrintingJobType::order, raw);
        // The two forms are equal once read, so the bytes alone cannot tell how the client wrote
        // them; the job has to carry that as well.
        QCOMPARE(read.bytes, QByteArray::fromHex("1BFFFF8080007F"));
        RecordingHub root;
        RecordingService& service = *root.service;
        service.notifyFailedPrintingJob(printer, read);
        QCOMPARE(service.sent.size(), 1);
        QVERIFY(service.sent.first().second);
        const QJsonArray notice = QJsonDocument::fromJson(*service.sent.first().second).array();
        // The number forms come back as written, but the spacing does not: the separator is a
        // comma and one space throughout.
        QCOMPARE(notice.first().toString(), QStringLiteral("27, -1, 255, -128, 128, 0, 127"));
    }
};

QTEST_GUILESS_MAIN(TestWebSocketService)
#include "tst_web_socket_service.moc"
