/*
 * Collects receipt operations as horizontal bands and joins them into one picture at the end.
 * Characters and column bit images gather in m_line until printLine() draws them as a band; raster
 * pictures, barcodes, QR codes, cuts and feeds first flush that line and then add bands of their
 * own. m_height is the sum of the bands so far, so it is both the y of whatever comes next and,
 * through room(), the measure of the paper left. Positions noted in m_preview must therefore be
 * read from m_height before the band is added. finish() moves the preview out, so it comes last
 * and once.
 */
#include "receipt_painter.h"

#include "barcode_symbol.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <optional>

using namespace ReceiptOperations;

namespace {

constexpr int cutBandHeight = 16;
// finish() adds this band below the receipt without asking room(), so a marked image may be 44
// dots longer than m_maxHeight.
constexpr int markBandHeight = 44;
constexpr int hriHeight = 30;

} // namespace

ReceiptPainter::ReceiptPainter(int widthDots, int maxHeight) : m_width(widthDots), m_maxHeight(maxHeight) {}

void ReceiptPainter::apply(const ReceiptOperation& operation) {
    // Each alternative of the variant needs an apply() overload of its own; one without could
    // convert back to ReceiptOperation and land here again.
    std::visit([this](const auto& op) { apply(op); }, operation);
}

void ReceiptPainter::printPendingLine() {
    if (!m_line.isEmpty())
        printLine();
}

// Operations --------------------------------------------------------------------------------------------

void ReceiptPainter::apply(const Character& character) {
    addItem(LineItem{character.character, character.style, {}});
}

void ReceiptPainter::apply(const Tab& tab) {
    // Stops are counted in cells of normal width, whatever the style's scaling. If such a cell
    // were 12 dots wide, stops would lie at 96, 192 and so on; a line of 100 dots moves to 192,
    // and so does one standing exactly on 96.
    const int tabWidth = 8 * CharacterStyle{tab.style.fontB}.cellWidth();
    const int next = (m_lineWidth / tabWidth + 1) * tabWidth;
    if (next > m_width) {
        printLine();
        return;
    }
    // Spaces up to the next stop, in the current style (underline and reverse show on them).
    while (m_lineWidth + tab.style.cellWidth() <= next)
        addItem(LineItem{QLatin1Char(' '), tab.style, {}});
}

void ReceiptPainter::apply(const PrintLine&) {
    printLine();
}

void ReceiptPainter::apply(const FeedLines& feedLines) {
    printPendingLine();
    // This comes on top of the pending line's own band, so text followed by a feed of one line
    // moves the paper by both.
    feed(feedLines.lines * m_lineSpacing);
}

void ReceiptPainter::apply(const FeedDots& feedDots) {
    printPendingLine();
    feed(feedDots.dots);
}

void ReceiptPainter::apply(const SetLineSpacing& spacing) {
    // Also holds for the line in progress, because printLine() reads the spacing only when it
    // draws.
    m_lineSpacing = spacing.dots;
}

void ReceiptPainter::apply(const SetAlign& align) {
    // Only at the start of a line, as printers do.
    if (m_line.isEmpty())
        m_align = align.align;
}

void ReceiptPainter::apply(const Reset&) {
    // The pending line goes first so that it still gets the old alignment and spacing.
    printPendingLine();
    m_align = Align::left;
    m_lineSpacing = defaultLineSpacing;
}

void ReceiptPainter::apply(const Cut&) {
    printPendingLine();
    // A cut is dropped whole when its band does not fit, never clipped.
    if (!fits(cutBandHeight))
        return;
    QImage image(m_width, cutBandHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is handed on.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::gray, 2, Qt::DashLine));
        painter.drawLine(0, cutBandHeight / 2, m_width, cutBandHeight / 2);
    }
    m_preview.cuts.append(m_height + cutBandHeight / 2);
    addBand(image);
}

void ReceiptPainter::apply(const BitImage& bitImage) {
    const int width = qMin(bitImage.columns * bitImage.columnWidth, m_width);
    if (width <= 0)
        return;
    QImage image(width, 8 * bitImage.bytesPerColumn * bitImage.dotHeight, QImage::Format_Grayscale8);
    image.fill(255);
    for (int x = 0; x < width; ++x) {
        // Data runs column by column, so this is the byte offset of the column under x. With
        // columns 2 dots wide and 3 bytes each, x = 5 falls in column 2, at offset 6.
        const qsizetype column = qsizetype(x / bitImage.columnWidth) * bitImage.bytesPerColumn;
        for (int bit = 0; bit < 8 * bitImage.bytesPerColumn; ++bit) {
            // The top dot is the highest bit of the first byte: bit 10 is in byte 1 under mask
            // 0x20.
            if (uchar(bitImage.data.at(column + bit / 8)) & (0x80 >> (bit % 8))) {
                for (int dy = 0; dy < bitImage.dotHeight; ++dy)
                    image.scanLine(bit * bitImage.dotHeight + dy)[x] = 0;
            }
        }
    }
    // Joins the line like a character, so text can stand beside it.
    addItem(LineItem{QChar(), {}, image});
}

