#pragma once

#include <platform/preferences_store.h>

#include <QHash>

// Preferences kept in memory only, lost at exit: for tools, benchmarks and tests that must not touch the
// user's stored printers.
class MemoryPreferencesStore : public PreferencesStore {
public:
    QCoro::Task<void> open() override { co_return; }
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setStringList(const QString& key, const QStringList& values) override {
        m_values.insert(key, values);
    }

private:
    QHash<QString, QVariant> m_values;
};
