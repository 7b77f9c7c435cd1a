#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// One Engine.IO (revision 3) packet: a type and either text or binary data.
struct EngineIoPacket {
    enum Type { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

    Type type = Message;
    QString text;     // data of a text packet
    QByteArray bytes; // data of a binary packet
    bool isBinary = false;

    static EngineIoPacket fromText(Type type, const QString& text = {}) { return {type, text, {}, false}; }
    static EngineIoPacket fromBinary(const QByteArray& bytes, Type type = Message) {
        return {type, {}, bytes, true};
    }

    // Text form: the type digit and the text; a binary packet becomes "b<type><base64>".
    QString encodeText() const;
    // Binary frame form of a binary packet: the type as one byte, then the data.
    QByteArray encodeBinary() const;

    // Reads a text frame or payload entry ("b" prefix: base64 binary). None when malformed.
    static std::optional<EngineIoPacket> decodeText(QStringView encoded);
    // Reads a binary frame. None when malformed.
    static std::optional<EngineIoPacket> decodeBinary(const QByteArray& encoded);

    bool operator==(const EngineIoPacket& other) const = default;
};
