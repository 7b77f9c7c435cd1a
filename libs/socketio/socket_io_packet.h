#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// One Socket.IO (protocol 4) packet: "<type>[<attachments>-][<nsp>,][<ack id>][<JSON data>]", carried in
// an Engine.IO message; the binary attachments of BinaryEvent/BinaryAck follow as binary messages.
struct SocketIoPacket {
    enum Type { Connect = 0, Disconnect = 1, Event = 2, Ack = 3, Error = 4, BinaryEvent = 5, BinaryAck = 6 };

    Type type = Event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> id;
    QByteArray data; // compact JSON text, written as is; empty when the packet has no data
    // `data` as decode() read it, when it is an array: events are not parsed a second time.
    QJsonArray dataArray;
    int attachmentCount = 0;
    QList<QByteArray> attachments;

    struct Decoded;

    // The text part. attachmentCount is taken from `attachments` for the binary types.
    QString encode() const;
    // Reads the text part; `attachments` stays empty and `attachmentCount` tells how many follow.
    static Decoded decode(QStringView text);

    // `["<name>"]` or `["<name>",<argument>]`: the argument is inserted verbatim.
    static QByteArray eventData(const QString& name, const std::optional<QByteArray>& argument);
};

struct SocketIoPacket::Decoded {
    std::optional<SocketIoPacket> packet; // none when malformed
    QString error;
};
