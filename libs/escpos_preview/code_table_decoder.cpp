/*
 * Maps one printer byte to a Unicode character: ASCII passes through, and the upper half is looked
 * up in a string, replaced by a listed exception or taken as Latin-1, according to the stored
 * table number.
 */
#include "code_table_decoder.h"

#include <QString>

namespace {

// The upper halves (0x80–0xFF) of the DOS code pages, 128 characters each.
const QString cp437 = QStringLiteral(
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");
const QString cp850 = QStringLiteral(
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒáíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀"
    u"ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00AD±‗¾¶§÷¸°¨·¹³²■\u00A0");
// 0x80–0x9F of Windows-1252; the rest of its upper half is Latin-1.
const QString cp1252Low = QStringLiteral(u"€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFDŽ\uFFFD\uFFFD‘’“”•–—˜™š›œ\uFFFDžŸ");

// The values are the ESC t numbers as select() receives them, so they must not be renumbered.
enum Table { pc437 = 0, pc850 = 2, wpc1252 = 16, pc858 = 19, iso8859_15 = 40 };

// ISO 8859-15 replaces eight Latin-1 characters; 0xA4, for example, becomes the euro sign.
QChar fromIso8859_15(unsigned char byte) {
    switch (byte) {
    case 0xA4:
        return QChar(0x20AC);
    case 0xA6:
        return QChar(0x0160);
    case 0xA8:
        return QChar(0x0161);
    case 0xB4:
        return QChar(0x017D);
    case 0xB8:
        return QChar(0x017E);
    case 0xBC:
        return QChar(0x0152);
    case 0xBD:
        return QChar(0x0153);
    case 0xBE:
        return QChar(0x0178);
    default:
        return QChar(byte);
    }
}

} // namespace

QChar CodeTableDecoder::decode(unsigned char byte) const {
    if (byte < 0x80)
        return QChar(byte);
    // Only 0x80 and up get here, so the index stays within 0 to 127.
    switch (m_table) {
    case pc437:
        return cp437.at(byte - 0x80);
    case pc850:
        return cp850.at(byte - 0x80);
    case pc858:
        return byte == 0xD5 ? QChar(0x20AC) : cp850.at(byte - 0x80);
    case wpc1252:
        return byte < 0xA0 ? cp1252Low.at(byte - 0x80) : QChar(byte);
    case iso8859_15:
        return fromIso8859_15(byte);
    default:
        return QChar(byte);
    }
}
