/*
 * Converts packets to and from a text form, which starts with the type as a digit, and a binary
 * form, which starts with it as a raw byte. Both decoders check the type through typeFromDigit()
 * and return nothing for malformed input.
 */
#include "engine_io_packet.h"

namespace {

std::optional<EngineIoPacket::Type> typeFromDigit(int digit) {
    // Relies on Open and Noop being the lowest and highest types. Characters below '0' arrive
    // negative and are refused too.
    if (digit < EngineIoPacket::Open || digit > EngineIoPacket::Noop)
        return std::nullopt;
    return static_cast<EngineIoPacket::Type>(digit);
}

} // namespace

QString EngineIoPacket::encodeText() const {
    // The bytes 01 02 in a packet of type 4 become "b4AQI=".
    if (isBinary)
        return QLatin1Char('b') + QString::number(type) + QString::fromLatin1(bytes.toBase64());
    return QString::number(type) + text;
}

QByteArray EngineIoPacket::encodeBinary() const {
    QByteArray frame;
    frame.reserve(bytes.size() + 1);
    frame.append(char(type));
    frame.append(bytes);
    return frame;
}

std::optional<EngineIoPacket> EngineIoPacket::decodeText(QStringView encoded) {
    if (encoded.isEmpty())
        return std::nullopt;
    if (encoded.front() == QLatin1Char('b')) {
        if (encoded.size() < 2)
            return std::nullopt;
        const auto type = typeFromDigit(encoded[1].unicode() - '0');
        if (!type)
            return std::nullopt;
        // Without the abort option, invalid characters would be skipped and damaged data accepted.
        const auto decoded = QByteArray::fromBase64Encoding(encoded.mid(2).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return fromBinary(*decoded, *type);
    }
    const auto type = typeFromDigit(encoded.front().unicode() - '0');
    if (!type)
        return std::nullopt;
    return fromText(*type, encoded.mid(1).toString());
}

std::optional<EngineIoPacket> EngineIoPacket::decodeBinary(const QByteArray& encoded) {
    if (encoded.isEmpty())
        return std::nullopt;
    const auto type = typeFromDigit(static_cast<unsigned char>(encoded.front()));
    if (!type)
        return std::nullopt;
    return fromBinary(encoded.mid(1), *type);
}
