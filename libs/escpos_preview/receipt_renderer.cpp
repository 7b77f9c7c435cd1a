#include "receipt_renderer.h"

#include "escpos_command_decoder.h"
#include "receipt_painter.h"

ReceiptPreview ReceiptRenderer::render(const QByteArray& bytes, const Options& options) {
    EscPosCommandDecoder decoder(bytes);
    ReceiptPainter painter(qMax(options.widthDots, 8), options.maxHeight);
    // One command at a time, so a receipt that runs past the preview's length is not read further.
    while (!painter.isFull()) {
        const std::optional<ReceiptOperation> operation = decoder.next();
        if (!operation)
            break;
        painter.apply(*operation);
    }
    if (!painter.isFull() && !decoder.cannotFollow())
        painter.printPendingLine();
    if (painter.isFull())
        return painter.finish(ReceiptPreview::Ending::tooLong, options.tooLongText);
    if (decoder.cannotFollow())
        return painter.finish(ReceiptPreview::Ending::cannotFollow, options.cannotFollowText);
    return painter.finish(ReceiptPreview::Ending::complete, {});
}
