/*
 * Walks a byte stream with one read position, turning drawing commands into operations and keeping
 * settings in members. next() repeats step(), which picks a handler by the first byte; the handler
 * checks with need() that the bytes are there, reads them relative to the command's start with
 * at(), and moves the position past them. Style, code table, barcode and QR settings last between
 * commands and are applied or copied when an operation is built. When a command's length cannot be
 * established, stop() sets a flag that ends the loop for good.
 */
#include "escpos_command_decoder.h"

using namespace ReceiptOperations;

namespace {

constexpr uchar HT = 0x09;
constexpr uchar LF = 0x0A;
constexpr uchar DLE = 0x10;
constexpr uchar ESC = 0x1B;
constexpr uchar FS = 0x1C;
constexpr uchar GS = 0x1D;

// GS k data without a terminator is given up after this many bytes (the longest barcode data is 255).
constexpr qsizetype maxTerminatedBarcode = 256;
// ESC D takes at most 32 tab positions before its NUL.
constexpr qsizetype maxTabPositions = 32;

// The parameter may be a number or its ASCII digit, so 1 and '1' (0x31) both centre; other values
// fall back to left.
Align alignFor(uchar n) {
    switch (n) {
    case 1:
    case '1':
        return Align::center;
    case 2:
    case '2':
        return Align::right;
    default:
        return Align::left;
    }
}

} // namespace

// Settings and skipped commands yield no operation, so the loop goes on until one does, the input
// runs out or the stream is given up. An empty result can mean either of the last two, which
// cannotFollow() tells apart.
std::optional<ReceiptOperation> EscPosCommandDecoder::next() {
    while (m_pos < m_in.size() && !m_cannotFollow) {
        const qsizetype before = m_pos;
        std::optional<ReceiptOperation> operation = step();
        // A command that neither moves on nor stops would be read again for ever.
        if (m_pos == before)
            stop();
        if (operation)
            return operation;
    }
    return std::nullopt;
}

// Counts from the first byte of the current command: need(3) allows at(0) to at(2). Failure also
// ends the stream, so callers just return. The count is 64-bit because a length taken from the
// data can exceed an int.
bool EscPosCommandDecoder::need(qint64 count) {
    if (m_pos + count <= m_in.size())
        return true;
    stop();
    return false;
}

void EscPosCommandDecoder::skip(qint64 count) {
    if (need(count))
        m_pos += count;
}

std::optional<ReceiptOperation> EscPosCommandDecoder::step() {
    const uchar byte = at(0);
    switch (byte) {
    case LF:
        ++m_pos;
        return PrintLine{};
    case HT:
        ++m_pos;
        return Tab{m_style};
    case ESC:
        return escape();
    case GS:
        return groupSeparator();
    case FS:
        fileSeparator();
        return std::nullopt;
    case DLE:
        dataLinkEscape();
        return std::nullopt;
    default:
        ++m_pos;
        if (byte >= 0x20)
            return Character{m_codeTable.decode(byte), m_style};
        return std::nullopt; // other control bytes (CR, CAN, NUL …) print nothing
    }
}

std::optional<ReceiptOperation> EscPosCommandDecoder::escape() {
    if (!need(2))
        return std::nullopt;
    const uchar command = at(1);
    switch (command) {
    case '@':
        m_pos += 2;
        return reset();
    case '2':
        m_pos += 2;
        return SetLineSpacing{defaultLineSpacing};
    case 'i':
    case 'm':
        m_pos += 2;
        return Cut{};
    case '<':
    case 'L':
    case 'S':
    case 0x0C:
        m_pos += 2;
        return std::nullopt;
    case '*':
        return bitImage();
    case 'D':
        tabPositions();
        return std::nullopt;
    case '&':
        userCharacters();
        return std::nullopt;
    case '(':
        // The length is little-endian and counts the bytes after the five-byte header: 3 and 1
        // give 3 + 256 = 259, so 264 bytes are passed over.
        if (need(5))
            skip(5 + at(3) + 256 * at(4));
        return std::nullopt;
    case 'c':
    case '$':
    case '\\':
        skip(4);
        return std::nullopt;
    case 'p':
        skip(5);
        return std::nullopt;
    case 'W':
        skip(10);
        return std::nullopt;
    case '!':
    case 'E':
    case 'G':
    case '-':
    case 'a':
    case 'M':
    case 't':
    case 'd':
    case 'J':
    case '3':
    case ' ':
    case '%':
    case '=':
    case '?':
    case 'K':
    case 'R':
    case 'T':
    case 'U':
    case 'V':
    case 'e':
    case 'r':
    case 'u':
    case 'v':
    case '{': {
        if (!need(3))
            return std::nullopt;
        // The position moves after this call, for every command in the group, so the callee only
        // interprets the parameter.
        std::optional<ReceiptOperation> operation = escapeWithOneParameter(command, at(2));
        m_pos += 3;
        return operation;
    }
    default:
        stop();
        return std::nullopt;
    }
}

