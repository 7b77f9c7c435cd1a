#include "tr.h"

#include "resolve_locale.h"

#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>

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
    m_loaded = true;
    m_localeName = locale.name();
    Q_EMIT localeChanged();
}
