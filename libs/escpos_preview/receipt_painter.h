#pragma once

#include "receipt_operation.h"
#include "receipt_preview.h"

#include <QImage>
#include <QList>
#include <QString>

class QFont;
class QPainter;

// Lays the operations of a receipt out on paper of a given width the way a printer does (characters fill a
// line that wraps at the paper's edge and prints on LF, pictures take lines of their own) and draws them.
// The paper is at most maxHeight dots long: what goes beyond is left out, and the painter says it is full.
class ReceiptPainter {
public:
    ReceiptPainter(int widthDots, int maxHeight);

    void apply(const ReceiptOperation& operation);
    // Prints the line in progress: the printer would keep it until its next job, the preview shows it now.
    void printPendingLine();
    bool isFull() const { return m_full; }
    // The whole receipt; one that does not end complete ends in a torn edge with markText under it.
    ReceiptPreview finish(ReceiptPreview::Ending ending, const QString& markText);

private:
    // One thing on the current line: a character, or an ESC * bit image when image is set.
    struct LineItem {
        QChar character;
        CharacterStyle style;
        QImage image;

        int width() const { return image.isNull() ? style.cellWidth() : image.width(); }
        int height() const { return image.isNull() ? style.cellHeight() : image.height(); }
    };
    // A horizontal slice of the receipt; blank slices carry no image.
    struct Band {
        QImage image;
        int height = 0;
    };

    void apply(const ReceiptOperations::Character& character);
    void apply(const ReceiptOperations::Tab& tab);
    void apply(const ReceiptOperations::PrintLine&);
    void apply(const ReceiptOperations::FeedLines& feed);
    void apply(const ReceiptOperations::FeedDots& feed);
    void apply(const ReceiptOperations::SetLineSpacing& spacing);
    void apply(const ReceiptOperations::SetAlign& align);
    void apply(const ReceiptOperations::Reset&);
    void apply(const ReceiptOperations::Cut&);
    void apply(const ReceiptOperations::BitImage& bitImage);
    void apply(const ReceiptOperations::RasterImage& raster);
    void apply(const ReceiptOperations::Barcode& barcode);
    void apply(const ReceiptOperations::QrCode& qrCode);

    static QFont textFont(bool fontB, bool bold);
    static void drawCharacter(QPainter& painter, const LineItem& item, QPoint topLeft);
    void drawMark(QPainter& painter, int top, const QString& text) const;

    void addItem(LineItem item);
    void printLine();
    QRect addAligned(const QImage& content);
    int alignedLeft(int width) const;
    int room() const { return m_maxHeight - m_height; }
    bool fits(int height);
    void feed(int dots);
    void addBand(QImage image);

    const int m_width;
    const int m_maxHeight;
    bool m_full = false;

    ReceiptOperations::Align m_align = ReceiptOperations::Align::left;
    int m_lineSpacing = ReceiptOperations::defaultLineSpacing;
    QList<LineItem> m_line;
    int m_lineWidth = 0;
    QList<Band> m_bands;
    int m_height = 0;
    ReceiptPreview m_preview;
};
