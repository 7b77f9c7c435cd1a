#pragma once

#include <platform/preferences_store.h>

#include <QHash>
#include <QSettings>

#include <functional>
#include <memory>

// Preferences kept with QSettings("Tesmor", "Tesmor Printers"); every write is synced to disk at once.
// A file that cannot be read as this store writes it (damaged, cut short, not a settings file) is copied
// aside with a time stamp before anything is written over it; a file that cannot be read at all is never
// written. Every such finding and every failed write is reported, one line each.
class SettingsPreferencesStore : public PreferencesStore {
public:
    using Reporter = std::function<void(const QString& line)>;

    // Without a reporter the lines go to the console as warnings.
    explicit SettingsPreferencesStore(Reporter report = {});

    QCoro::Task<void> open() override;
    QVariant value(const QString& key) const override;
    void setStringList(const QString& key, const QStringList& values) override;

    // Larger files are no preferences this store wrote.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

private:
    // Why the file at `path` cannot be taken as written by this store; empty when it can.
    QString _damage(const QString& path) const;
    // False when no copy could be made; the file is then never written.
    bool _keepOriginalAside(const QString& path, const QString& reason);
    // Writes the pending changes (`what` names them) and reports a failure.
    void _sync(const QString& what);
    void _report(const QString& line) const;

    Reporter m_report;
    std::unique_ptr<QSettings> m_settings;
    // The file could not be read at all: writing would replace what nobody could keep.
    bool m_unreadable = false;
    QHash<QString, QVariant> m_unsaved;
};
