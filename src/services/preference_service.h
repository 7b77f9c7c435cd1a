#pragma once

#include <models/local_printer.h>
#include <models/ordered_map.h>

#include <QCoroTask>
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
    // Creates the single instance and opens the preferences store on the first call; throws when the
    // store cannot be opened.
    static QCoro::Task<PreferenceService*> getInstance();

    // The value stored under the key; an invalid QVariant when nothing is stored or the store is not open.
    QVariant get(PreferenceKey key) const;
    // Replaces the list under the key with the printers' JSON texts. Does nothing before the store is open.
    void setPrinters(PreferenceKey key, const LocalPrinterList& printers);
    // The stored printers by map key (MAC address for network printers, device name for the others), with
    // the role that the key gives. Stored texts that cannot be read are logged and kept aside under
    // "<key>Unreadable", so that the next save does not destroy them; the readable ones are returned.
    OrderedMap<QString, std::shared_ptr<LocalPrinter>> getSavedPrinters(PreferenceKey key);

    PreferencesStore* preferences() const { return _preferences; }

    // Tests only: forgets the store handle so that the next getInstance opens the registered store again.
    static void resetForTesting();

private:
    PreferenceService() = default;
    static PreferenceService& _instance();
    static std::shared_ptr<LocalPrinter> _readStoredPrinter(const QString& text);
    void _keepUnreadable(const QString& keyName, const QStringList& texts);

    PreferencesStore* _preferences = nullptr;
};
