#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// An event as a client sent it.
struct SocketIoEvent {
    QString name;
    // The arguments after the name. A binary argument appears as {"_placeholder":true,"num":<index>}.
    QJsonArray arguments;
    // The binary arguments, by placeholder index.
    QList<QByteArray> attachments;
    // The client asked for an acknowledgement; this server never sends one.
    std::optional<qint64> ackId;

    QJsonValue firstArgument() const {
        return arguments.isEmpty() ? QJsonValue(QJsonValue::Undefined) : arguments.first();
    }
};
