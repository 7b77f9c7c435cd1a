#include "latin1_encoder.h"

#include "escpos_error.h"

#include <QList>
#include <QString>

namespace {

// Characters without a Latin-1 byte that still print well as a plain one.
char substitute(char32_t codePoint) {
    switch (codePoint) {
    case U'\u2018': // left single quotation mark
    case U'\u2019': // right single quotation mark
    case U'\u201A': // single low-9 quotation mark
    case U'\u201B': // single high-reversed-9 quotation mark
    case U'\u02BC': // modifier letter apostrophe
        return '\'';
    case U'\u00BB': // right-pointing double angle quotation mark
        return '"';
    case U'\u2022': // bullet
        return '.';
    default:
        return 0;
    }
}

QString codePointName(char32_t codePoint) {
    return QStringLiteral("U+") + QString::number(uint(codePoint), 16).toUpper().rightJustified(4, u'0');
}

// C0 controls, DEL and C1 controls: ESC/POS reads the low ones as commands, the others are not text.
bool isControl(char32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

} // namespace

QByteArray Latin1Encoder::encode(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4()) {
        if (const char replacement = substitute(codePoint)) {
            bytes.append(replacement);
        } else if (isControl(codePoint)) {
            throw EscPosError(QStringLiteral("Cannot print the control character %1 as text")
                                  .arg(codePointName(codePoint)));
        } else if (codePoint > 0xFF) {
            throw EscPosError(QStringLiteral("Cannot print the character '%1' (%2): it has no Latin-1 byte")
                                  .arg(QString::fromUcs4(&codePoint, 1), codePointName(codePoint)));
        } else {
            bytes.append(char(codePoint));
        }
    }
    return bytes;
}
