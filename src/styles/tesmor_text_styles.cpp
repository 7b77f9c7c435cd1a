/*
 * Builds text styles from a weight name, a colour and a size, always in the main font family.
 * style() maps the name through fontWeight() and leaves rounding the size to withSize().
 */
#include "tesmor_text_styles.h"

#include "app_fonts.h"
#include "tesmor_colors.h"

// The match is exact and case-sensitive: "Bold" falls through to 400, as does the "regular" of
// formTextStyle().
int TesmorTextStyles::fontWeight(const QString& weight) {
    if (weight == QLatin1String("black"))
        return 900;
    if (weight == QLatin1String("extra-bold"))
        return 800;
    if (weight == QLatin1String("bold"))
        return 700;
    if (weight == QLatin1String("semi-bold"))
        return 600;
    if (weight == QLatin1String("medium"))
        return 500;
    return 400;
}

TextStyle TesmorTextStyles::style(const QString& weight, const QColor& color, double size) {
    TextStyle style;
    style.font.setFamily(AppFonts::plusJakartaSans);
    style.font.setWeight(static_cast<QFont::Weight>(fontWeight(weight)));
    style.font.setUnderline(false);
    style.font.setStrikeOut(false);
    style.font.setOverline(false);
    style.color = color;
    return style.withSize(size);
}

TextStyle TesmorTextStyles::formTextStyle() {
    return style(QStringLiteral("regular"), TesmorColors::formInk(), 12);
}
