#include "tr.h"

#include "resolve_locale.h"

#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>

#include <utility>

QString Tr::t(const QString& key, const QVariant& argument) const {
    if (!argument.isValid() || argument.isNull())
        return i18n(this, key);
    return i18n(this, key, argument.toString());
}

void Tr::loadPreferredLocale() {
    const QLocale locale = resolveLocale(preferredSystemLocale());
    // Into the root's texts; a screen shown before any root exists (a tool) has none to load.
    if (Translations* translations = ServiceLocator::instance().find<Translations>())
        I18nDelegate(*translations).load(locale);
    const bool wasLoaded = std::exchange(m_loaded, true);
    const QString previousName = std::exchange(m_localeName, locale.name());
    if (!wasLoaded)
        Q_EMIT loadedChanged();
    if (m_localeName != previousName)
        Q_EMIT localeNameChanged();
}
