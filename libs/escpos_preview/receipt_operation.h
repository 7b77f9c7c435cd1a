#pragma once

#include "character_style.h"

#include <QByteArray>
#include <QChar>

#include <variant>

// What one ESC/POS command asks of the paper, once its bytes are read. Settings that only change how later
// bytes read (code table, text style, barcode and QR settings) stay in the decoder and travel with the
// characters and symbols they apply to; alignment and line spacing depend on the line being printed, so they
// travel as operations.
namespace ReceiptOperations {

constexpr int defaultLineSpacing = 30;

enum class Align { left, center, right };

struct Character { // a printable byte, already in the selected code table
    QChar character;
    CharacterStyle style;
    bool operator==(const Character&) const = default;
};
struct Tab { // HT: spaces in this style up to the next stop
    CharacterStyle style;
    bool operator==(const Tab&) const = default;
};
struct PrintLine { // LF
    bool operator==(const PrintLine&) const = default;
};
struct FeedLines { // ESC d n
    int lines = 0;
    bool operator==(const FeedLines&) const = default;
};
struct FeedDots { // ESC J n
    int dots = 0;
    bool operator==(const FeedDots&) const = default;
};
struct SetLineSpacing { // ESC 2, ESC 3 n
    int dots = defaultLineSpacing;
    bool operator==(const SetLineSpacing&) const = default;
};
struct SetAlign { // ESC a n; a printer takes it only at the start of a line
    Align align = Align::left;
    bool operator==(const SetAlign&) const = default;
};
struct Reset { // ESC @: the line in progress is printed, alignment and line spacing return to their defaults
    bool operator==(const Reset&) const = default;
};
struct Cut { // ESC i, ESC m, GS V
    bool operator==(const Cut&) const = default;
};
// ESC *: columns of 8 or 24 dots, most significant bit on top, part of the current line.
struct BitImage {
    int columns = 0;
    int bytesPerColumn = 1; // 1 (8 dots) or 3 (24 dots)
    int columnWidth = 1;    // dots across per column: 2 in the single-density modes
    int dotHeight = 1;      // dots down per bit: 3 in the 8-dot modes
    QByteArray data;        // columns × bytesPerColumn bytes
    bool operator==(const BitImage&) const = default;
};
// GS v 0: rows of dots, most significant bit on the left, printed on their own.
struct RasterImage {
    int rowBytes = 0;
    int rows = 0;
    int scaleX = 1;
    int scaleY = 1;
    QByteArray data; // rowBytes × rows bytes
    bool operator==(const RasterImage&) const = default;
};
// GS k, with the settings of GS h, GS w and GS H at that point.
struct Barcode {
    int system = 0;
    QByteArray data;
    int moduleWidth = 3;
    int barHeight = 162;
    bool textAbove = false;
    bool textBelow = false;
    bool operator==(const Barcode&) const = default;
};
// GS ( k function 81: prints the data stored before with the size and error correction set before.
struct QrCode {
    QByteArray data;
    int moduleSize = 3;
    int errorCorrection = 48; // 48 (L) to 51 (H)
    bool operator==(const QrCode&) const = default;
};

} // namespace ReceiptOperations

using ReceiptOperation =
    std::variant<ReceiptOperations::Character, ReceiptOperations::Tab, ReceiptOperations::PrintLine,
                 ReceiptOperations::FeedLines, ReceiptOperations::FeedDots, ReceiptOperations::SetLineSpacing,
                 ReceiptOperations::SetAlign, ReceiptOperations::Reset, ReceiptOperations::Cut,
                 ReceiptOperations::BitImage, ReceiptOperations::RasterImage, ReceiptOperations::Barcode,
                 ReceiptOperations::QrCode>;
