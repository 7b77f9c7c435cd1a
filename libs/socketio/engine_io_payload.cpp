/*
 * Converts between lists of Engine.IO packets and the body of a single polling request or
 * response, in a text form, a binary form and a JSONP wrapping of the text form. The encoders add
 * the length framing and leave the form of the packet itself to EngineIoPacket. The decoders walk
 * the body entry by entry and stop at the first error, returning the packets read so far beside
 * the error text, so a caller has to look at both. The body of a JSONP post goes through
 * decodeJsonpBody first, and its result is then input for decodeText.
 */
#include "engine_io_payload.h"

#include <QRegularExpression>

namespace {

// Longest length field accepted; far above any body the server lets in.
constexpr int kMaxLengthDigits = 12;

// The length digits are written as the values 0 to 9, not as ASCII characters, so 0xFF can end the
// field without being taken for a digit. A text packet of 12 bytes becomes 0, 1, 2, 255 and then
// its 12 bytes.
void appendBinaryEntry(QByteArray& out, char kind, const QByteArray& data) {
    out.append(kind);
    for (const char digit : QByteArray::number(data.size()))
        out.append(char(digit - '0'));
    out.append(char(0xFF));
    out.append(data);
}

// Undoes the client's newline escaping of JSONP form posts: "\n" (backslash n) stands for a newline
// and "\\n" for a literal backslash-n.
QString unescapeJsonpNewlines(const QString& data) {
    // The optional group takes a backslash standing directly before "\n"; whether it captured
    // tells the escaped sequence from a real newline.
    static const QRegularExpression slashes(QStringLiteral(R"((\\)?\\n)"));
    QString out;
    out.reserve(data.size());
    qsizetype last = 0;
    for (auto it = slashes.globalMatch(data); it.hasNext();) {
        const auto match = it.next();
        out += QStringView(data).mid(last, match.capturedStart() - last);
        // An escaped sequence is copied with both backslashes. Shortening it here already would
        // make it look like a newline escape; the replacement after the loop does that once all
        // newlines are in place.
        out += match.hasCaptured(1) ? match.captured() : QStringLiteral("\n");
        last = match.capturedEnd();
    }
    out += QStringView(data).mid(last);
    return out.replace(QStringLiteral("\\\\n"), QStringLiteral("\\n"));
}

} // namespace

// The length covers the encoded packet with its type digit: the message "hi" becomes "3:4hi".
QString EngineIoPayload::encodeText(const QList<EngineIoPacket>& packets) {
    // decodeText reads "0:" back as no packets and no error, whereas it rejects an empty string.
    if (packets.isEmpty())
        return QStringLiteral("0:");
    QString out;
    for (const EngineIoPacket& packet : packets) {
        const QString encoded = packet.encodeText();
        out += QString::number(encoded.size()) + QLatin1Char(':') + encoded;
    }
    return out;
}

// Text is converted to UTF-8 before it is measured, because lengths here count bytes: "4é" has
// length 3, not 2. An empty list gives an empty body, which decodeBinary accepts.
QByteArray EngineIoPayload::encodeBinary(const QList<EngineIoPacket>& packets) {
    QByteArray out;
    for (const EngineIoPacket& packet : packets) {
        if (packet.isBinary)
            appendBinaryEntry(out, 1, packet.encodeBinary());
        else
            appendBinaryEntry(out, 0, packet.encodeText().toUtf8());
    }
    return out;
}

QByteArray EngineIoPayload::jsonString(const QString& text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t code = ch.unicode();
        // A surrogate pair has to be converted as a whole, since neither half has a UTF-8 form of
        // its own. The extra increment steps over the low half.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(QStringView(text).mid(i, 2).toUtf8());
            ++i;
            continue;
        }
        switch (code) {
        case u'"':
            out.append("\\\"");
            break;
        case u'\\':
            out.append("\\\\");
            break;
        case u'\b':
            out.append("\\b");
            break;
        case u'\f':
            out.append("\\f");
            break;
        case u'\n':
            out.append("\\n");
            break;
        case u'\r':
            out.append("\\r");
            break;
        case u'\t':
            out.append("\\t");
            break;
        default:
            // Control characters, the two line separators JavaScript does not allow in string literals
            // and lone surrogates (not representable in UTF-8) are written as escapes.
            if (code < 0x20 || code == 0x2028 || code == 0x2029 || ch.isSurrogate())
                out.append(QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0')).toLatin1());
            else
                out.append(QString(ch).toUtf8());
        }
    }
    out.append('"');
    return out;
}

// The index is written into the script outside the string literal, so everything but ASCII digits
// is dropped from it: "7x" gives ___eio[7].
QByteArray EngineIoPayload::encodeJsonp(const QString& payload, const QString& index) {
    QByteArray digits;
    for (const QChar ch : index) {
        // QChar::isDigit would also accept digits of other scripts, which do not fit the cast to
        // char.
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            digits.append(char(ch.unicode()));
    }
    return "___eio[" + digits + "](" + jsonString(payload) + ");";
}

