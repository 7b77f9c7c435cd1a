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
class Translations;

// The translated texts of one locale, read from the JSON files under assets/i18n/.
class I18n {
public:
    explicit I18n(const QLocale& locale);

    static const QList<QLocale>& supportedLocales();

    // The table of a screen's context: the current one of the root's Translations in the registry; a new
    // empty Spanish table without a context or without a registered Translations.
    static std::shared_ptr<const I18n> of(const QObject* context);

    const QLocale& locale() const { return m_locale; }
    bool load();
    QString get(const QString& key, const std::optional<QString>& argument = std::nullopt) const;
    QString getMulti(const QString& key, const QStringList& arguments) const;
    QString formatTimeSeconds(const QDateTime& time) const;

    // Where the translation files are read from (a resource folder by default); tests point elsewhere.
    static void setAssetRoot(const QString& root);

private:
    QLocale m_locale;
    QHash<QString, QString> _localizedStrings;
};

// Lets the application root load the table of its resolved locale into the root's translations.
class I18nDelegate {
public:
    explicit I18nDelegate(Translations& translations) : m_translations(translations) {}

    // Whether the locale's language is one of I18n::supportedLocales().
    static bool isSupported(const QLocale& locale);
    std::shared_ptr<const I18n> load(const QLocale& locale) const;

private:
    Translations& m_translations;
};

QString i18n(const QObject* context, const QString& key,
             const std::optional<QString>& argument = std::nullopt);
QString i18nTimeAbb(const QObject* context, const QDateTime& time);
