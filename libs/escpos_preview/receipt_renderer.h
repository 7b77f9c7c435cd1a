#pragma once

#include "receipt_preview.h"

#include <QByteArray>
#include <QString>

// Draws the receipt that a printer would print for a stream of ESC/POS bytes: EscPosCommandDecoder reads the
// commands, ReceiptPainter lays out and draws what they ask for (cuts as a dashed line). Work is bounded for
// any input: every command read consumes input, the image is at most maxHeight dots tall, and a stream the
// decoder cannot follow ends the preview with a visible mark instead of guessing.
class ReceiptRenderer {
public:
    struct Options {
        int widthDots = 576; // 384 on 58 mm paper, 576 on 80 mm paper
        int maxHeight = 8000;
        QString cannotFollowText = QStringLiteral("cannot show the rest");
        QString tooLongText = QStringLiteral("cannot show the rest");
    };

    static ReceiptPreview render(const QByteArray& bytes, const Options& options);
    static ReceiptPreview render(const QByteArray& bytes) { return render(bytes, Options{}); }
};
