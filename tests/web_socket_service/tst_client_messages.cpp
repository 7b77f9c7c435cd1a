#include <services/client_link/client_messages.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <optional>

// A plain WebSocket client's message: the requests clients send most are read without the JSON parser, and
// every message must read as the parser reads it, refused where the parser refuses it.
class TestClientMessages : public QObject {
    Q_OBJECT

private:
    // What the JSON parser makes of `text`; none when it is not an object with a text "event".
    static std::optional<ClientMessages::ClientMessage> parsed(const QString& text) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject() || !document.object().value(QStringLiteral("event")).isString())
            return std::nullopt;
        const QJsonValue data = document.object().value(QStringLiteral("data"));
        return ClientMessages::ClientMessage{document.object().value(QStringLiteral("event")).toString(),
                                             data.isUndefined() ? QJsonValue(QJsonValue::Null) : data};
    }

private Q_SLOTS:
    void readsAsTheJsonParser_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("event"); // what it reads; none when the message is refused
        QTest::newRow("request") << "{\"event\":\"orderPrintersRequest\"}"
                                 << "orderPrintersRequest";
        QTest::newRow("unknown name") << "{\"event\":\"somethingElse\"}"
                                      << "somethingElse";
        QTest::newRow("not ASCII") << QStringLiteral(u"{\"event\":\"caf\u00e9\"}")
                                   << QStringLiteral(u"caf\u00e9");
        QTest::newRow("with data") << "{\"event\":\"printerUpdate\",\"data\":{\"a\":1}}"
                                   << "printerUpdate";
        QTest::newRow("spaces") << "{ \"event\" : \"orderPrintersRequest\" }"
                                << "orderPrintersRequest";
        QTest::newRow("escape") << "{\"event\":\"order\\u0050rintersRequest\"}"
                                << "orderPrintersRequest";
        QTest::newRow("escaped quote") << "{\"event\":\"a\\\"b\"}"
                                       << "a\"b";
        QTest::newRow("empty name") << "{\"event\":\"\"}" << QString::fromLatin1("");
        QTest::newRow("two objects") << "{\"event\":\"a\"}{\"event\":\"b\"}" << QString();
        QTest::newRow("control character")
            << QStringLiteral("{\"event\":\"a\tb\"}") << QStringLiteral("a\tb");
        QTest::newRow("unclosed") << "{\"event\":\"orderPrintersRequest\"" << QString();
        QTest::newRow("name not a text") << "{\"event\":12}" << QString();
    }
    void readsAsTheJsonParser() {
        QFETCH(QString, text);
        QFETCH(QString, event);
        const std::optional<ClientMessages::ClientMessage> expected = parsed(text);
        if (event.isNull()) {
            QVERIFY(!expected);
            QVERIFY_THROWS_EXCEPTION(ClientMessages::BadMessageError, ClientMessages::readEnvelope(text));
            return;
        }
        QVERIFY(expected);
        const ClientMessages::ClientMessage message = ClientMessages::readEnvelope(text);
        QCOMPARE(message.event, expected->event);
        QCOMPARE(message.event, event);
        QCOMPARE(message.data, expected->data);
    }
};

QTEST_GUILESS_MAIN(TestClientMessages)
#include "tst_client_messages.moc"
