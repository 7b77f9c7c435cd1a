#pragma once

#include <models/local_printer.h>
#include <models/ordered_map.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class PreferencesStore;

// The two stored printer lists; the value's name is the key in the preferences store.
namespace PreferenceKeys {
Q_NAMESPACE

// The stored lists; the value's name is the key in the preferences.
enum class PreferenceKey { orderPrinters, invoicePrinters };
Q_ENUM_NS(PreferenceKey)

} // namespace PreferenceKeys

using PreferenceKey = PreferenceKeys::PreferenceKey;

// The key's stored name; throws AppError("Key must be orderPrinters or invoicePrinters") for any other value.
QString preferenceKeyName(PreferenceKey key);

// Keeps the printer configuration across restarts: one list of compact printer JSON texts per key.
class PreferenceService {
public:
    // Keeps the printers in `store`, which has been opened (PreferencesStore::open).
    explicit PreferenceService(PreferencesStore& store) : m_preferences(&store) {}

    // The value stored under the key; an invalid QVariant when nothing is stored.
    QVariant get(PreferenceKey key) const;
    // Replaces the list under the key with the printers' JSON texts.
    void setPrinters(PreferenceKey key, const LocalPrinterList& printers);
    // The stored printers by map key (MAC address for network printers, device name for the others), with
    // the role that the key gives. Stored texts that cannot be read are logged and kept aside under
    // "<key>Unreadable", so that the next save does not destroy them; the readable ones are returned.
    OrderedMap<QString, std::shared_ptr<LocalPrinter>> getSavedPrinters(PreferenceKey key);

    PreferencesStore* preferences() const { return m_preferences; }

private:
    static std::shared_ptr<LocalPrinter> _readStoredPrinter(const QString& text);
    void _keepUnreadable(const QString& keyName, const QStringList& texts);

    PreferencesStore* m_preferences;
};
