#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QObject;

// The translated texts of one locale, read from the JSON files under assets/i18n/.
class I18n {
public:
    explicit I18n(const QLocale& locale);

    static const QList<QLocale>& supportedLocales();

    // The table loaded last by I18nDelegate; before any load, a new empty Spanish table each time.
    static std::shared_ptr<I18n> instance();
    // The table of a screen's context; a new empty Spanish table when there is none.
    static std::shared_ptr<I18n> of(const QObject* context);

    const QLocale& locale() const { return m_locale; }
    bool load();
    QString get(const QString& key, const std::optional<QString>& argument = std::nullopt) const;
    QString getMulti(const QString& key, const QStringList& arguments) const;
    QString formatTimeSeconds(const QDateTime& time) const;

    // Where the translation files are read from (a resource folder by default); tests point elsewhere.
    static void setAssetRoot(const QString& root);

private:
    friend class I18nDelegate;
    static void setInstance(std::shared_ptr<I18n> i18n);

    QLocale m_locale;
    QHash<QString, QString> _localizedStrings;
};

// Lets the application root create and load the table of its resolved locale.
class I18nDelegate {
public:
    // Whether the locale's language is one of I18n::supportedLocales().
    bool isSupported(const QLocale& locale) const;
    std::shared_ptr<I18n> load(const QLocale& locale) const;
};

QString i18n(const QObject* context, const QString& key,
             const std::optional<QString>& argument = std::nullopt);
QString i18nTimeAbb(const QObject* context, const QDateTime& time);
