#pragma once

#include <QChar>

// Turns one printer byte into the character the printer draws for it under the code table chosen with
// ESC t n. Bytes below 0x80 are ASCII in every table; the upper half follows the table (CP437 after a reset,
// CP850, CP858, CP1252 and ISO 8859-15 as the hub and common POS clients select them; any other table is
// shown as Latin-1).
class CodeTableDecoder {
public:
    void select(int table) { m_table = table; }
    int table() const { return m_table; }
    QChar decode(unsigned char byte) const;

private:
    int m_table = 0;
};
