#pragma once

#include <paper_size.h>

// A printer's stored paper code. Code 1 is 58 mm paper and every other code 80 mm; the screens offer 1 and 3.
namespace PaperCode {

inline constexpr int narrow = 1;
inline constexpr int wide = 3;

constexpr PaperSize paperSize(int code) {
    return code == narrow ? PaperSize::mm58 : PaperSize::mm80;
}

constexpr int widthMm(int code) {
    return paperSize(code) == PaperSize::mm58 ? 58 : 80;
}

// The screens' choice for a code.
constexpr int choice(int code) {
    return paperSize(code) == PaperSize::mm58 ? narrow : wide;
}

} // namespace PaperCode
