#pragma once

enum class TextAlign { left, center, right };

// Font A is 12 dots wide per character, font B 9 dots.
enum class TextFont { a, b };

// The look of one text line. The defaults are the normal style: left aligned, font A, 1 × 1, no emphasis.
// Width and height are magnifications from 1 to 8. Written with designated initialisers, e.g.
// LineStyle{.align = TextAlign::center, .font = TextFont::b, .width = 3, .height = 2}.
struct LineStyle {
    TextAlign align = TextAlign::left;
    TextFont font = TextFont::a;
    int width = 1;
    int height = 1;
    bool bold = false;
    bool reverse = false;
    bool underline = false;

    bool operator==(const LineStyle&) const = default;
};
