#include "settings_preferences_store.h"

QCoro::Task<void> SettingsPreferencesStore::open() {
    if (!m_settings)
        m_settings = std::make_unique<QSettings>(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
    co_return;
}

QVariant SettingsPreferencesStore::value(const QString& key) const {
    return m_settings ? m_settings->value(key) : QVariant();
}

void SettingsPreferencesStore::setStringList(const QString& key, const QStringList& values) {
    if (!m_settings)
        return;
    m_settings->setValue(key, values);
    // QSettings replaces the file atomically; syncing now means a crash cannot lose the change.
    m_settings->sync();
}
