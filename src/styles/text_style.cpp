/*
 * Derives changed copies of a style, leaving the original untouched.
 */
#include "text_style.h"

TextStyle TextStyle::withColor(const QColor& newColor) const {
    TextStyle style = *this;
    style.color = newColor;
    return style;
}

TextStyle TextStyle::withSize(double size) const {
    TextStyle style = *this;
    // QFont needs a positive pixel size: 12.5 becomes 13, 0.3 becomes 1.
    style.font.setPixelSize(qMax(1, qRound(size)));
    return style;
}

TextStyle TextStyle::withFamily(const QString& family) const {
    TextStyle style = *this;
    style.font.setFamily(family);
    return style;
}
