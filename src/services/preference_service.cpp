/*
 * Turns printers into compact JSON texts for the preferences store and back, one list per key.
 * Reading goes text by text: a text that fails is logged and collected while the others still
 * load, and the collected ones are copied to a backup key at the end. Reading never rewrites the
 * main list, so an unreadable text stays there until the next setPrinters replaces the list.
 */
#include "preference_service.h"

#include "log_service.h"

#include <core/app_error.h>
#include <core/enum_names.h>
#include <platform/preferences_store.h>
#include <stack_trace.h>

#include <QJsonDocument>
#include <QJsonParseError>

QString preferenceKeyName(PreferenceKey key) {
    // An empty name marks a value outside the enum, such as one made by a cast; it must not reach
    // the store as a key.
    const QString name = enumName(key);
    if (name.isEmpty())
        throw AppError(QStringLiteral("Key must be orderPrinters or invoicePrinters"));
    return name;
}

QVariant PreferenceService::get(PreferenceKey key) const {
    const QString name = preferenceKeyName(key);
    return m_preferences->value(name);
}

void PreferenceService::setPrinters(PreferenceKey key, const LocalPrinterList& printers) {
    QStringList texts;
    texts.reserve(printers.size());
    // Every entry is dereferenced, so the list must not hold null pointers. An empty list is
    // stored as such and clears what was there.
    for (const auto& printer : printers)
        texts.append(QString::fromUtf8(printer->toJson().toCompactJson()));
    m_preferences->setStringList(preferenceKeyName(key), texts);
}

std::shared_ptr<LocalPrinter> PreferenceService::_readStoredPrinter(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Broken syntax and valid JSON of another kind, such as an array, both end as exceptions,
    // which getSavedPrinters catches for each text.
    if (error.error != QJsonParseError::NoError)
        throw AppError(
            QStringLiteral("Not valid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        throw AppError(QStringLiteral("The stored printer is not a JSON object"));
    return LocalPrinter::readPrinterJson(document.object());
}

OrderedMap<QString, std::shared_ptr<LocalPrinter>> PreferenceService::getSavedPrinters(PreferenceKey key) {
    // A bad key throws here, before anything is read, and this exception does reach the caller.
    const QString keyName = preferenceKeyName(key);
    const PrinterRole role =
        key == PreferenceKey::invoicePrinters ? PrinterRole::invoices : PrinterRole::orders;

    const QString errorMessage = QStringLiteral("Error reading stored printers of %1: ").arg(keyName);
    OrderedMap<QString, std::shared_ptr<LocalPrinter>> printers;
    QStringList unreadable;

    // QSettings hands a one-item list back as a plain string: toStringList() reads both forms.
    const QVariant stored = get(key);
    QStringList texts;
    // A key with nothing stored passes both branches: texts stays empty, and an empty map is
    // returned without an error being logged.
    if (stored.canConvert<QStringList>()) {
        texts = stored.toStringList();
    } else if (stored.isValid()) {
        const AppError error(QStringLiteral("The stored value is not a list of texts"));
        LogService::error(errorMessage + error.text(), error, StackTrace::current());
        unreadable.append(stored.toString());
    }

    for (const QString& text : std::as_const(texts)) {
        std::shared_ptr<LocalPrinter> printer;
        try {
            printer = _readStoredPrinter(text);
        } catch (const std::exception& e) {
            LogService::error(errorMessage + errorText(e), e, StackTrace::current());
            unreadable.append(text);
            // Goes on with the next text, so one damaged entry does not cost the user the other
            // printers.
            continue;
        }
        // The list decides the role, whatever the stored object says.
        printer->role = role;
        if (printer->typePrinter == PrinterType::network)
            printers.insert(printer->macAddress().value_or(QString()), printer);
        else if (printer->deviceName)
            printers.insert(*printer->deviceName, printer);
    }
    if (!unreadable.isEmpty())
        _keepUnreadable(keyName, unreadable);
    return printers;
}

void PreferenceService::_keepUnreadable(const QString& keyName, const QStringList& texts) {
    const QString backupKey = keyName + QStringLiteral("Unreadable");
    QStringList kept = m_preferences->value(backupKey).toStringList();
    const qsizetype before = kept.size();
    for (const QString& text : texts) {
        // The same bad text turns up again at each read for as long as the main list holds it;
        // this check keeps the backup from growing every time.
        if (!kept.contains(text))
            kept.append(text);
    }
    // With two texts kept before, one known and one new text give three: the list is written and 1
    // is logged. When all were known, nothing is written or logged.
    if (kept.size() == before)
        return;
    m_preferences->setStringList(backupKey, kept);
    LogService::log(QStringLiteral("Kept %1 unreadable stored printer(s) under %2")
                        .arg(kept.size() - before)
                        .arg(backupKey));
}
