#pragma once

// How the printer draws a character: font A (12 × 24 dots) or B (9 × 17), emphasis, underline, white on
// black, and the width and height multipliers of GS !.
struct CharacterStyle {
    bool fontB = false;
    bool bold = false;
    int underline = 0; // dots: 0, 1 or 2
    bool reverse = false;
    int width = 1;
    int height = 1;

    int cellWidth() const { return (fontB ? 9 : 12) * width; }
    int cellHeight() const { return (fontB ? 17 : 24) * height; }

    bool operator==(const CharacterStyle&) const = default;
};
