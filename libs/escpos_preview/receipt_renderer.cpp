#include "receipt_renderer.h"

#include "barcode_symbol.h"
#include "code_table_decoder.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr uchar HT = 0x09;
constexpr uchar LF = 0x0A;
constexpr uchar DLE = 0x10;
constexpr uchar ESC = 0x1B;
constexpr uchar FS = 0x1C;
constexpr uchar GS = 0x1D;

constexpr int defaultLineSpacing = 30;
constexpr int defaultBarHeight = 162;
constexpr int defaultModuleWidth = 3;
constexpr int defaultQrModuleSize = 3;
constexpr int qrErrorCorrectionL = 48;
constexpr int cutBandHeight = 16;
constexpr int markBandHeight = 44;
// GS k data without a terminator is given up after this many bytes (the longest barcode data is 255).
constexpr qsizetype maxTerminatedBarcode = 256;
// ESC D takes at most 32 tab positions before its NUL.
constexpr qsizetype maxTabPositions = 32;

enum class Align { left, center, right };

struct TextStyle {
    bool fontB = false;
    bool bold = false;
    int underline = 0; // dots: 0, 1 or 2
    bool reverse = false;
    int width = 1;
    int height = 1;

    int cellWidth() const { return (fontB ? 9 : 12) * width; }
    int cellHeight() const { return (fontB ? 17 : 24) * height; }
};

// One thing on the current line: a character, or an ESC * bit image when image is set.
struct LineItem {
    QChar character;
    TextStyle style;
    QImage image;

    int width() const { return image.isNull() ? style.cellWidth() : image.width(); }
    int height() const { return image.isNull() ? style.cellHeight() : image.height(); }
};

// A horizontal slice of the receipt; blank slices carry no image.
struct Band {
    QImage image;
    int height = 0;
};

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

class Renderer {
public:
    Renderer(const QByteArray& bytes, const ReceiptRenderer::Options& options)
        : m_in(bytes), m_options(options), m_width(qMax(options.widthDots, 8)) {}

    ReceiptPreview run() {
        while (m_pos < m_in.size() && m_preview.ending == ReceiptPreview::Ending::complete) {
            const qint64 before = m_pos;
            step();
            // A command that neither moves on nor stops would be read again for ever.
            if (m_pos == before)
                stop(ReceiptPreview::Ending::cannotFollow);
        }
        // The printer would keep an unterminated line until its next job; the preview shows it now.
        if (m_preview.ending == ReceiptPreview::Ending::complete && !m_line.isEmpty())
            printLine();
        compose();
        return std::move(m_preview);
    }

private:
    // Input ------------------------------------------------------------------------------------------

    bool need(qint64 count) {
        if (m_pos + count <= m_in.size())
            return true;
        stop(ReceiptPreview::Ending::cannotFollow);
        return false;
    }
    uchar at(qsizetype offset) const { return uchar(m_in.at(m_pos + offset)); }
    void skip(qint64 count) {
        if (need(count))
            m_pos += count;
    }
    void stop(ReceiptPreview::Ending ending) {
        if (m_preview.ending == ReceiptPreview::Ending::complete)
            m_preview.ending = ending;
    }

    void step() {
        const uchar byte = at(0);
        switch (byte) {
        case LF:
            printLine();
            ++m_pos;
            return;
        case HT:
            tab();
            ++m_pos;
            return;
        case ESC:
            escape();
            return;
        case GS:
            groupSeparator();
            return;
        case FS:
            fileSeparator();
            return;
        case DLE:
            dataLinkEscape();
            return;
        default:
            if (byte >= 0x20)
                addItem(LineItem{m_decoder.decode(byte), m_style, {}});
            ++m_pos; // other control bytes (CR, CAN, NUL …) print nothing
        }
    }

