// The stored printer lists as the preferences give them back: one stored text per line (a file edited
// or damaged by hand, or written by another version). Texts that cannot be read are kept aside, the
// others come back as printers of the list's role.
#include "app_fuzz_support.h"

#include <services/memory_preferences_store.h>
#include <services/preference_service.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initAppFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList texts;
    for (const QByteArray& line : fuzzRecords(data, size, '\n'))
        texts.append(QString::fromUtf8(line));

    MemoryPreferencesStore store;
    store.setStringList(QStringLiteral("orderPrinters"), texts);
    // A one-item list comes back from the settings file as a plain text.
    store.setStringList(QStringLiteral("invoicePrinters"), texts.mid(0, 1));
    PreferenceService service(store);

    for (const PreferenceKey key : {PreferenceKey::orderPrinters, PreferenceKey::invoicePrinters}) {
        const auto printers = service.getSavedPrinters(key);
        const PrinterRole role =
            key == PreferenceKey::orderPrinters ? PrinterRole::orders : PrinterRole::invoices;
        for (const auto& printer : printers.values())
            FUZZ_CHECK(printer->role == role);
    }

    return 0;
}
