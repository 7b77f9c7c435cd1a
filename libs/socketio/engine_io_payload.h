#pragma once

#include "engine_io_packet.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The payload of a polling request or response: several packets in one HTTP body.
class EngineIoPayload {
public:
    struct Decoded {
        QList<EngineIoPacket> packets; // the packets read before any error
        QString error;                 // empty when the whole payload was well-formed
    };

    // "<length>:<packet>" for each packet, the length in UTF-16 code units; binary packets as base64.
    static QString encodeText(const QList<EngineIoPacket>& packets);
    // XHR2 form, for clients that did not ask for base64: per packet 0 (text, UTF-8) or 1 (binary), the
    // decimal digits of the byte length one per byte, 255, then the packet.
    static QByteArray encodeBinary(const QList<EngineIoPacket>& packets);
    // JSONP answer: ___eio[<index digits>]("<payload as a JavaScript-safe JSON string>");
    static QByteArray encodeJsonp(const QString& payload, const QString& index);
    static bool hasBinary(const QList<EngineIoPacket>& packets);

    static Decoded decodeText(QStringView payload);
    static Decoded decodeBinary(const QByteArray& payload);
    // The payload inside a JSONP POST body (form field "d"); none when the field is missing.
    static std::optional<QString> decodeJsonpBody(const QByteArray& body);

    // JSON string literal of `text`, with U+2028 and U+2029 escaped so it is also valid JavaScript.
    static QByteArray jsonString(const QString& text);
};