    void escape() {
        if (!need(2))
            return;
        const uchar command = at(1);
        switch (command) {
        case '@':
            reset();
            m_pos += 2;
            return;
        case '2':
            m_lineSpacing = defaultLineSpacing;
            m_pos += 2;
            return;
        case 'i':
        case 'm':
            m_pos += 2;
            cut();
            return;
        case '<':
        case 'L':
        case 'S':
        case 0x0C:
            m_pos += 2;
            return;
        case '*':
            bitImage();
            return;
        case 'D':
            tabPositions();
            return;
        case '&':
            userCharacters();
            return;
        case '(':
            if (need(5))
                skip(5 + at(3) + 256 * at(4));
            return;
        case 'c':
        case '$':
        case '\\':
            skip(4);
            return;
        case 'p':
            skip(5);
            return;
        case 'W':
            skip(10);
            return;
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
        case '{':
            if (!need(3))
                return;
            escapeWithOneParameter(command, at(2));
            m_pos += 3;
            return;
        default:
            stop(ReceiptPreview::Ending::cannotFollow);
        }
    }

    void escapeWithOneParameter(uchar command, uchar n) {
        switch (command) {
        case '!':
            m_style.fontB = n & 0x01;
            m_style.bold = n & 0x08;
            m_style.height = n & 0x10 ? 2 : 1;
            m_style.width = n & 0x20 ? 2 : 1;
            m_style.underline = n & 0x80 ? 1 : 0;
            return;
        case 'E':
        case 'G':
            m_style.bold = n & 0x01;
            return;
        case '-':
            m_style.underline = (n == 1 || n == '1') ? 1 : (n == 2 || n == '2') ? 2 : 0;
            return;
        case 'a':
            // Only at the start of a line, as printers do.
            if (m_line.isEmpty())
                m_align = alignFor(n);
            return;
        case 'M':
            m_style.fontB = n == 1 || n == '1' || n == 2 || n == '2';
            return;
        case 't':
            m_decoder.select(n);
            return;
        case 'd':
            if (!m_line.isEmpty())
                printLine();
            feed(n * m_lineSpacing);
            return;
        case 'J':
            if (!m_line.isEmpty())
                printLine();
            feed(n);
            return;
        case '3':
            m_lineSpacing = n;
            return;
        default:
            return; // settings that do not change the picture
        }
    }

    void groupSeparator() {
        if (!need(2))
            return;
        const uchar command = at(1);
        switch (command) {
        case 'v':
            rasterImage();
            return;
        case 'k':
            barcode();
            return;
        case 'V':
            cutCommand();
            return;
        case '(':
            if (!need(5))
                return;
            if (const qint64 length = at(3) + 256 * at(4); need(5 + length)) {
                if (at(2) == 'k')
                    symbolFunction(length);
                m_pos += 5 + length;
            }
            return;
        case '8':
            if (!need(7) || at(2) != 'L') {
                stop(ReceiptPreview::Ending::cannotFollow);
                return;
            }
            skip(7 + (qint64(at(3)) | qint64(at(4)) << 8 | qint64(at(5)) << 16 | qint64(at(6)) << 24));
            return;
        case '*':
            if (need(4))
                skip(4 + qint64(at(2)) * at(3) * 8);
            return;
        case ':':
            m_pos += 2;
            return;
        case 'L':
        case 'W':
        case 'P':
        case '$':
        case '\\':
            skip(4);
            return;
        case '^':
            skip(5);
            return;
        case 'g':
            if (need(3) && (at(2) == '0' || at(2) == '2'))
                skip(6);
            else
                stop(ReceiptPreview::Ending::cannotFollow);
            return;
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
                return;
            groupSeparatorWithOneParameter(command, at(2));
            m_pos += 3;
            return;
        default:
            stop(ReceiptPreview::Ending::cannotFollow);
        }
    }

    void groupSeparatorWithOneParameter(uchar command, uchar n) {
        switch (command) {
        case '!':
            m_style.width = ((n >> 4) & 0x07) + 1;
            m_style.height = (n & 0x07) + 1;
            return;
        case 'B':
            m_style.reverse = n & 0x01;
            return;
        case 'h':
            m_barHeight = qMax<int>(n, 1);
            return;
        case 'w':
            if (n >= 1 && n <= 6)
                m_moduleWidth = n;
            return;
        case 'H':
            m_hriPosition = (n >= '0' ? n - '0' : n) & 0x03;
            return;
        default:
            return;
        }
    }

