#include "escpos_generator.h"

#include "escpos_error.h"
#include "latin1_encoder.h"

#include <utility>

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char LF = 0x0A;

QByteArray command(std::initializer_list<char> bytes) {
    return QByteArray(bytes.begin(), qsizetype(bytes.size()));
}

int charWidthDots(TextFont font) {
    return font == TextFont::a ? 12 : 9;
}

void checkMagnification(const char* what, int value) {
    if (value < 1 || value > 8)
        throw EscPosError(
            QStringLiteral("Text %1 must be 1 to 8, not %2").arg(QLatin1String(what)).arg(value));
}

} // namespace

EscPosGenerator::EscPosGenerator(PaperSize paper, CapabilityProfile profile)
    : m_paper(paper), m_profile(std::move(profile)) {}

int EscPosGenerator::columns(TextFont font) const {
    return printableDots(m_paper) / charWidthDots(font);
}

QByteArray EscPosGenerator::setGlobalCodeTable(const QString& encoding) {
    const std::optional<int> number = m_profile.codePageNumber(encoding);
    if (!number)
        throw EscPosError(QStringLiteral("Printer capability profile \"%1\" has no code table \"%2\"")
                              .arg(m_profile.key(), encoding));
    m_codeTable = number;
    return command({ESC, 't', char(*number)});
}

// A text line is, in this order:
//   ESC $ 0 0            print position back to the left margin, always;
//   ESC a '0'|'1'|'2'    alignment (the digit characters), only when it differs from the previous line's;
//   ESC M 0|1            font A or B, only when it differs; a new generator has chosen none, so its first
//                        line always carries one;
//   GS ! n               n = 16 × (width − 1) + (height − 1), only when the size differs (new generator: 1 ×
//   1); ESC E n, ESC - n, GS B n   bold, underline, reverse on or off, only when they differ (all off at
//   first); FS .                 leave the two-byte character mode, always; ESC t n              the global
//   code table, when one is set; the Latin-1 text and LF.
// The text is encoded first, so a line that cannot be printed changes nothing.
QByteArray EscPosGenerator::text(const QString& text, const LineStyle& style) {
    checkMagnification("width", style.width);
    checkMagnification("height", style.height);
    const QByteArray encoded = Latin1Encoder::encode(text);

    QByteArray bytes = command({ESC, '$', 0, 0});
    if (style.align != m_align) {
        const char digit = style.align == TextAlign::left     ? '0'
                           : style.align == TextAlign::center ? '1'
                                                              : '2';
        bytes += command({ESC, 'a', digit});
        m_align = style.align;
    }
    if (style.font != m_font) {
        bytes += command({ESC, 'M', char(style.font == TextFont::a ? 0 : 1)});
        m_font = style.font;
    }
    if (style.width != m_width || style.height != m_height) {
        bytes += command({GS, '!', char(16 * (style.width - 1) + (style.height - 1))});
        m_width = style.width;
        m_height = style.height;
    }
    if (style.bold != m_bold) {
        bytes += command({ESC, 'E', char(style.bold)});
        m_bold = style.bold;
    }
    if (style.underline != m_underline) {
        bytes += command({ESC, '-', char(style.underline)});
        m_underline = style.underline;
    }
    if (style.reverse != m_reverse) {
        bytes += command({GS, 'B', char(style.reverse)});
        m_reverse = style.reverse;
    }
    bytes += command({FS, '.'});
    if (m_codeTable)
        bytes += command({ESC, 't', char(*m_codeTable)});
    bytes += encoded;
    bytes += LF;
    return bytes;
}

QByteArray EscPosGenerator::emptyLines(int count) const {
    return QByteArray(qMax(count, 0), LF);
}

QByteArray EscPosGenerator::feed(int lines) const {
    if (lines < 0 || lines > 255)
        throw EscPosError(QStringLiteral("Feed must be 0 to 255 lines, not %1").arg(lines));
    return command({ESC, 'd', char(lines)});
}

QByteArray EscPosGenerator::cut() const {
    return emptyLines(5) + command({GS, 'V', '0'});
}
