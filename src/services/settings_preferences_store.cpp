#include "settings_preferences_store.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString statusName(QSettings::Status status) {
    switch (status) {
    case QSettings::NoError:
        return QStringLiteral("NoError");
    case QSettings::AccessError:
        return QStringLiteral("AccessError");
    case QSettings::FormatError:
        return QStringLiteral("FormatError");
    }
    return QString::number(int(status));
}

// The store only ever writes plain names: anything else came from bytes it did not write.
bool isStoreKey(const QString& key) {
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]\\w*")));
    return name.match(key).hasMatch();
}

} // namespace

SettingsPreferencesStore::SettingsPreferencesStore(Reporter report) : m_report(std::move(report)) {}

void SettingsPreferencesStore::_report(const QString& line) const {
    if (m_report)
        m_report(line);
    else
        qWarning().noquote() << line;
}

QCoro::Task<void> SettingsPreferencesStore::open() {
    if (m_settings)
        co_return;
    m_settings = std::make_unique<QSettings>(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
    const QString path = m_settings->fileName();
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        co_return;

    QFile reading(path);
    if (file.isDir() || !reading.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        _report(QStringLiteral("The preferences file %1 cannot be read (%2): the stored printers are not "
                               "loaded, and nothing will be saved over it")
                    .arg(path,
                         file.isDir() ? QStringLiteral("a folder is in its place") : reading.errorString()));
        co_return;
    }
    reading.close();
    const QString damage = _damage(path);
    if (damage.isEmpty() || !_keepOriginalAside(path, damage))
        co_return;

    // Start over from what could be read. QSettings keeps its first error for good: left with the
    // damaged file, every later write would look failed, and a real failure could not be told.
    QHash<QString, QVariant> readable;
    for (const QString& key : m_settings->allKeys()) {
        if (isStoreKey(key))
            readable.insert(key, m_settings->value(key));
    }
    m_settings.reset();
    QFile::remove(path);
    m_settings = std::make_unique<QSettings>(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
    for (auto it = readable.cbegin(); it != readable.cend(); ++it)
        m_settings->setValue(it.key(), it.value());
    _sync(readable.isEmpty() ? QStringLiteral("the preferences")
                             : readable.keys().join(QStringLiteral(", ")));
}

void SettingsPreferencesStore::_sync(const QString& what) {
    // QSettings replaces the file atomically; syncing now means a crash cannot lose the change.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        _report(QStringLiteral("Could not save %1 to the preferences file %2: QSettings status %3")
                    .arg(what, m_settings->fileName(), statusName(m_settings->status())));
}

QString SettingsPreferencesStore::_damage(const QString& path) const {
    const QFileInfo file(path);
    if (m_settings->status() != QSettings::NoError)
        return QStringLiteral("QSettings status %1").arg(statusName(m_settings->status()));
    if (file.size() == 0)
        return QStringLiteral("the file is empty");
    if (file.size() > maxFileSize)
        return QStringLiteral("the file has %1 bytes").arg(file.size());
    // Every line this store writes ends with a newline: a file without one at the end was cut short.
    QFile reading(path);
    if (reading.open(QIODevice::ReadOnly) && reading.seek(file.size() - 1) && reading.read(1) != "\n")
        return QStringLiteral("the file does not end with a complete line");
    const QStringList keys = m_settings->allKeys();
    if (keys.isEmpty())
        return QStringLiteral("the file holds no preferences");
    for (const QString& key : keys) {
        if (!isStoreKey(key))
            return QStringLiteral("the file holds a key this store never writes");
    }
    return QString();
}

bool SettingsPreferencesStore::_keepOriginalAside(const QString& path, const QString& reason) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (QFile::copy(path, copy)) {
        _report(QStringLiteral("The preferences file %1 could not be read as written (%2); the original is "
                               "kept at %3")
                    .arg(path, reason, copy));
        return true;
    }
    // No copy, no overwriting: the original stays as it is.
    m_unreadable = true;
    _report(QStringLiteral("The preferences file %1 could not be read as written (%2) and could not be "
                           "copied to %3: nothing will be saved over it")
                .arg(path, reason, copy));
    return false;
}

QVariant SettingsPreferencesStore::value(const QString& key) const {
    if (const auto unsaved = m_unsaved.constFind(key); unsaved != m_unsaved.constEnd())
        return *unsaved;
    return m_settings ? m_settings->value(key) : QVariant();
}

void SettingsPreferencesStore::setStringList(const QString& key, const QStringList& values) {
    if (!m_settings)
        return;
    if (m_unreadable) {
        // Kept for this session only: QSettings would write it to the file on its own.
        m_unsaved.insert(key, values);
        _report(QStringLiteral("Could not save %1: the preferences file %2 could not be read and is left as "
                               "it is")
                    .arg(key, m_settings->fileName()));
        return;
    }
    m_settings->setValue(key, values);
    _sync(key);
}
