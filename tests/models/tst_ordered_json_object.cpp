/*
 * Builds JSON objects by successive inserts and compares the exact bytes written, so a change in
 * key order, spacing or escaping fails a test. Insertion order is the point: QJsonObject sorts its
 * keys, so it cannot stand in for this type when the order of the text matters. The two insertJson
 * tests are data-driven: Qt Test runs the slot once for each row of the matching _data slot, and
 * QFETCH reads that row's columns.
 */
#include <core/app_error.h>
#include <models/ordered_json_object.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

class TestOrderedJsonObject : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsInsertionOrderWithoutWhiteSpace();
    void replacingAKeyKeepsItsPlace();
    void nestedObjectsKeepTheirOrder();
    void insertJson_data();
    void insertJson();
    void insertJsonRejectsText_data();
    void insertJsonRejectsText();
    void arrayOfObjects();
};

void TestOrderedJsonObject::keepsInsertionOrderWithoutWhiteSpace() {
    OrderedJsonObject object;
    object.insert(QStringLiteral("zeta"), QStringLiteral("a \"quoted\" ñ"));
    object.insert(QStringLiteral("alpha"), 9100);
    object.insert(QStringLiteral("mid"), QJsonValue());
    object.insert(QStringLiteral("list"), QJsonArray{QStringLiteral("x"), false, 2.5});
    // QJsonObject::insert would remove the key for an undefined value; here the key stays and is
    // written as null, so every inserted key shows up in the text.
    object.insert(QStringLiteral("undefined"), QJsonValue(QJsonValue::Undefined));

    const QByteArray expected =
        R"({"zeta":"a \"quoted\" ñ","alpha":9100,"mid":null,"list":["x",false,2.5],"undefined":null})";
    QCOMPARE(object.toCompactJson(), expected);
    QCOMPARE(object.keys(), QStringList({"zeta", "alpha", "mid", "list", "undefined"}));
    // The text is real JSON with the same content as the unordered form.
    QCOMPARE(QJsonDocument::fromJson(expected).object(), object.toJsonObject());
    QCOMPARE(object.value(QStringLiteral("alpha")).toInt(), 9100);
    QVERIFY(object.value(QStringLiteral("missing")).isUndefined());
}

void TestOrderedJsonObject::replacingAKeyKeepsItsPlace() {
    OrderedJsonObject object;
    object.insert(QStringLiteral("b"), 1);
    object.insert(QStringLiteral("a"), 2);
    // The second insert of b overwrites the value in its slot: b goes from 1 to 3 but stays ahead
    // of a, and the size stays 2.
    object.insert(QStringLiteral("b"), 3);
    QCOMPARE(object.toCompactJson(), QByteArray(R"({"b":3,"a":2})"));
    QCOMPARE(object.size(), 2);
}

void TestOrderedJsonObject::nestedObjectsKeepTheirOrder() {
    OrderedJsonObject inner;
    inner.insert(QStringLiteral("z"), 1);
    inner.insert(QStringLiteral("a"), 2);
    OrderedJsonObject outer;
    outer.insert(QStringLiteral("event"), QStringLiteral("x"));
    outer.insert(QStringLiteral("data"), inner);
    QCOMPARE(outer.toCompactJson(), QByteArray(R"({"event":"x","data":{"z":1,"a":2}})"));
    // Reading back gives an ordinary QJsonValue, so the order matters to the written text but
    // lookups go by key.
    QCOMPARE(outer.value(QStringLiteral("data")).toObject().value(QStringLiteral("a")).toInt(), 2);
}

void TestOrderedJsonObject::insertJson_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("array keeps nested order")
        << QByteArray(R"([{"z":1,"a":2}])") << QByteArray(R"([{"z":1,"a":2}])");
    QTest::newRow("string") << QByteArray(R"("1.0.0")") << QByteArray(R"("1.0.0")");
    QTest::newRow("number") << QByteArray("42") << QByteArray("42");
    QTest::newRow("null") << QByteArray("null") << QByteArray("null");
}

void TestOrderedJsonObject::insertJson() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    OrderedJsonObject object;
    object.insert(QStringLiteral("event"), QStringLiteral("e"));
    object.insertJson(QStringLiteral("data"), text);
    // The row's text is spliced in unquoted: for the row "number" the whole expected text is
    // {"event":"e","data":42}.
    QCOMPARE(object.toCompactJson(), QByteArray(R"({"event":"e","data":)") + written + "}");
}

void TestOrderedJsonObject::insertJsonRejectsText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray("{oops");
    QTest::newRow("empty") << QByteArray("");
    // Between brackets this would parse as the valid array [1,2], so a check that merely parses
    // wrapped text would let two values through.
    QTest::newRow("two values") << QByteArray("1,2");
    QTest::newRow("breaks out of the value") << QByteArray("1],[2");
}

void TestOrderedJsonObject::insertJsonRejectsText() {
    QFETCH(QByteArray, text);
    OrderedJsonObject object;
    QVERIFY_THROWS_EXCEPTION(AppError, object.insertJson(QStringLiteral("data"), text));
    // A rejected text must leave no trace: the key may not be stored before the text has been
    // checked.
    QVERIFY(object.isEmpty());
}

void TestOrderedJsonObject::arrayOfObjects() {
    OrderedJsonObject first;
    first.insert(QStringLiteral("b"), 1);
    first.insert(QStringLiteral("a"), 2);
    OrderedJsonObject second;
    second.insert(QStringLiteral("c"), true);
    QCOMPARE(toCompactJsonArray({first, second}), QByteArray(R"([{"b":1,"a":2},{"c":true}])"));
    // An empty list still gives a valid JSON array, not an empty text.
    QCOMPARE(toCompactJsonArray({}), QByteArray("[]"));
}

QTEST_GUILESS_MAIN(TestOrderedJsonObject)
#include "tst_ordered_json_object.moc"
