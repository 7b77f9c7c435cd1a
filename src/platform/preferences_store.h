#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>

// The application's persistent key-value store. Reads after a write see the written value at once.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual QCoro::Task<void> open() = 0;
    // The stored value, or an invalid QVariant when nothing is stored under the key.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setStringList(const QString& key, const QStringList& values) = 0;
};