    void fileSeparator() {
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
            stop(ReceiptPreview::Ending::cannotFollow);
        }
    }

    void dataLinkEscape() {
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
                stop(ReceiptPreview::Ending::cannotFollow);
            return;
        default:
            stop(ReceiptPreview::Ending::cannotFollow);
        }
    }

    void reset() {
        if (!m_line.isEmpty())
            printLine();
        m_style = {};
        m_align = Align::left;
        m_decoder.select(0);
        m_lineSpacing = defaultLineSpacing;
        m_barHeight = defaultBarHeight;
        m_moduleWidth = defaultModuleWidth;
        m_hriPosition = 0;
    }

    void tab() {
        const int tabWidth = 8 * TextStyle{m_style.fontB}.cellWidth();
        const int next = (m_lineWidth / tabWidth + 1) * tabWidth;
        if (next > m_width) {
            printLine();
            return;
        }
        // Spaces up to the next stop, in the current style (underline and reverse show on them).
        while (m_lineWidth + m_style.cellWidth() <= next)
            addItem(LineItem{QLatin1Char(' '), m_style, {}});
    }

    void tabPositions() {
        for (qsizetype i = 2; i < 2 + maxTabPositions + 1; ++i) {
            if (!need(i + 1))
                return;
            if (at(i) == 0) {
                m_pos += i + 1;
                return;
            }
        }
        stop(ReceiptPreview::Ending::cannotFollow);
    }

    // ESC & y c1 c2, then for each character from c1 to c2 its width x and y × x bytes.
    void userCharacters() {
        if (!need(5))
            return;
        const int rowBytes = at(2);
        const int first = at(3);
        const int last = at(4);
        if (first < 0x20 || last > 0x7E || first > last) {
            stop(ReceiptPreview::Ending::cannotFollow);
            return;
        }
        qint64 offset = 5;
        for (int character = first; character <= last; ++character) {
            if (!need(offset + 1))
                return;
            offset += 1 + qint64(rowBytes) * at(offset);
        }
        skip(offset);
    }

    // ESC * m nL nH: one line of a column-format image, 8 or 24 dots tall.
    void bitImage() {
        if (!need(5))
            return;
        const int mode = at(2);
        if (mode != 0 && mode != 1 && mode != 32 && mode != 33) {
            stop(ReceiptPreview::Ending::cannotFollow);
            return;
        }
        const int columns = at(3) + 256 * at(4);
        const int bytesPerColumn = mode >= 32 ? 3 : 1;
        if (!need(5 + qint64(columns) * bytesPerColumn))
            return;
        const int columnWidth = mode & 1 ? 1 : 2;
        const int dotHeight = mode >= 32 ? 1 : 3;
        const int width = qMin(columns * columnWidth, m_width);
        if (width > 0) {
            QImage image(width, 8 * bytesPerColumn * dotHeight, QImage::Format_Grayscale8);
            image.fill(255);
            for (int x = 0; x < width; ++x) {
                const qsizetype column = 5 + qsizetype(x / columnWidth) * bytesPerColumn;
                for (int bit = 0; bit < 8 * bytesPerColumn; ++bit) {
                    if (at(column + bit / 8) & (0x80 >> (bit % 8))) {
                        for (int dy = 0; dy < dotHeight; ++dy)
                            image.scanLine(bit * dotHeight + dy)[x] = 0;
                    }
                }
            }
            addItem(LineItem{QChar(), m_style, image});
        }
        m_pos += 5 + qint64(columns) * bytesPerColumn;
    }

    // GS v 0 m xL xH yL yH: a raster image, x bytes wide and y rows tall.
    void rasterImage() {
        if (!need(8))
            return;
        if (at(2) != '0' && at(2) != 0) {
            stop(ReceiptPreview::Ending::cannotFollow);
            return;
        }
        const int mode = at(3) >= '0' ? at(3) - '0' : at(3);
        const qint64 rowBytes = at(4) + 256 * at(5);
        const qint64 rows = at(6) + 256 * at(7);
        if (mode < 0 || mode > 3) {
            stop(ReceiptPreview::Ending::cannotFollow);
            return;
        }
        if (!need(8 + rowBytes * rows))
            return;
        if (!m_line.isEmpty())
            printLine();
        const int scaleX = mode & 1 ? 2 : 1;
        const int scaleY = mode & 2 ? 2 : 1;
        const int width = int(qMin<qint64>(rowBytes * 8 * scaleX, m_width));
        const int height = int(qMin<qint64>(rows * scaleY, room()));
        if (width > 0 && height > 0) {
            QImage image(width, height, QImage::Format_Grayscale8);
            image.fill(255);
            for (int y = 0; y < height; ++y) {
                const qsizetype row = 8 + qsizetype(y / scaleY) * rowBytes;
                uchar* line = image.scanLine(y);
                for (int x = 0; x < width; ++x) {
                    const int dot = x / scaleX;
                    if (at(row + dot / 8) & (0x80 >> (dot % 8)))
                        line[x] = 0;
                }
            }
            m_preview.rasterImages.append(addAligned(image));
        }
        if (rows * scaleY > height)
            stop(ReceiptPreview::Ending::tooLong);
        m_pos += 8 + rowBytes * rows;
    }

    // GS k m: data ended by NUL (m 0–6) or preceded by its length (m 65 and up).
    void barcode() {
        if (!need(3))
            return;
        const int system = at(2);
        QByteArray data;
        qint64 length = 0;
        if (system <= 6) {
            const qsizetype end = m_in.indexOf('\0', m_pos + 3);
            if (end < 0 || end - (m_pos + 3) > maxTerminatedBarcode) {
                stop(ReceiptPreview::Ending::cannotFollow);
                return;
            }
            data = m_in.mid(m_pos + 3, end - (m_pos + 3));
            length = 3 + data.size() + 1;
        } else if (system >= 65 && system <= 79) {
            if (!need(4) || !need(4 + at(3)))
                return;
            data = m_in.mid(m_pos + 4, at(3));
            length = 4 + data.size();
        } else {
            stop(ReceiptPreview::Ending::cannotFollow);
            return;
        }
        m_pos += length;
        if (!m_line.isEmpty())
            printLine();
        const std::optional<BarcodeSymbol> symbol = BarcodeSymbol::linear(system, data);
        if (!symbol)
            return; // the printer prints nothing for data its barcode system refuses
        const int hriHeight = 30;
        const bool above = m_hriPosition & 1;
        const bool below = m_hriPosition & 2;
        const int barsTop = above ? hriHeight : 0;
        const int width = qMin(symbol->modules().width() * m_moduleWidth, m_width);
        QImage image(width, barsTop + m_barHeight + (below ? hriHeight : 0), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.drawImage(QRect(0, barsTop, symbol->modules().width() * m_moduleWidth, m_barHeight),
                              symbol->modules());
            painter.setFont(textFont(false, false));
            if (above)
                painter.drawText(QRect(0, 0, width, hriHeight), Qt::AlignCenter, symbol->hriText());
            if (below)
                painter.drawText(QRect(0, barsTop + m_barHeight, width, hriHeight), Qt::AlignCenter,
                                 symbol->hriText());
        }
        const QRect placed = addAligned(image);
        if (placed.isValid())
            m_preview.barcodes.append(QRect(placed.x(), placed.y() + barsTop, placed.width(), m_barHeight));
    }

    // GS ( k pL pH cn fn …: only the QR code functions (cn 49) change the picture.
    void symbolFunction(qint64 length) {
        if (length < 3 || at(5) != 49)
            return;
        const uchar function = at(6);
        const uchar parameter = at(7);
        switch (function) {
        case 67:
            if (parameter >= 1 && parameter <= 16)
                m_qrModuleSize = parameter;
            return;
        case 69:
            if (parameter >= 48 && parameter <= 51)
                m_qrErrorCorrection = parameter;
            return;
        case 80:
            m_qrData = m_in.mid(m_pos + 8, length - 3);
            return;
        case 81: {
            if (!m_line.isEmpty())
                printLine();
            const std::optional<BarcodeSymbol> symbol = BarcodeSymbol::qrCode(m_qrData, m_qrErrorCorrection);
            if (!symbol)
                return;
            const QSize size = symbol->modules().size() * m_qrModuleSize;
            QImage image(qMin(size.width(), m_width), size.height(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter(&image).drawImage(QRect(QPoint(0, 0), size), symbol->modules());
            const QRect placed = addAligned(image);
            if (placed.isValid())
                m_preview.qrCodes.append(placed);
            return;
        }
        default:
            return;
        }
    }

    void cutCommand() {
        if (!need(3))
            return;
        const uchar mode = at(2);
        if (mode == 0 || mode == 1 || mode == '0' || mode == '1') {
            m_pos += 3;
        } else if (mode == 65 || mode == 66 || mode == 97 || mode == 98 || mode == 103 || mode == 104) {
            if (!need(4))
                return;
            m_pos += 4;
        } else {
            stop(ReceiptPreview::Ending::cannotFollow);
            return;
        }
        cut();
    }

    void cut() {
        if (!m_line.isEmpty())
            printLine();
        if (!fits(cutBandHeight))
            return;
        QImage image(m_width, cutBandHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setPen(QPen(Qt::gray, 2, Qt::DashLine));
            painter.drawLine(0, cutBandHeight / 2, m_width, cutBandHeight / 2);
        }
        m_preview.cuts.append(m_height + cutBandHeight / 2);
        addBand(image);
    }

    // Layout -----------------------------------------------------------------------------------------

    void addItem(LineItem item) {
        if (!m_line.isEmpty() && m_lineWidth + item.width() > m_width)
            printLine(); // wraps like the printer
        m_lineWidth += item.width();
        m_line.append(std::move(item));
    }

    static QFont textFont(bool fontB, bool bold) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(fontB ? 14 : 20);
        font.setBold(bold);
        return font;
    }

    void printLine() {
        if (m_line.isEmpty()) {
            feed(m_lineSpacing);
            return;
        }
        int contentHeight = 0;
        int width = 0;
        for (const LineItem& item : std::as_const(m_line)) {
            contentHeight = qMax(contentHeight, item.height());
            width += item.width();
        }
        width = qMin(width, m_width);
        const int bandHeight = qMax(contentHeight, m_lineSpacing);
        const int left = m_align == Align::center  ? (m_width - width) / 2
                         : m_align == Align::right ? m_width - width
                                                   : 0;
        QImage image(m_width, bandHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QString text;
        int x = left;
        {
            QPainter painter(&image);
            for (const LineItem& item : std::as_const(m_line)) {
                const int top = contentHeight - item.height(); // characters stand on one base line
                if (!item.image.isNull()) {
                    painter.drawImage(x, top, item.image);
                    m_preview.rasterImages.append(QRect(x, m_height + top, item.width(), item.height()));
                } else {
                    drawCharacter(painter, item, QPoint(x, top));
                    text += item.character;
                }
                x += item.width();
            }
        }
        if (!text.isEmpty())
            m_preview.textLines.append({text, QRect(left, m_height, width, contentHeight)});
        m_line.clear();
        m_lineWidth = 0;
        addBand(image);
    }

    static void drawCharacter(QPainter& painter, const LineItem& item, QPoint topLeft) {
        const TextStyle& style = item.style;
        const QRect cell(topLeft, QSize(style.cellWidth(), style.cellHeight()));
        if (style.reverse)
            painter.fillRect(cell, Qt::black);
        painter.save();
        painter.translate(topLeft);
        painter.scale(style.width, style.height);
        painter.setFont(textFont(style.fontB, style.bold));
        painter.setPen(style.reverse ? Qt::white : Qt::black);
        const TextStyle unit{style.fontB};
        painter.drawText(QRect(0, 0, unit.cellWidth(), unit.cellHeight()), Qt::AlignCenter,
                         QString(item.character));
        painter.restore();
        if (style.underline > 0)
            painter.fillRect(cell.left(), cell.bottom() + 1 - style.underline, cell.width(), style.underline,
                             style.reverse ? Qt::white : Qt::black);
    }

    // Places a band at the current alignment and returns where it went (an invalid rect when it did not fit).
    QRect addAligned(const QImage& content) {
        const int height = qMin(content.height(), room());
        if (height <= 0) {
            stop(ReceiptPreview::Ending::tooLong);
            return {};
        }
        const int width = qMin(content.width(), m_width);
        const int left = m_align == Align::center  ? (m_width - width) / 2
                         : m_align == Align::right ? m_width - width
                                                   : 0;
        QImage band(m_width, height, QImage::Format_RGB32);
        band.fill(Qt::white);
        QPainter(&band).drawImage(left, 0, content);
        const QRect placed(left, m_height, width, height);
        addBand(band);
        return placed;
    }

    int room() const { return m_options.maxHeight - m_height; }

    bool fits(int height) {
        if (height <= room())
            return true;
        stop(ReceiptPreview::Ending::tooLong);
        return false;
    }

    void feed(int dots) {
        const int height = qMin(dots, room());
        if (height > 0) {
            // Neighbouring blank bands are merged, so endless feeds cost no memory.
            if (!m_bands.isEmpty() && m_bands.last().image.isNull())
                m_bands.last().height += height;
            else
                m_bands.append(Band{{}, height});
            m_height += height;
        }
        if (dots > height)
            stop(ReceiptPreview::Ending::tooLong);
    }

    void addBand(QImage image) {
        if (image.height() > room()) {
            image = image.copy(0, 0, image.width(), room());
            stop(ReceiptPreview::Ending::tooLong);
        }
        if (image.height() <= 0)
            return;
        m_height += image.height();
        const int height = image.height();
        m_bands.append(Band{std::move(image), height});
    }

    void compose() {
        const bool cutShort = m_preview.ending != ReceiptPreview::Ending::complete;
        QImage image(m_width, qMax(m_height + (cutShort ? markBandHeight : 0), 1), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        int y = 0;
        for (const Band& band : std::as_const(m_bands)) {
            if (!band.image.isNull())
                painter.drawImage(0, y, band.image);
            y += band.height;
        }
        if (cutShort)
            drawMark(painter, y);
        painter.end();
        m_preview.image = std::move(image);
    }

    // A torn edge and a note: the receipt goes on, but the preview does not show it.
    void drawMark(QPainter& painter, int top) const {
        QPainterPath edge;
        edge.moveTo(0, top + 6);
        for (int x = 0; x <= m_width; x += 12)
            edge.lineTo(x, top + ((x / 12) % 2 ? 12 : 2));
        painter.setPen(QPen(QColor(0xB0, 0x20, 0x20), 2));
        painter.drawPath(edge);
        painter.setFont(textFont(false, false));
        const QString& text = m_preview.ending == ReceiptPreview::Ending::tooLong
                                  ? m_options.tooLongText
                                  : m_options.cannotFollowText;
        painter.drawText(QRect(0, top + 14, m_width, markBandHeight - 14), Qt::AlignCenter, text);
    }

    const QByteArray& m_in;
    const ReceiptRenderer::Options& m_options;
    const int m_width;
    qsizetype m_pos = 0;

    CodeTableDecoder m_decoder;
    TextStyle m_style;
    Align m_align = Align::left;
    int m_lineSpacing = defaultLineSpacing;
    int m_barHeight = defaultBarHeight;
    int m_moduleWidth = defaultModuleWidth;
    int m_hriPosition = 0;
    int m_qrModuleSize = defaultQrModuleSize;
    int m_qrErrorCorrection = qrErrorCorrectionL;
    QByteArray m_qrData;

    QList<LineItem> m_line;
    int m_lineWidth = 0;
    QList<Band> m_bands;
    int m_height = 0;
    ReceiptPreview m_preview;
};

} // namespace

ReceiptPreview ReceiptRenderer::render(const QByteArray& bytes, const Options& options) {
    return Renderer(bytes, options).run();
}
