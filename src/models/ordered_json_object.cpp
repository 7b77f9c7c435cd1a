/*
 * Builds JSON objects whose text keeps the insertion order of the keys. Each entry holds its value
 * twice, as a QJsonValue for lookups and as finished text for writing, so toCompactJson() only has
 * to join texts. The insert methods differ in where that text comes from, and they all end in
 * put(), which keeps keys unique.
 */
#include "ordered_json_object.h"

#include <core/app_error.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

QByteArray toCompactJson(const QJsonValue& value) {
    // QJsonDocument writes only arrays and objects: wrap the value and drop the brackets again.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value}).toJson(QJsonDocument::Compact);
    // Compact output ends without a newline, so one bracket sits at each end: [42] has 4 bytes,
    // and mid(1, 2) leaves 42.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray toCompactJsonArray(const QList<OrderedJsonObject>& objects) {
    QByteArray text = "[";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            text += ',';
        text += objects.at(i).toCompactJson();
    }
    text += ']';
    return text;
}

void OrderedJsonObject::insert(const QString& key, const QJsonValue& value) {
    // An undefined value is kept as null, as written, instead of dropping the key.
    const QJsonValue stored = value.isUndefined() ? QJsonValue() : value;
    // The leading :: is needed because the member toCompactJson() hides the free function.
    put(key, stored, ::toCompactJson(stored));
}

void OrderedJsonObject::insert(const QString& key, const OrderedJsonObject& object) {
    // Both forms are taken now, so later changes to the nested object do not show up here.
    put(key, object.toJsonObject(), object.toCompactJson());
}

void OrderedJsonObject::insertJson(const QString& key, const QByteArray& jsonText) {
    // Wrapped in an array so that scalar texts ("1.0.0", 42, null) parse as well.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + jsonText + "]", &error);
    // The size check catches what the wrapping lets through: an empty text parses as [] and "1,2"
    // as two values.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw AppError(QStringLiteral("Not a JSON text for key \"%1\": %2")
                           .arg(key, error.error != QJsonParseError::NoError
                                         ? error.errorString()
                                         : QStringLiteral("not one value")));
    put(key, document.array().first(), jsonText.trimmed());
}

// Undefined means only that the key is missing, since a stored undefined was turned into null.
QJsonValue OrderedJsonObject::value(const QString& key) const {
    const qsizetype index = indexOf(key);
    return index >= 0 ? m_entries.at(index).value : QJsonValue(QJsonValue::Undefined);
}

QStringList OrderedJsonObject::keys() const {
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        result.append(entry.key);
    return result;
}

QJsonObject OrderedJsonObject::toJsonObject() const {
    QJsonObject object;
    for (const Entry& entry : m_entries)
        object.insert(entry.key, entry.value);
    return object;
}

QByteArray OrderedJsonObject::toCompactJson() const {
    QByteArray text = "{";
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i > 0)
            text += ',';
        // The key goes through the JSON writer too, which quotes it and escapes special
        // characters.
        text += ::toCompactJson(QJsonValue(m_entries.at(i).key));
        text += ':';
        text += m_entries.at(i).text;
    }
    text += '}';
    return text;
}

qsizetype OrderedJsonObject::indexOf(const QString& key) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == key)
            return i;
    }
    return -1;
}

// Replaces the whole entry, so value and text cannot drift apart.
void OrderedJsonObject::put(const QString& key, const QJsonValue& value, const QByteArray& text) {
    const qsizetype index = indexOf(key);
    if (index >= 0)
        m_entries[index] = Entry{key, value, text};
    else
        m_entries.append(Entry{key, value, text});
}
