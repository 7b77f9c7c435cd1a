#include "resolve_locale.h"

#include <core/i18n.h>

namespace {

QString languageCode(const QLocale& locale) {
    return QLocale::languageToCode(locale.language());
}

// QLocale always carries a territory. A supported locale names a country only when it differs from the
// language's default one, which is exactly when its BCP 47 name keeps the country ("es-AR", but "es").
QString supportedCountryCode(const QLocale& supported) {
    const QString name = supported.bcp47Name();
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : name.mid(dash + 1);
}

QString countryCode(const QLocale& locale) {
    return locale.territory() == QLocale::AnyTerritory ? QString()
                                                       : QLocale::territoryToCode(locale.territory());
}

} // namespace

QLocale resolveLocale(const std::optional<QLocale>& preferred) {
    const QLocale spanish(QLocale::Spanish);
    if (!preferred)
        return spanish;
    const QList<QLocale>& supported = I18n::supportedLocales();
    for (const QLocale& locale : supported) {
        if (languageCode(locale) == languageCode(*preferred) &&
            supportedCountryCode(locale) == countryCode(*preferred))
            return *preferred;
    }
    for (const QLocale& locale : supported) {
        if (languageCode(locale) == languageCode(*preferred))
            return locale;
    }
    return spanish;
}

std::optional<QLocale> preferredSystemLocale() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C || system.language() == QLocale::AnyLanguage)
        return std::nullopt;
    return system;
}