std::optional<ReceiptOperation> EscPosCommandDecoder::escapeWithOneParameter(uchar command, uchar n) {
    switch (command) {
    case '!':
        // ESC ! rewrites font, bold, size and underline together but leaves reverse alone. With n
        // = 0x38, bits 0x08, 0x10 and 0x20 give bold, double height and double width, while font A
        // is chosen and underline cleared.
        m_style.fontB = n & 0x01;
        m_style.bold = n & 0x08;
        m_style.height = n & 0x10 ? 2 : 1;
        m_style.width = n & 0x20 ? 2 : 1;
        m_style.underline = n & 0x80 ? 1 : 0;
        return std::nullopt;
    case 'E':
    case 'G':
        m_style.bold = n & 0x01;
        return std::nullopt;
    case '-':
        m_style.underline = (n == 1 || n == '1') ? 1 : (n == 2 || n == '2') ? 2 : 0;
        return std::nullopt;
    case 'a':
        return SetAlign{alignFor(n)};
    case 'M':
        m_style.fontB = n == 1 || n == '1' || n == 2 || n == '2';
        return std::nullopt;
    case 't':
        m_codeTable.select(n);
        return std::nullopt;
    case 'd':
        return FeedLines{n};
    case 'J':
        return FeedDots{n};
    case '3':
        return SetLineSpacing{n};
    default:
        return std::nullopt; // settings that do not change the picture
    }
}

std::optional<ReceiptOperation> EscPosCommandDecoder::groupSeparator() {
    if (!need(2))
        return std::nullopt;
    const uchar command = at(1);
    switch (command) {
    case 'v':
        return rasterImage();
    case 'k':
        return barcode();
    case 'V':
        return cutCommand();
    case '(': {
        if (!need(5))
            return std::nullopt;
        std::optional<ReceiptOperation> operation;
        // The payload must be complete before symbolFunction() reads it, and the position moves
        // only afterwards because that method uses offsets from the command's start.
        if (const qint64 length = at(3) + 256 * at(4); need(5 + length)) {
            if (at(2) == 'k')
                operation = symbolFunction(length);
            m_pos += 5 + length;
        }
        return operation;
    }
    case '8':
        if (!need(7) || at(2) != 'L') {
            stop();
            return std::nullopt;
        }
        // The length bytes are widened before shifting, since a top byte of 0x80 or more would not
        // fit a signed 32-bit value.
        skip(7 + (qint64(at(3)) | qint64(at(4)) << 8 | qint64(at(5)) << 16 | qint64(at(6)) << 24));
        return std::nullopt;
    case '*':
        if (need(4))
            skip(4 + qint64(at(2)) * at(3) * 8);
        return std::nullopt;
    case ':':
        m_pos += 2;
        return std::nullopt;
    case 'L':
    case 'W':
    case 'P':
    case '$':
    case '\\':
        skip(4);
        return std::nullopt;
    case '^':
        skip(5);
        return std::nullopt;
    case 'g':
        if (need(3) && (at(2) == '0' || at(2) == '2'))
            skip(6);
        else
            stop();
        return std::nullopt;
    case '!':
    case 'B':
    case 'h':
    case 'w':
    case 'H':
    case 'f':
    case '/':
    case 'a':
    case 'b':
    case 'r':
    case 'I':
    case 'T':
        if (!need(3))
            return std::nullopt;
        groupSeparatorWithOneParameter(command, at(2));
        m_pos += 3;
        return std::nullopt;
    default:
        stop();
        return std::nullopt;
    }
}

