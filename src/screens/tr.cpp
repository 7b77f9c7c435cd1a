#include "tr.h"

#include "resolve_locale.h"

#include <core/i18n.h>

QString Tr::t(const QString& key, const QVariant& argument) const {
    if (!argument.isValid() || argument.isNull())
        return i18n(this, key);
    return i18n(this, key, argument.toString());
}

void Tr::loadPreferredLocale() {
    const QLocale locale = resolveLocale(preferredSystemLocale());
    I18nDelegate delegate;
    delegate.load(locale);
    m_loaded = true;
    m_localeName = locale.name();
    Q_EMIT localeChanged();
}