void ReceiptPainter::apply(const RasterImage& raster) {
    printPendingLine();
    // The products are taken in 64 bits, since size times scale may exceed an int before qMin cuts
    // it to the paper.
    const int width = int(qMin<qint64>(qint64(raster.rowBytes) * 8 * raster.scaleX, m_width));
    const int height = int(qMin<qint64>(qint64(raster.rows) * raster.scaleY, room()));
    if (width > 0 && height > 0) {
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(255);
        for (int y = 0; y < height; ++y) {
            // Data runs row by row here. At scale 2 with 10 bytes a row, y = 5 reads row 2, from
            // offset 20.
            const qsizetype row = qsizetype(y / raster.scaleY) * raster.rowBytes;
            uchar* line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int dot = x / raster.scaleX;
                if (uchar(raster.data.at(row + dot / 8)) & (0x80 >> (dot % 8)))
                    line[x] = 0;
            }
        }
        m_preview.rasterImages.append(addAligned(image));
    }
    // Rows lost to the length limit mark the paper full, also when there was no room to draw at
    // all. Columns lost at the right edge do not.
    if (qint64(raster.rows) * raster.scaleY > height)
        m_full = true;
}

void ReceiptPainter::apply(const Barcode& barcode) {
    printPendingLine();
    const std::optional<BarcodeSymbol> symbol = BarcodeSymbol::linear(barcode.system, barcode.data);
    if (!symbol)
        return; // the printer prints nothing for data its barcode system refuses
    const int barsTop = barcode.textAbove ? hriHeight : 0;
    const int barsWidth = symbol->modules().width() * barcode.moduleWidth;
    // Bars wider than the paper are cut at the right, not squeezed: they are still drawn at
    // barsWidth, and the narrower image clips them.
    const int width = qMin(barsWidth, m_width);
    QImage image(width, barsTop + barcode.barHeight + (barcode.textBelow ? hriHeight : 0),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawImage(QRect(0, barsTop, barsWidth, barcode.barHeight), symbol->modules());
        painter.setFont(textFont(false, false));
        if (barcode.textAbove)
            painter.drawText(QRect(0, 0, width, hriHeight), Qt::AlignCenter, symbol->hriText());
        if (barcode.textBelow)
            painter.drawText(QRect(0, barsTop + barcode.barHeight, width, hriHeight), Qt::AlignCenter,
                             symbol->hriText());
    }
    const QRect placed = addAligned(image);
    // Only the bars are recorded, so text above them shifts the rect down by hriHeight.
    if (placed.isValid())
        m_preview.barcodes.append(QRect(placed.x(), placed.y() + barsTop, placed.width(), barcode.barHeight));
}

