#pragma once

#include "preferences_store.h"

#include <QSettings>

#include <memory>

// Preferences kept with QSettings("Tesmor", "Tesmor Printers"); every write is synced to disk at once.
class SettingsPreferencesStore : public PreferencesStore {
public:
    QCoro::Task<void> open() override;
    QVariant value(const QString& key) const override;
    void setStringList(const QString& key, const QStringList& values) override;

private:
    std::unique_ptr<QSettings> m_settings;
};
