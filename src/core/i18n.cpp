/*
 * Loads translations from JSON files and looks texts up by key, putting arguments in place of "%"
 * markers. load() tries the file for language and country, then the one for the language alone,
 * and swaps the table in only when the whole file has been read. The free functions at the end
 * reach the current table through I18n::of(), so a caller needs only a context object and a key.
 */
#include "i18n.h"

#include "service_locator.h"
#include "translations.h"

#include <error_reporter.h>
#include <stack_trace.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Created on first use, so the root can be set during start-up in any order. A change affects only
// files read after it.
QString& assetRootRef() {
    static QString root = QStringLiteral(":/assets/i18n");
    return root;
}

QByteArray readAsset(const QString& fileName) {
    QFile file(assetRootRef() + QLatin1Char('/') + fileName);
    // Throws instead of returning empty bytes, because load() relies on the exception to try the
    // next file.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Unable to load asset: %1").arg(file.fileName()).toStdString());
    return file.readAll();
}

// Lets a translation file hold values other than strings; each becomes the text that is later
// shown.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        const qint64 whole = value.toInteger();
        // Whole numbers are written without a fraction or exponent: 5.0 becomes "5". For 2.5
        // toInteger() gives 0, the comparison fails and the double is written as "2.5".
        return double(whole) == number ? QString::number(whole) : QString::number(number);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(
            QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
}

// Replaces the "%" character alone: "Hola %" with "Ana" gives "Hola Ana". A text without a marker
// comes back unchanged.
QString replaceFirstMarker(QString text, const QString& argument) {
    const qsizetype at = text.indexOf(QLatin1Char('%'));
    if (at >= 0)
        text.replace(at, 1, argument);
    return text;
}

} // namespace

I18n::I18n(const QLocale& locale) : m_locale(locale) {}

const QList<QLocale>& I18n::supportedLocales() {
    static const QList<QLocale> locales{
        QLocale(QLocale::English),
        QLocale(QLocale::Spanish),
        QLocale(QLocale::Spanish, QLocale::Argentina),
        QLocale(QLocale::Portuguese),
        QLocale(QLocale::French),
    };
    return locales;
}

std::shared_ptr<const I18n> I18n::of(const QObject* context) {
    // The application has one root and so one localisation: a context always sees the root's current table.
    if (context) {
        if (const Translations* translations = ServiceLocator::instance().find<Translations>())
            return translations->table();
    }
    // Reached without a context or a registered Translations. load() is not called on this object,
    // so it serves for formatting times, while lookups give empty strings.
    return std::make_shared<const I18n>(QLocale(QLocale::Spanish));
}

void I18n::setAssetRoot(const QString& root) {
    assetRootRef() = root;
}

bool I18n::load() {
    // bcp47Name() names the country only when it is not the language's default (es, es-AR, pt, pt-PT…).
    const QStringList parts = m_locale.bcp47Name().split(QLatin1Char('-'));
    const QString language = parts.first();
    // es-AR leads to "es_AR.json" and plain es to "es.json". With three parts, such as language,
    // script and country, the last one is used.
    const QString suffix = parts.size() > 1 ? QLatin1Char('_') + parts.last() : QString();
    try {
        QByteArray text;
        try {
            text = readAsset(language + suffix + QStringLiteral(".json"));
        } catch (const std::exception&) {
            // es-MX without a file of its own gets "es.json" this way. Only a file that cannot be
            // opened leads here; one that opens but does not parse goes straight to the outer
            // handler, as does a failure of this second read.
            text = readAsset(language + QStringLiteral(".json"));
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw std::runtime_error(parseError.errorString().toStdString());
        if (!document.isObject())
            throw std::runtime_error("The translation file does not hold a JSON object");
        QHash<QString, QString> strings;
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            strings.insert(it.key(), textForm(it.value()));
        // Comes after everything that can throw on bad input, so a failed load leaves the earlier
        // strings in place.
        _localizedStrings = std::move(strings);
        return true;
    } catch (const std::exception& e) {
        const StackTrace trace = StackTrace::current();
        const QByteArray line =
            QStringLiteral("Error loading localization data: %1\n").arg(QString::fromUtf8(e.what())).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
        ErrorReporter::instance().captureException(QStringLiteral("LocalizationError"),
                                                   QString::fromUtf8(e.what()), trace);
        return false;
    }
}

QString I18n::get(const QString& key, const std::optional<QString>& argument) const {
    const auto it = _localizedStrings.constFind(key);
    // The result for an unknown key is a null string, which isNull() tells apart from a
    // translation that is empty.
    if (it == _localizedStrings.constEnd())
        return QString();
    return argument ? replaceFirstMarker(*it, *argument) : *it;
}

QString I18n::getMulti(const QString& key, const QStringList& arguments) const {
    const auto it = _localizedStrings.constFind(key);
    if (it == _localizedStrings.constEnd())
        return QString();
    QString text = *it;
    // Each argument takes the first marker still left: "% de %" with "2" and "5" becomes "2 de 5".
    // Arguments beyond the markers are dropped, and markers beyond the arguments stay in the text.
    for (const QString& argument : arguments)
        text = replaceFirstMarker(text, argument);
    return text;
}

// Shows the clock time in the zone that `time` itself carries; nothing is converted.
QString I18n::formatTimeSeconds(const QDateTime& time) const {
    // The "Hms" skeleton: 24-hour time with seconds, in every supported locale.
    return m_locale.toString(time.time(), QStringLiteral("HH:mm:ss"));
}

bool I18nDelegate::isSupported(const QLocale& locale) {
    return std::ranges::any_of(I18n::supportedLocales(), [&locale](const QLocale& supported) {
        // Only the language is compared, so es-MX counts as supported through Spanish, in line
        // with the fallback in load().
        return supported.language() == locale.language();
    });
}

std::shared_ptr<const I18n> I18nDelegate::load(const QLocale& locale) const {
    return m_translations.load(locale);
}

// With no argument given, a "%" in the text is left as it is.
QString i18n(const QObject* context, const QString& key, const std::optional<QString>& argument) {
    return I18n::of(context)->get(key, argument);
}

QString i18nTimeAbb(const QObject* context, const QDateTime& time) {
    return I18n::of(context)->formatTimeSeconds(time);
}