void ReceiptPainter::apply(const QrCode& qrCode) {
    printPendingLine();
    const std::optional<BarcodeSymbol> symbol = BarcodeSymbol::qrCode(qrCode.data, qrCode.errorCorrection);
    if (!symbol)
        return;
    // Each module becomes a square of moduleSize dots: 25 modules at 6 dots make 150.
    const QSize size = symbol->modules().size() * qrCode.moduleSize;
    QImage image(qMin(size.width(), m_width), size.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(QRect(QPoint(0, 0), size), symbol->modules());
    const QRect placed = addAligned(image);
    if (placed.isValid())
        m_preview.qrCodes.append(placed);
}

// Layout ------------------------------------------------------------------------------------------------

void ReceiptPainter::addItem(LineItem item) {
    // An item that is too wide for the paper still goes on an empty line, as wrapping could not
    // help it.
    if (!m_line.isEmpty() && m_lineWidth + item.width() > m_width)
        printLine(); // wraps like the printer
    // The width must be read before the move, which empties the item's image.
    m_lineWidth += item.width();
    m_line.append(std::move(item));
}

QFont ReceiptPainter::textFont(bool fontB, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(fontB ? 14 : 20);
    font.setBold(bold);
    return font;
}

void ReceiptPainter::printLine() {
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
    // Content sits at the top of the band and the spacing is a minimum: 24 dots of text at a
    // spacing of 30 leave 6 blank rows below, while 48 dots get no gap.
    const int bandHeight = qMax(contentHeight, m_lineSpacing);
    const int left = alignedLeft(width);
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

void ReceiptPainter::drawCharacter(QPainter& painter, const LineItem& item, QPoint topLeft) {
    const CharacterStyle& style = item.style;
    const QRect cell(topLeft, QSize(style.cellWidth(), style.cellHeight()));
    if (style.reverse)
        painter.fillRect(cell, Qt::black);
    // The scaling is undone before the underline is drawn, so its thickness stays in plain dots.
    painter.save();
    painter.translate(topLeft);
    painter.scale(style.width, style.height);
    painter.setFont(textFont(style.fontB, style.bold));
    painter.setPen(style.reverse ? Qt::white : Qt::black);
    const CharacterStyle unit{style.fontB};
    painter.drawText(QRect(0, 0, unit.cellWidth(), unit.cellHeight()), Qt::AlignCenter,
                     QString(item.character));
    painter.restore();
    // QRect::bottom() is the last row inside the cell, hence the + 1: in a cell of rows 0 to 23,
    // an underline of 2 fills rows 22 and 23.
    if (style.underline > 0)
        painter.fillRect(cell.left(), cell.bottom() + 1 - style.underline, cell.width(), style.underline,
                         style.reverse ? Qt::white : Qt::black);
}

int ReceiptPainter::alignedLeft(int width) const {
    switch (m_align) {
    case Align::center:
        // An odd rest leaves the extra dot on the right: 285 on 576 starts at 145.
        return (m_width - width) / 2;
    case Align::right:
        return m_width - width;
    default:
        return 0;
    }
}

// Places a band at the current alignment and returns where it went (an invalid rect when it did not fit).
QRect ReceiptPainter::addAligned(const QImage& content) {
    const int height = qMin(content.height(), room());
    if (height <= 0) {
        m_full = true;
        return {};
    }
    const int width = qMin(content.width(), m_width);
    const int left = alignedLeft(width);
    QImage band(m_width, height, QImage::Format_RGB32);
    band.fill(Qt::white);
    QPainter(&band).drawImage(left, 0, content);
    const QRect placed(left, m_height, width, height);
    addBand(band);
    return placed;
}

// Not a plain query: a refusal marks the paper full, which ends the renderer's loop.
bool ReceiptPainter::fits(int height) {
    if (height <= room())
        return true;
    m_full = true;
    return false;
}

void ReceiptPainter::feed(int dots) {
    // With 10 dots left, a feed of 30 adds 10 and marks the paper full; a feed that fits exactly
    // does not.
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
        m_full = true;
}

void ReceiptPainter::addBand(QImage image) {
    // Keeps the upper rows that still fit. With no room left the copy is empty and no band is
    // added.
    if (image.height() > room()) {
        image = image.copy(0, 0, image.width(), room());
        m_full = true;
    }
    if (image.height() <= 0)
        return;
    m_height += image.height();
    // Read before the move, as the band's image is initialised ahead of its height.
    const int height = image.height();
    m_bands.append(Band{std::move(image), height});
}

ReceiptPreview ReceiptPainter::finish(ReceiptPreview::Ending ending, const QString& markText) {
    const bool cutShort = ending != ReceiptPreview::Ending::complete;
    // At least one row, because a QImage of height 0 is null and cannot be painted on.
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
        drawMark(painter, y, markText);
    // The painter must let go of the image before it is moved away.
    painter.end();
    m_preview.image = std::move(image);
    m_preview.ending = ending;
    return std::move(m_preview);
}

// A torn edge and a note: the receipt goes on, but the preview does not show it.
void ReceiptPainter::drawMark(QPainter& painter, int top, const QString& text) const {
    QPainterPath edge;
    edge.moveTo(0, top + 6);
    // Zigzags between 2 and 12 dots below top: x = 0 is high, 12 low, 24 high again. The text
    // starts at 14, clear of the edge.
    for (int x = 0; x <= m_width; x += 12)
        edge.lineTo(x, top + ((x / 12) % 2 ? 12 : 2));
    painter.setPen(QPen(QColor(0xB0, 0x20, 0x20), 2));
    painter.drawPath(edge);
    painter.setFont(textFont(false, false));
    painter.drawText(QRect(0, top + 14, m_width, markBandHeight - 14), Qt::AlignCenter, text);
}
