/*
 * Checks the Engine.IO packet and payload codecs against expected strings and bytes written out by
 * hand, covering text and binary payloads, JSONP replies and JSONP form bodies. Most tests are
 * table driven: a function ending in _data fills the rows, and its namesake runs once for each.
 * Decoding a payload gives both packets and an error text, so the malformed text rows can check
 * what was read before the fault as well as the fault itself.
 */
#include "engine_io_payload.h"

#include <QTest>

using Packets = QList<EngineIoPacket>;

namespace {

// Without data the packet is its type digit alone, so a Pong becomes the entry 1:3.
EngineIoPacket text(EngineIoPacket::Type type, const QString& data = {}) {
    return EngineIoPacket::fromText(type, data);
}
EngineIoPacket message(const QString& data) {
    return text(EngineIoPacket::Message, data);
}
EngineIoPacket binary(const QByteArray& bytes) {
    return EngineIoPacket::fromBinary(bytes);
}

} // namespace

class TestEngineIoPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodeText_data() {
        QTest::addColumn<Packets>("packets");
        QTest::addColumn<QString>("expected");
        // No packets still give an entry of length zero. An empty string would not do, as
        // decodeText reports it as malformed.
        QTest::newRow("empty") << Packets{} << QStringLiteral("0:");
        // The length includes the type digit: 1 for the 4 plus 5 for hello makes 6.
        QTest::newRow("ascii") << Packets{message(QStringLiteral("hello"))} << QStringLiteral("6:4hello");
        // Lengths count UTF-16 code units: ñ is one, an emoji two, though UTF-8 takes 2 and 4 bytes.
        QTest::newRow("non-ascii") << Packets{message(QStringLiteral("ñ😀"))} << QStringLiteral("4:4ñ😀");
        // Entries follow each other without a separator, so only the lengths divide them: 1:3,
        // then 8 characters for the type and the 7 of the data, then 1:6.
        QTest::newRow("several") << Packets{text(EngineIoPacket::Pong), message(QStringLiteral("42[\"a\"]")),
                                            text(EngineIoPacket::Noop)}
                                 << QStringLiteral("1:38:442[\"a\"]1:6");
        // Three bytes become the four characters AQL/, and the marker b and the type digit 4 bring
        // the length to 6.
        QTest::newRow("binary as base64")
            << Packets{binary(QByteArray("\x01\x02\xff", 3))} << QStringLiteral("6:b4AQL/");
    }
    void encodeText() {
        QFETCH(Packets, packets);
        QFETCH(QString, expected);
        QCOMPARE(EngineIoPayload::encodeText(packets), expected);
    }

    void encodeBinary() {
        // Text entries carry their UTF-8 byte length; binary entries the type byte plus the data.
        const QByteArray encoded =
            EngineIoPayload::encodeBinary({message(QStringLiteral("ñ")), binary(QByteArray(10, 'x'))});
        // Sizes are given explicitly because the bytes include zero, which would otherwise end the
        // string.
        QByteArray expected;
        // Kind 0 is text. The length is 3, the type character plus the two UTF-8 bytes of ñ, and
        // 0xff ends the length.
        expected += QByteArray("\x00\x03\xff", 3) + "4\xc3\xb1";
        // Kind 1 is binary. The length 11, one type byte plus ten of data, is written as the digit
        // values 1 and 1, not as the characters.
        expected += QByteArray("\x01\x01\x01\xff\x04", 5) + QByteArray(10, 'x');
        QCOMPARE(encoded, expected);
        const auto decoded = EngineIoPayload::decodeBinary(encoded);
        QVERIFY(decoded.error.isEmpty());
        QCOMPARE(decoded.packets, (Packets{message(QStringLiteral("ñ")), binary(QByteArray(10, 'x'))}));
    }

    void decodeText_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<Packets>("packets");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("one") << QStringLiteral("6:4hello") << Packets{message(QStringLiteral("hello"))}
                             << true;
        // Counted as UTF-8 the first entry would be 7 bytes long; only a count of 4 code units
        // ends it right before 1:2.
        QTest::newRow("utf16 lengths")
            << QStringLiteral("4:4ñ😀1:2")
            << Packets{message(QStringLiteral("ñ😀")), text(EngineIoPacket::Ping)} << true;
        // The entry of length zero gives no packet and is not an error, and decoding goes on
        // behind it.
        QTest::newRow("empty entry skipped")
            << QStringLiteral("0:1:2") << Packets{text(EngineIoPacket::Ping)} << true;
        QTest::newRow("base64 entry")
            << QStringLiteral("6:b4AQL/") << Packets{binary(QByteArray("\x01\x02\xff", 3))} << true;
        QTest::newRow("empty") << QString() << Packets{} << false;
        // The length asks for 9 characters where only 3 are left.
        QTest::newRow("length too long") << QStringLiteral("9:4hi") << Packets{} << false;
        QTest::newRow("length not a number") << QStringLiteral("x:4hi") << Packets{} << false;
        QTest::newRow("no length") << QStringLiteral(":4") << Packets{} << false;
        // After 1:2 the rest, 12, has no colon. The packet already read is kept and the error is
        // set.
        QTest::newRow("trailing garbage")
            << QStringLiteral("1:212") << Packets{text(EngineIoPacket::Ping)} << false;
        // The second entry has a correct length of 2, but 9 is no packet type.
        QTest::newRow("unknown type keeps earlier")
            << QStringLiteral("1:22:9x") << Packets{text(EngineIoPacket::Ping)} << false;
        // The length is right, so it is the base64 text alone that makes this fail.
        QTest::newRow("bad base64") << QStringLiteral("4:b4!!") << Packets{} << false;
        // The number does not fit in 64 bits and must be refused, not wrapped round to a small
        // length.
        QTest::newRow("huge length") << QStringLiteral("99999999999999999999:4") << Packets{} << false;
    }
    void decodeText() {
        QFETCH(QString, payload);
        QFETCH(Packets, packets);
        QFETCH(bool, wellFormed);
        const auto decoded = EngineIoPayload::decodeText(payload);
        QCOMPARE(decoded.packets, packets);
        QCOMPARE(decoded.error.isEmpty(), wellFormed);
    }

    void decodeBinaryMalformed_data() {
        QTest::addColumn<QByteArray>("payload");
        // The literal is split because a hex escape takes in every hex digit that follows, so the
        // 4 would become part of \xff.
        QTest::newRow("bad kind") << QByteArray("\x02\x01\xff"
                                                "4",
                                                4);
        QTest::newRow("no terminator") << QByteArray("\x00\x01\x02", 3);
        // Each length byte stands for one decimal digit, so 0x0a, which is ten, is not allowed.
        QTest::newRow("digit out of range") << QByteArray("\x00\x0a\xff"
                                                          "4",
                                                          4);
        QTest::newRow("no digits") << QByteArray("\x00\xff"
                                                 "4",
                                                 3);
        // A length of 9 with a single byte left after the terminator.
        QTest::newRow("length beyond end") << QByteArray("\x01\x09\xff\x04", 4);
        QTest::newRow("bad binary type") << QByteArray("\x01\x01\xff\x09", 4);
        // The length of 2 is correct, but 0xff never occurs in UTF-8.
        QTest::newRow("invalid utf-8 text") << QByteArray("\x00\x02\xff"
                                                          "4\xff",
                                                          5);
    }
    void decodeBinaryMalformed() {
        QFETCH(QByteArray, payload);
        QVERIFY(!EngineIoPayload::decodeBinary(payload).error.isEmpty());
    }

    void jsonp_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("quotes") << QStringLiteral("6:42[\"a\"]") << QStringLiteral("0")
                                << QByteArray("___eio[0](\"6:42[\\\"a\\\"]\");");
        // The index is written into the script itself, so everything but its digits is dropped: 1
        // and 2 remain and give 12.
        QTest::newRow("only digits of the index")
            << QStringLiteral("1:6") << QStringLiteral("1x);alert(2") << QByteArray(R"(___eio[12]("1:6");)");
        // U+2028 and U+2029 end a JavaScript string literal; controls and backslashes are escaped too.
        QTest::newRow("separators") << QStringLiteral("a\u2028b\u2029c\\d\ne\x01") << QStringLiteral("3")
                                    << QByteArray("___eio[3](\"a\\u2028b\\u2029c\\\\d\\ne\\u0001\");");
        QTest::newRow("non-ascii stays utf-8") << QStringLiteral("ñ😀") << QStringLiteral("3")
                                               << QByteArray("___eio[3](\"\xc3\xb1\xf0\x9f\x98\x80\");");
        // Half a surrogate pair has no UTF-8 form, so it is written as an escape.
        QTest::newRow("lone surrogate")
            << QString(QChar(0xD800)) << QStringLiteral("3") << QByteArray("___eio[3](\"\\ud800\");");
    }
    void jsonp() {
        QFETCH(QString, payload);
        QFETCH(QString, index);
        QFETCH(QByteArray, expected);
        QCOMPARE(EngineIoPayload::encodeJsonp(payload, index), expected);
    }

    void jsonpBody_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("payload");
        // Percent escapes are decoded and a plus becomes a space. The length prefix comes back as
        // plain text, since the body is not split into packets here.
        QTest::newRow("form encoded")
            << QByteArray("d=12%3A42%5B%22a+b%22%5D") << QStringLiteral("12:42[\"a b\"]");
        QTest::newRow("utf-8") << QByteArray("d=3%3A4%C3%B1") << QStringLiteral("3:4ñ");
        // The client writes a newline as \n and an escaped \n as \\n.
        QTest::newRow("newlines") << QByteArray("d=4%3A4a%5Cnb%5C%5Cn") << QStringLiteral("4:4a\nb\\n");
        // The payload is found by its field name d, wherever it stands in the body.
        QTest::newRow("other fields") << QByteArray("x=1&d=1%3A2") << QStringLiteral("1:2");
    }
    void jsonpBody() {
        QFETCH(QByteArray, body);
        QFETCH(QString, payload);
        QCOMPARE(EngineIoPayload::decodeJsonpBody(body), std::optional<QString>(payload));
    }

    // A body without the field d gives no value at all, which differs from an empty payload.
    void jsonpBodyWithoutData() { QVERIFY(!EngineIoPayload::decodeJsonpBody("x=1")); }

    void packetFrames() {
        // In a binary frame the type is the byte value 4, not the character 4 that starts a text
        // frame.
        QCOMPARE(binary("ab").encodeBinary(), QByteArray("\x04"
                                                         "ab"));
        QCOMPARE(EngineIoPacket::decodeBinary(QByteArray("\x04"
                                                         "ab")),
                 std::optional(binary("ab")));
        QCOMPARE(EngineIoPacket::decodeText(u"2probe"),
                 std::optional(text(EngineIoPacket::Ping, QStringLiteral("probe"))));
        QVERIFY(!EngineIoPacket::decodeText(u"7"));
        // The base64 marker with nothing behind it is refused, as is an empty binary frame below,
        // since neither carries a type.
        QVERIFY(!EngineIoPacket::decodeText(u"b"));
        QVERIFY(!EngineIoPacket::decodeBinary(QByteArray("\x07", 1)));
        QVERIFY(!EngineIoPacket::decodeBinary({}));
    }
};

QTEST_GUILESS_MAIN(TestEngineIoPayload)
#include "tst_engine_io_payload.moc"