void EscPosCommandDecoder::groupSeparatorWithOneParameter(uchar command, uchar n) {
    switch (command) {
    case '!':
        // The high nibble holds the width and the low one the height, each as magnification minus
        // one: 0x21 gives width 3 and height 2. The masks keep both within 1 to 8.
        m_style.width = ((n >> 4) & 0x07) + 1;
        m_style.height = (n & 0x07) + 1;
        return;
    case 'B':
        m_style.reverse = n & 0x01;
        return;
    case 'h':
        m_barcodeSettings.barHeight = qMax<int>(n, 1);
        return;
    case 'w':
        if (n >= 1 && n <= 6)
            m_barcodeSettings.moduleWidth = n;
        return;
    case 'H': {
        // Takes 0 to 3 or '0' to '3'. Bit 0 means above and bit 1 below, so '2' (50 − 48) puts the
        // text below only and 3 puts it in both places.
        const int position = (n >= '0' ? n - '0' : n) & 0x03;
        m_barcodeSettings.textAbove = position & 1;
        m_barcodeSettings.textBelow = position & 2;
        return;
    }
    default:
        return;
    }
}

void EscPosCommandDecoder::fileSeparator() {
    if (!need(2))
        return;
    switch (at(1)) {
    case '.':
    case '&':
        m_pos += 2;
        return;
    case '!':
    case '-':
    case 'C':
    case 'W':
        skip(3);
        return;
    case 'S':
    case 'p':
        skip(4);
        return;
    case '(':
        if (need(5))
            skip(5 + at(3) + 256 * at(4));
        return;
    default:
        stop();
    }
}

void EscPosCommandDecoder::dataLinkEscape() {
    // The third byte decides the length of the 0x14 requests, so it must be present before the
    // switch looks at it.
    if (!need(3))
        return;
    switch (at(1)) {
    case 0x04: // real-time status
    case 0x05:
        m_pos += 3;
        return;
    case 0x14: // real-time requests: pulse and power off take five bytes, buffer clear ten
        if (at(2) == 1 || at(2) == 2)
            skip(5);
        else if (at(2) == 8)
            skip(10);
        else
            stop();
        return;
    default:
        stop();
    }
}

ReceiptOperation EscPosCommandDecoder::reset() {
    // Empty braces bring back the member initialisers, for example a bar height of 162 rather than
    // 0.
    m_style = {};
    m_codeTable.select(0);
    m_barcodeSettings = {};
    return Reset{};
}

void EscPosCommandDecoder::tabPositions() {
    // Offset 2 is the first tab position, and offset 34 is the last place for the NUL, after 32
    // positions. For 8, 16, 0 the NUL is at offset 4, so five bytes are consumed.
    for (qsizetype i = 2; i < 2 + maxTabPositions + 1; ++i) {
        if (!need(i + 1))
            return;
        if (at(i) == 0) {
            m_pos += i + 1;
            return;
        }
    }
    stop();
}

// ESC & y c1 c2, then for each character from c1 to c2 its width x and y × x bytes.
void EscPosCommandDecoder::userCharacters() {
    if (!need(5))
        return;
    const int rowBytes = at(2);
    const int first = at(3);
    const int last = at(4);
    if (first < 0x20 || last > 0x7E || first > last) {
        stop();
        return;
    }
    // Each width byte must be read to find where the next character starts. With 3 bytes per
    // column and two characters 12 and 10 wide, the offset goes from 5 to 42 to 73; the final
    // skip() checks that the last bitmap is complete.
    qint64 offset = 5;
    for (int character = first; character <= last; ++character) {
        if (!need(offset + 1))
            return;
        offset += 1 + qint64(rowBytes) * at(offset);
    }
    skip(offset);
}

// ESC * m nL nH: one line of a column-format image, 8 or 24 dots tall.
std::optional<ReceiptOperation> EscPosCommandDecoder::bitImage() {
    if (!need(5))
        return std::nullopt;
    const int mode = at(2);
    if (mode != 0 && mode != 1 && mode != 32 && mode != 33) {
        stop();
        return std::nullopt;
    }
    // Mode 33 with length bytes 44 and 1 means 300 columns of three bytes: 900 data bytes and a
    // command length of 905.
    const int columns = at(3) + 256 * at(4);
    const int bytesPerColumn = mode >= 32 ? 3 : 1;
    const qint64 length = 5 + qint64(columns) * bytesPerColumn;
    if (!need(length))
        return std::nullopt;
    // Both heights cover 24 dots: 24 bits of one dot or 8 bits of three.
    BitImage image{.columns = columns,
                   .bytesPerColumn = bytesPerColumn,
                   .columnWidth = mode & 1 ? 1 : 2,
                   .dotHeight = mode >= 32 ? 1 : 3,
                   .data = m_in.mid(m_pos + 5, length - 5)};
    m_pos += length;
    return image;
}

