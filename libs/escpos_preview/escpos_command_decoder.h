#pragma once

#include "character_style.h"
#include "code_table_decoder.h"
#include "receipt_operation.h"

#include <QByteArray>

#include <optional>

// Reads a stream of ESC/POS bytes one command at a time and says what each asks of the paper: text in the
// selected code table with its styles (ESC !, ESC E, ESC -, GS !, GS B, ESC M), alignment (ESC a), feeds
// (LF, ESC d, ESC J), cuts (ESC i, GS V), raster images (GS v 0, ESC *), barcodes (GS k) and QR codes
// (GS ( k). Commands that change nothing on paper are skipped by their documented lengths. Every command read
// consumes input; a command it does not know, or one cut short, ends the stream (cannotFollow), since
// guessing its length would show the rest of the receipt wrongly.
class EscPosCommandDecoder {
public:
    explicit EscPosCommandDecoder(const QByteArray& bytes) : m_in(bytes) {}

    // The next operation, or none at the end of the stream or where it cannot be followed.
    std::optional<ReceiptOperation> next();
    bool cannotFollow() const { return m_cannotFollow; }

private:
    bool need(qint64 count);
    uchar at(qsizetype offset) const { return uchar(m_in.at(m_pos + offset)); }
    void skip(qint64 count);
    void stop() { m_cannotFollow = true; }

    std::optional<ReceiptOperation> step();
    std::optional<ReceiptOperation> escape();
    std::optional<ReceiptOperation> escapeWithOneParameter(uchar command, uchar n);
    std::optional<ReceiptOperation> groupSeparator();
    void groupSeparatorWithOneParameter(uchar command, uchar n);
    void fileSeparator();
    void dataLinkEscape();
    ReceiptOperation reset();
    void tabPositions();
    void userCharacters();
    std::optional<ReceiptOperation> bitImage();
    std::optional<ReceiptOperation> rasterImage();
    std::optional<ReceiptOperation> barcode();
    std::optional<ReceiptOperation> symbolFunction(qint64 length);
    std::optional<ReceiptOperation> cutCommand();

    const QByteArray& m_in;
    qsizetype m_pos = 0;
    bool m_cannotFollow = false;

    CodeTableDecoder m_codeTable;
    CharacterStyle m_style;
    ReceiptOperations::Barcode m_barcodeSettings; // GS h, GS w and GS H; system and data are per barcode
    ReceiptOperations::QrCode m_qrCode;           // what GS ( k has stored and set so far
};
