/*
 * Converts Socket.IO packets to and from their text form and builds the JSON array that event
 * packets carry. Decoding moves one position through the text from left to right; an optional part
 * advances it only when that part is present, and the first malformed part ends the work with an
 * error text and no packet. Encoding writes the same parts in the same order, so namespace, ack id
 * and data can be read back.
 */
#include "socket_io_packet.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Takes ASCII digits only, whereas QChar::isDigit() also accepts digits of other scripts.
bool isDigit(QChar ch) {
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

SocketIoPacket::Decoded failure(const QString& error) {
    return {std::nullopt, error};
}

} // namespace

QString SocketIoPacket::encode() const {
    QString out = QString::number(type);
    // The count comes from the list itself, not from attachmentCount: a BinaryEvent with two
    // attachments, namespace "/admin" and id 7 starts "52-/admin,7".
    if (type == BinaryEvent || type == BinaryAck)
        out += QString::number(attachments.size()) + QLatin1Char('-');
    // "/" can be left out because a decoded packet keeps that default when no namespace is
    // written.
    if (!nsp.isEmpty() && nsp != QLatin1String("/"))
        out += nsp + QLatin1Char(',');
    if (id)
        out += QString::number(*id);
    out += QString::fromUtf8(data);
    return out;
}

SocketIoPacket::Decoded SocketIoPacket::decode(QStringView text) {
    if (text.isEmpty())
        return failure(QStringLiteral("empty packet"));
    SocketIoPacket packet;
    // A character below '0' gives a negative number here, so the range check covers both sides.
    const int typeDigit = text[0].unicode() - '0';
    if (typeDigit < Connect || typeDigit > BinaryAck)
        return failure(QStringLiteral("unknown packet type"));
    packet.type = static_cast<Type>(typeDigit);
    qsizetype pos = 1;

    if (packet.type == BinaryEvent || packet.type == BinaryAck) {
        const qsizetype dash = text.indexOf(QLatin1Char('-'), pos);
        const QStringView count = dash < 0 ? QStringView() : text.mid(pos, dash - pos);
        // At most six digits are taken, so toInt() below stays within 999999 and cannot overflow.
        // A missing dash leaves `count` empty and fails here too.
        bool ok = !count.isEmpty() && count.size() <= 6 && std::all_of(count.begin(), count.end(), isDigit);
        if (!ok)
            return failure(QStringLiteral("illegal attachments"));
        packet.attachmentCount = count.toInt();
        pos = dash + 1;
    }

    if (pos < text.size() && text[pos] == QLatin1Char('/')) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), pos);
        // Without a comma the namespace runs to the end of the text: "0/admin" gives "/admin" and
        // no data.
        const qsizetype end = comma < 0 ? text.size() : comma;
        packet.nsp = text.mid(pos, end - pos).toString();
        pos = comma < 0 ? end : comma + 1;
    }

    const qsizetype idStart = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    if (pos > idStart) {
        // Fifteen digits fit in a qint64, so toLongLong() cannot overflow.
        if (pos - idStart > 15)
            return failure(QStringLiteral("ack id too long"));
        packet.id = text.mid(idStart, pos - idStart).toLongLong();
    }

    if (pos < text.size()) {
        packet.data = text.mid(pos).toUtf8();
        // Error data may be any JSON value; everything else carries an array.
        if (packet.type != Error) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(packet.data, &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isArray())
                return failure(QStringLiteral("invalid payload"));
            packet.dataArray = document.array();
        }
    }
    // Checked last, because only now is it known that nothing followed the header. Other types may
    // come without data.
    if ((packet.type == Event || packet.type == BinaryEvent) && packet.data.isEmpty())
        return failure(QStringLiteral("event without data"));
    return {packet, {}};
}

QByteArray SocketIoPacket::eventData(const QString& name, const std::optional<QByteArray>& argument) {
    // An application emits a handful of event names, again and again: each is written as JSON once.
    // Bounded all the same, so that names made up at run time cannot make it grow without end.
    static QHash<QString, QByteArray> writtenNames;
    QByteArray out = writtenNames.value(name);
    // Null means not written yet: a stored entry holds at least a pair of brackets, so it is not
    // null.
    if (out.isNull()) {
        out = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
        if (writtenNames.size() < 64)
            writtenNames.insert(name, out);
    }
    if (argument) {
        // Removes the closing bracket so that the argument can follow: `["hello"]` with `{"a":1}`
        // becomes `["hello",{"a":1}]`. `out` is a copy, so the stored form stays whole.
        out.chop(1);
        out += ',' + *argument + ']';
    }
    return out;
}