// GS v 0 m xL xH yL yH: a raster image, x bytes wide and y rows tall.
std::optional<ReceiptOperation> EscPosCommandDecoder::rasterImage() {
    if (!need(8))
        return std::nullopt;
    if (at(2) != '0' && at(2) != 0) {
        stop();
        return std::nullopt;
    }
    const int mode = at(3) >= '0' ? at(3) - '0' : at(3);
    const int rowBytes = at(4) + 256 * at(5);
    const int rows = at(6) + 256 * at(7);
    if (mode < 0 || mode > 3) {
        stop();
        return std::nullopt;
    }
    // Multiplied in 64 bits because 65535 × 65535 overflows an int. A row of 48 bytes (384 dots)
    // and 100 rows give 8 + 4800 = 4808 bytes.
    const qint64 length = 8 + qint64(rowBytes) * rows;
    if (!need(length))
        return std::nullopt;
    RasterImage image{.rowBytes = rowBytes,
                      .rows = rows,
                      .scaleX = mode & 1 ? 2 : 1,
                      .scaleY = mode & 2 ? 2 : 1,
                      .data = m_in.mid(m_pos + 8, length - 8)};
    m_pos += length;
    return image;
}

// GS k m: data ended by NUL (m 0–6) or preceded by its length (m 65 and up).
std::optional<ReceiptOperation> EscPosCommandDecoder::barcode() {
    if (!need(3))
        return std::nullopt;
    const int system = at(2);
    QByteArray data;
    qint64 length = 0;
    if (system <= 6) {
        // The NUL is consumed but kept out of the data: five characters make a command of 3 + 5 +
        // 1 = 9 bytes.
        const qsizetype end = m_in.indexOf('\0', m_pos + 3);
        if (end < 0 || end - (m_pos + 3) > maxTerminatedBarcode) {
            stop();
            return std::nullopt;
        }
        data = m_in.mid(m_pos + 3, end - (m_pos + 3));
        length = 3 + data.size() + 1;
    } else if (system >= 65 && system <= 79) {
        // The order matters: the length byte may be read only once the first check has passed.
        if (!need(4) || !need(4 + at(3)))
            return std::nullopt;
        data = m_in.mid(m_pos + 4, at(3));
        length = 4 + data.size();
    } else {
        stop();
        return std::nullopt;
    }
    m_pos += length;
    // Works on a copy, so the settings carry over to the next barcode without this one's system
    // and data.
    Barcode barcode = m_barcodeSettings;
    barcode.system = system;
    barcode.data = std::move(data);
    return barcode;
}

// GS ( k pL pH cn fn …: only the QR code functions (cn 49) change the picture.
std::optional<ReceiptOperation> EscPosCommandDecoder::symbolFunction(qint64 length) {
    // The length counts from offset 5, so a minimum of 3 guarantees that offsets 5 to 7 belong to
    // this command.
    if (length < 3 || at(5) != 49)
        return std::nullopt;
    const uchar function = at(6);
    const uchar parameter = at(7);
    switch (function) {
    case 67:
        if (parameter >= 1 && parameter <= 16)
            m_qrCode.moduleSize = parameter;
        return std::nullopt;
    case 69:
        if (parameter >= 48 && parameter <= 51)
            m_qrCode.errorCorrection = parameter;
        return std::nullopt;
    case 80:
        // Three of the counted bytes come before the data, so a length of 8 stores 5 bytes,
        // replacing what was stored before.
        m_qrCode.data = m_in.mid(m_pos + 8, length - 3);
        return std::nullopt;
    case 81:
        // Hands out a copy and keeps the stored state, so repeating function 81 prints the same
        // code again.
        return m_qrCode;
    default:
        return std::nullopt;
    }
}

std::optional<ReceiptOperation> EscPosCommandDecoder::cutCommand() {
    if (!need(3))
        return std::nullopt;
    const uchar mode = at(2);
    // These modes end the command at three bytes; the next group carries a fourth, which is
    // consumed but does not reach the Cut.
    if (mode == 0 || mode == 1 || mode == '0' || mode == '1') {
        m_pos += 3;
    } else if (mode == 65 || mode == 66 || mode == 97 || mode == 98 || mode == 103 || mode == 104) {
        if (!need(4))
            return std::nullopt;
        m_pos += 4;
    } else {
        stop();
        return std::nullopt;
    }
    return Cut{};
}
