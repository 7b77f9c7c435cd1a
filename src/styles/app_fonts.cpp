#include "app_fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

const QString AppFonts::plusJakartaSans = QStringLiteral("Plus Jakarta Sans");
const QString AppFonts::bricolageGrotesque = QStringLiteral("BricolageGrotesque");
const QString AppFonts::robotoMono = QStringLiteral("RobotoMono");
const QString AppFonts::materialIcons = QStringLiteral("Material Icons");

namespace {

const char* const bundledFiles[] = {
    ":/assets/fonts/plus-jakarta-sans-latin-400-normal.woff2",
    ":/assets/fonts/plus-jakarta-sans-latin-500-normal.woff2",
    ":/assets/fonts/plus-jakarta-sans-latin-600-normal.woff2",
    ":/assets/fonts/plus-jakarta-sans-latin-700-normal.woff2",
    ":/assets/fonts/bricolage-grotesque-latin-600-normal.woff2",
    ":/assets/fonts/bricolage-grotesque-latin-700-normal.woff2",
    ":/assets/fonts/roboto-mono-latin-400-normal.woff2",
};

// Debian's fonts-material-design-icons-iconfont.
const char* const materialIconsFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

bool addFont(const QString& path, QStringList& families) {
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0)
        return false;
    families += QFontDatabase::applicationFontFamilies(id);
    return true;
}

} // namespace

QStringList AppFonts::registerAll() {
    static bool registered = false;
    static QStringList missing;
    if (registered)
        return missing;
    registered = true;

    QStringList families;
    for (const char* file : bundledFiles) {
        if (!addFont(QString::fromLatin1(file), families))
            missing.append(QString::fromLatin1(file));
    }
    if (!QFontDatabase::families().contains(materialIcons) &&
        QFile::exists(QString::fromLatin1(materialIconsFile)))
        addFont(QString::fromLatin1(materialIconsFile), families);
    if (!QFontDatabase::families().contains(materialIcons))
        missing.append(materialIcons);

    // The files name their families with a space; the screens use the names without one.
    QFont::insertSubstitution(bricolageGrotesque, QStringLiteral("Bricolage Grotesque"));
    QFont::insertSubstitution(robotoMono, QStringLiteral("Roboto Mono"));
    return missing;
}
