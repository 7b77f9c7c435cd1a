#pragma once

#include <QByteArray>
#include <QStringView>

// Turns printable text into the Latin-1 (ISO-8859-1) bytes that a text line carries. Typographic apostrophes
// become "'", "»" a straight double quote and "•" a "."; anything else outside Latin-1, and every control
// character (which the printer would take as a command), is refused with an EscPosError that names it.
class Latin1Encoder {
public:
    static QByteArray encode(QStringView text);
};
