#include "tr.h"

#include "resolve_locale.h"

#include <core/i18n.h>

#include <utility>

QString Tr::t(const QString& key, const QVariant& argument) const {
    if (!argument.isValid() || argument.isNull())
        return i18n(this, key);
    return i18n(this, key, argument.toString());
}

void Tr::loadPreferredLocale() {
    const QLocale locale = resolveLocale(preferredSystemLocale());
    I18nDelegate delegate;
    delegate.load(locale);
    const bool wasLoaded = std::exchange(m_loaded, true);
    const QString previousName = std::exchange(m_localeName, locale.name());
    if (!wasLoaded)
        Q_EMIT loadedChanged();
    if (m_localeName != previousName)
        Q_EMIT localeNameChanged();
}
