#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// A JSON object that keeps its keys in insertion order when written. QJsonObject sorts its keys, while
// the printer JSON and the client envelope have a fixed key order on the wire and in the store.
class OrderedJsonObject {
public:
    // Appends `key`, or replaces its value in place when the key is already there. Undefined is kept as null.
    void insert(const QString& key, const QJsonValue& value);
    // A nested object whose own key order is kept in the written text.
    void insert(const QString& key, const OrderedJsonObject& object);
    // A value given as JSON text (e.g. an encoded printer list), written unchanged. Throws AppError
    // when the text is not JSON.
    void insertJson(const QString& key, const QByteArray& jsonText);

    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    // The value under `key` (undefined when missing). Nested objects come back as plain QJsonObjects.
    QJsonValue value(const QString& key) const;
    QStringList keys() const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    QJsonObject toJsonObject() const;
    // Compact text: keys in insertion order, no white space between tokens.
    QByteArray toCompactJson() const;

private:
    struct Entry {
        QString key;
        QJsonValue value;
        QByteArray text; // the value as compact JSON text
    };

    qsizetype indexOf(const QString& key) const;
    void put(const QString& key, const QJsonValue& value, const QByteArray& text);

    QList<Entry> m_entries;
};

// Any JSON value as compact text (an undefined value is written as null).
QByteArray toCompactJson(const QJsonValue& value);
// A compact JSON array of the objects, in list order, each keeping its key order.
QByteArray toCompactJsonArray(const QList<OrderedJsonObject>& objects);
