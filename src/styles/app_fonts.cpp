/*
 * Registers the bundled fonts with Qt and makes the family names used by the screens lead to them.
 * registerAll() walks the font table, adds a substitution where a file's own family name differs,
 * then falls back to a system file for the icon font.
 */
#include "app_fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

const QString AppFonts::plusJakartaSans = QStringLiteral("Plus Jakarta Sans");
const QString AppFonts::bricolageGrotesque = QStringLiteral("BricolageGrotesque");
const QString AppFonts::robotoMono = QStringLiteral("RobotoMono");
const QString AppFonts::materialIcons = QStringLiteral("Material Icons");

namespace {

struct BundledFont {
    const char* file;
    const QString* family; // the name the screens use, which may differ from the file's own
};

const BundledFont bundledFonts[] = {
    {":/assets/fonts/plus-jakarta-sans-latin-400-normal.woff2", &AppFonts::plusJakartaSans},
    {":/assets/fonts/plus-jakarta-sans-latin-500-normal.woff2", &AppFonts::plusJakartaSans},
    {":/assets/fonts/plus-jakarta-sans-latin-600-normal.woff2", &AppFonts::plusJakartaSans},
    {":/assets/fonts/plus-jakarta-sans-latin-700-normal.woff2", &AppFonts::plusJakartaSans},
    {":/assets/fonts/bricolage-grotesque-latin-600-normal.woff2", &AppFonts::bricolageGrotesque},
    {":/assets/fonts/bricolage-grotesque-latin-700-normal.woff2", &AppFonts::bricolageGrotesque},
    {":/assets/fonts/roboto-mono-latin-400-normal.woff2", &AppFonts::robotoMono},
};

// Debian's fonts-material-design-icons-iconfont.
const char* const materialIconsFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Qt answers a negative id for a file it cannot load; that becomes an empty list, which the caller
// counts as missing.
QStringList addFont(const QString& path) {
    const int id = QFontDatabase::addApplicationFont(path);
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}

} // namespace

// The first call does the work and later ones return the same list. Bundled fonts are listed by
// file path, the icon font by family name.
QStringList AppFonts::registerAll() {
    static bool registered = false;
    static QStringList missing;
    if (registered)
        return missing;
    registered = true;

    for (const BundledFont& font : bundledFonts) {
        const QStringList families = addFont(QString::fromLatin1(font.file));
        if (families.isEmpty())
            missing.append(QString::fromLatin1(font.file));
        // The files name their families their own way ("Roboto Mono"): the screens' names lead to them.
        for (const QString& family : families) {
            // Several weights share one family, so the check keeps a substitution from being added
            // twice. For example, "Roboto Mono" is added for "RobotoMono", but an identical name
            // needs none.
            if (family != *font.family && !QFont::substitutes(*font.family).contains(family))
                QFont::insertSubstitution(*font.family, family);
        }
    }
    if (!QFontDatabase::families().contains(materialIcons) &&
        QFile::exists(QString::fromLatin1(materialIconsFile)))
        addFont(QString::fromLatin1(materialIconsFile));
    // Looks again, because the system file may be absent or fail to load.
    if (!QFontDatabase::families().contains(materialIcons))
        missing.append(materialIcons);
    return missing;
}
