#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// What a receipt preview shows: the image at the paper's printable width, plus where its text lines and
// pictures went (for a screen that lists them and for tests that check the layout).
struct ReceiptPreview {
    enum class Ending {
        complete,     // every byte was followed
        cannotFollow, // a command the renderer does not know, or one cut short; the rest is not shown
        tooLong       // the receipt is longer than the preview's limit; the rest is not shown
    };
    struct TextLine {
        QString text;
        QRect rect; // the ink area of the line's characters
    };

    QImage image;
    Ending ending = Ending::complete;
    QList<TextLine> textLines;
    QList<QRect> rasterImages; // GS v 0 images and ESC * bit images
    QList<QRect> barcodes;
    QList<QRect> qrCodes;
    QList<int> cuts; // the y of each dashed cut line
};
