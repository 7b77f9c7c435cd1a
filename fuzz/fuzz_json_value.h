#pragma once

#include "fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

// Any JSON value a client link can carry: the input read as one JSON value, or the input as a text when
// it is not one.
inline QJsonValue fuzzJsonValue(const QByteArray& text) {
    const QJsonArray wrapped = QJsonDocument::fromJson("[" + text + "]").array();
    return wrapped.size() == 1 ? wrapped.first() : QJsonValue(QString::fromUtf8(text));
}
