/*
 * Checks the text form of Socket.IO packets in both directions, and the decoder that joins binary
 * attachments to the text packet announcing them. The table-driven tests run once for each row of
 * the matching _data function, with -1 standing for "no ack id". SocketIoPacket::decode() handles
 * a single text and reports only how many attachments it announces, while SocketIoDecoder keeps
 * state from one call to the next. A decoder result is a packet, an error, or neither while
 * attachments are still due.
 */
#include "socket_io_decoder.h"
#include "socket_io_packet.h"

#include <QTest>

class TestSocketIoPacket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The parts come in a fixed order: type digit, attachment count with a dash, namespace with a
    // comma, ack id, data. The namespace "/" is left out, so a plain connect is just "0", while
    // 2/admin,12["a"] is type 2, namespace /admin, id 12.
    void encode_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("connect /") << 0 << "/" << -1LL << QByteArray() << 0 << "0";
        QTest::newRow("connect nsp") << 0 << "/admin" << -1LL << QByteArray() << 0 << "0/admin,";
        QTest::newRow("event") << 2 << "/" << -1LL << QByteArray(R"(["a",{"z":1,"b":2}])") << 0
                               << R"(2["a",{"z":1,"b":2}])";
        QTest::newRow("event with ack id in nsp")
            << 2 << "/admin" << 12LL << QByteArray(R"(["a"])") << 0 << R"(2/admin,12["a"])";
        QTest::newRow("error") << 4 << "/nope" << -1LL << QByteArray(R"("Invalid namespace")") << 0
                               << R"(4/nope,"Invalid namespace")";
        QTest::newRow("binary event")
            << 5 << "/" << -1LL << QByteArray(R"(["b",{"_placeholder":true,"num":0}])") << 1
            << R"(51-["b",{"_placeholder":true,"num":0}])";
    }
    void encode() {
        QFETCH(int, type);
        QFETCH(QString, nsp);
        QFETCH(qint64, id);
        QFETCH(QByteArray, data);
        QFETCH(int, attachments);
        QFETCH(QString, expected);
        SocketIoPacket packet;
        packet.type = SocketIoPacket::Type(type);
        packet.nsp = nsp;
        if (id >= 0)
            packet.id = id;
        packet.data = data;
        // Only the number of attachments shows in the text: one "x" gives the "1-" in "51-". The
        // bytes themselves are not part of it.
        packet.attachments = QList<QByteArray>(attachments, QByteArray("x"));
        QCOMPARE(packet.encode(), expected);
    }

    void eventData() {
        QCOMPARE(SocketIoPacket::eventData(QStringLiteral("sendPrintingJob"), std::nullopt),
                 QByteArray(R"(["sendPrintingJob"])"));
        // The argument is inserted as written, keys in the caller's order.
        QCOMPARE(SocketIoPacket::eventData(QStringLiteral("a\"b"), QByteArray(R"({"z":1,"a":"ñ"})")),
                 QByteArray("[\"a\\\"b\",{\"z\":1,\"a\":\"ñ\"}]"));
    }

    void decode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("attachments");
        QTest::newRow("connect nsp") << "0/admin," << 0 << "/admin" << -1LL << QByteArray() << 0;
        // The comma that ends a namespace may be missing when nothing follows it.
        QTest::newRow("connect nsp without comma") << "0/admin" << 0 << "/admin" << -1LL << QByteArray() << 0;
        QTest::newRow("disconnect") << "1" << 1 << "/" << -1LL << QByteArray() << 0;
        QTest::newRow("event") << R"(2["a",1])" << 2 << "/" << -1LL << QByteArray(R"(["a",1])") << 0;
        QTest::newRow("event non-ascii")
            << "2[\"ñ\",\"😀\"]" << 2 << "/" << -1LL << QByteArray("[\"ñ\",\"😀\"]") << 0;
        // Digits between the type and the opening bracket are the ack id: 27["a"] is type 2 with
        // id 7.
        QTest::newRow("event with ack id") << R"(27["a"])" << 2 << "/" << 7LL << QByteArray(R"(["a"])") << 0;
        QTest::newRow("nsp and ack id")
            << R"(2/admin,42["a"])" << 2 << "/admin" << 42LL << QByteArray(R"(["a"])") << 0;
        // The count reported is the announced one, 2, although the data holds a single
        // placeholder: decoding does not match the two.
        QTest::newRow("binary event") << R"(52-["b",{"_placeholder":true,"num":0}])" << 5 << "/" << -1LL
                                      << QByteArray(R"(["b",{"_placeholder":true,"num":0}])") << 2;
        QTest::newRow("ack") << R"(35[])" << 3 << "/" << 5LL << QByteArray("[]") << 0;
    }
    void decode() {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, nsp);
        QFETCH(qint64, id);
        QFETCH(QByteArray, data);
        QFETCH(int, attachments);
        const auto decoded = SocketIoPacket::decode(text);
        // Stops with the decoder's message when there is no packet, so the lines below can
        // dereference the optional.
        QVERIFY2(decoded.packet, qPrintable(decoded.error));
        QCOMPARE(int(decoded.packet->type), type);
        QCOMPARE(decoded.packet->nsp, nsp);
        QCOMPARE(decoded.packet->id.value_or(-1), id);
        QCOMPARE(decoded.packet->data, data);
        QCOMPARE(decoded.packet->attachmentCount, attachments);
    }

    void decodeMalformed_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown type") << "9";
        QTest::newRow("not a digit") << "x";
        QTest::newRow("attachments without dash") << R"(51["b"])";
        QTest::newRow("attachments not a number") << R"(5x-["b"])";
        QTest::newRow("payload not json") << "2[\"a\"";
        QTest::newRow("payload not an array") << R"(2{"a":1})";
        // A connect may come without data, but an event may not: its name is the first element of
        // the array.
        QTest::newRow("event without data") << "2";
        // The nines after the type digit exceed the largest qint64, 9223372036854775807, and must
        // be refused rather than wrap around.
        QTest::newRow("ack id too long") << R"(29999999999999999999["a"])";
    }
    void decodeMalformed() {
        QFETCH(QString, text);
        const auto decoded = SocketIoPacket::decode(text);
        QVERIFY(!decoded.packet);
        QVERIFY(!decoded.error.isEmpty());
    }

    void reassemblesAttachments() {
        SocketIoDecoder decoder;
        auto result =
            decoder.addText(uR"(52-["b",{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])");
        QVERIFY(!result.packet && result.error.isEmpty());
        result = decoder.addBinary("one");
        QVERIFY(!result.packet && result.error.isEmpty());
        // The explicit length keeps the leading zero byte, which would otherwise end the C string
        // at once.
        result = decoder.addBinary(QByteArray("\x00two", 4));
        QVERIFY(result.packet);
        QCOMPARE(result.packet->attachments, (QList<QByteArray>{"one", QByteArray("\x00two", 4)}));
        QVERIFY(!decoder.isReassembling());
        // The stream stays in step: the next text packet is read normally.
        result = decoder.addText(uR"(2["after"])");
        QVERIFY(result.packet);
        QCOMPARE(result.packet->data, QByteArray(R"(["after"])"));
    }

    // A client may not make the server hold more than one message's worth before its packet completes.
    void boundsWhatAPendingPacketHolds_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QList<QByteArray>>("attachments");
        QTest::addColumn<bool>("accepted");
        // Three attachments just reach the limit of 3, and 5 + 4 + 4 + 2 = 15 bytes fit into 16.
        QTest::newRow("at both bounds")
            << uR"(53-["b"])"_qs << QList<QByteArray>{"1234", "1234", "12"} << true;
        // Refused on the header alone, before any attachment has come.
        QTest::newRow("more attachments announced than allowed")
            << uR"(54-["b"])"_qs << QList<QByteArray>{} << false;
        QTest::newRow("999,999 attachments announced")
            << uR"(5999999-["b"])"_qs << QList<QByteArray>{} << false;
        // 5 + 6 = 11 bytes fit, 11 + 7 = 18 do not. The attachments alone, 13 bytes, would fit, so
        // this row fails if the header's data is not counted.
        QTest::newRow("attachments over the byte bound")
            << uR"(52-["b"])"_qs << QList<QByteArray>{"123456", "1234567"} << false;
    }
    void boundsWhatAPendingPacketHolds() {
        QFETCH(QString, header);
        QFETCH(QList<QByteArray>, attachments);
        QFETCH(bool, accepted);
        SocketIoDecoder decoder(3, 16); // the header's data counts too: ["b"] is 5 bytes
        SocketIoDecoder::Result result = decoder.addText(header);
        for (const QByteArray& attachment : attachments) {
            // Feeding stops at the first error, so the checks below see that error and not the
            // result of a later call.
            if (!result.error.isEmpty())
                break;
            result = decoder.addBinary(attachment);
        }
        QCOMPARE(result.error.isEmpty(), accepted);
        QCOMPARE(result.packet.has_value(), accepted);
        // A refused packet must leave nothing pending, just like a completed one.
        QVERIFY(!decoder.isReassembling());
    }

    void outOfStepStreams_data() {
        QTest::addColumn<bool>("textFirst");
        QTest::newRow("binary without header") << false;
        QTest::newRow("text while attachments expected") << true;
    }
    void outOfStepStreams() {
        QFETCH(bool, textFirst);
        SocketIoDecoder decoder;
        if (textFirst) {
            QVERIFY(decoder.addText(uR"(51-["b",{"_placeholder":true,"num":0}])").error.isEmpty());
            // The header above announced one attachment and none has come, so another text packet
            // is an error here.
            QVERIFY(!decoder.addText(uR"(2["x"])").error.isEmpty());
        } else {
            QVERIFY(!decoder.addBinary("x").error.isEmpty());
        }
    }
};

// The tests need only a QCoreApplication. The moc output is included below because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSocketIoPacket)
#include "tst_socket_io_packet.moc"
