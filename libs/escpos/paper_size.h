#pragma once

// Receipt paper widths. The printable width is 48 mm on 58 mm paper and 72 mm on 80 mm paper, at 8 dots per
// mm.
enum class PaperSize { mm58, mm80 };

constexpr int printableDots(PaperSize paper) {
    return paper == PaperSize::mm58 ? 384 : 576;
}