bool EngineIoPayload::hasBinary(const QList<EngineIoPacket>& packets) {
    return std::any_of(packets.begin(), packets.end(), [](const EngineIoPacket& p) { return p.isBinary; });
}

// At the top of the loop `pos` is at the start of a length field. In "3:4hi1:2" the first entry
// moves it from 0 to 5 and the second to 8, the end.
EngineIoPayload::Decoded EngineIoPayload::decodeText(QStringView payload) {
    Decoded result;
    if (payload.isEmpty()) {
        result.error = QStringLiteral("empty payload");
        return result;
    }
    qsizetype pos = 0;
    while (pos < payload.size()) {
        const qsizetype colon = payload.indexOf(QLatin1Char(':'), pos);
        if (colon < 0) {
            result.error = QStringLiteral("payload ends inside a length field");
            return result;
        }
        const QStringView lengthField = payload.mid(pos, colon - pos);
        // The characters are checked one by one because toLongLong would also take a sign. The cap
        // on the digits keeps the number well inside 64 bits.
        bool ok = !lengthField.isEmpty() && lengthField.size() <= kMaxLengthDigits;
        for (const QChar ch : lengthField)
            ok = ok && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        const qsizetype length = ok ? lengthField.toLongLong() : -1;
        if (length < 0) {
            result.error = QStringLiteral("invalid length field \"%1\"").arg(lengthField.left(20));
            return result;
        }
        // Compared with what is left after the colon, because mid() would silently return a
        // shorter packet.
        if (length > payload.size() - colon - 1) {
            result.error = QStringLiteral("packet length %1 exceeds the payload").arg(length);
            return result;
        }
        // An entry of length zero is skipped without adding a packet.
        if (length > 0) {
            const auto packet = EngineIoPacket::decodeText(payload.mid(colon + 1, length));
            if (!packet) {
                result.error = QStringLiteral("malformed packet at offset %1").arg(colon + 1);
                return result;
            }
            result.packets.append(*packet);
        }
        pos = colon + 1 + length;
    }
    return result;
}

EngineIoPayload::Decoded EngineIoPayload::decodeBinary(const QByteArray& payload) {
    Decoded result;
    qsizetype pos = 0;
    while (pos < payload.size()) {
        const auto kind = static_cast<unsigned char>(payload[pos]);
        if (kind > 1) {
            result.error = QStringLiteral("invalid entry kind %1 at offset %2").arg(kind).arg(pos);
            return result;
        }
        qint64 length = 0;
        qsizetype digits = 0;
        qsizetype cursor = pos + 1;
        // Builds the number from digit values up to the 0xFF: 1, 2, 255 gives 1, then 1 * 10 + 2 =
        // 12.
        for (; cursor < payload.size() && static_cast<unsigned char>(payload[cursor]) != 0xFF; ++cursor) {
            const auto digit = static_cast<unsigned char>(payload[cursor]);
            if (digit > 9 || ++digits > kMaxLengthDigits) {
                result.error = QStringLiteral("invalid length field at offset %1").arg(pos);
                return result;
            }
            length = length * 10 + digit;
        }
        // Catches both a body that ends before the 0xFF and a field without digits.
        if (cursor >= payload.size() || digits == 0) {
            result.error = QStringLiteral("invalid length field at offset %1").arg(pos);
            return result;
        }
        const qsizetype start = cursor + 1;
        if (length > payload.size() - start) {
            result.error = QStringLiteral("packet length %1 exceeds the payload").arg(length);
            return result;
        }
        const QByteArray data = payload.mid(start, length);
        std::optional<EngineIoPacket> packet;
        if (kind == 0) {
            // fromUtf8 replaces invalid sequences instead of failing, so the text is converted
            // back and compared. On a difference `packet` stays empty and is reported as malformed
            // below.
            const QString text = QString::fromUtf8(data);
            if (text.toUtf8() == data)
                packet = EngineIoPacket::decodeText(text);
        } else {
            packet = EngineIoPacket::decodeBinary(data);
        }
        if (!packet) {
            result.error = QStringLiteral("malformed packet at offset %1").arg(start);
            return result;
        }
        result.packets.append(*packet);
        pos = start + length;
    }
    return result;
}

// The first field named "d" decides and later ones are ignored. A "d" without a value gives an
// empty string rather than none, which decodeText then reports as an empty payload.
std::optional<QString> EngineIoPayload::decodeJsonpBody(const QByteArray& body) {
    for (const QByteArray& field : body.split('&')) {
        const qsizetype eq = field.indexOf('=');
        const QByteArray key = eq < 0 ? field : field.left(eq);
        // Plus signs become spaces before the percent decoding; the other way round, a real plus
        // sent as %2B would turn into a space too.
        if (QByteArray::fromPercentEncoding(QByteArray(key).replace('+', ' ')) != "d")
            continue;
        const QByteArray value = eq < 0 ? QByteArray() : field.mid(eq + 1);
        const QString data =
            QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray(value).replace('+', ' ')));
        return unescapeJsonpNewlines(data);
    }
    return std::nullopt;
}
