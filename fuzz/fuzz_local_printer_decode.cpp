// Printer lists from the client: the data of a printers update (a JSON text holding a list, or a list,
// each element an object or a JSON text holding one). Broken elements are skipped; what is read must
// encode and decode again to as many printers with the same identities.
#include "app_fuzz_support.h"
#include "fuzz_json_value.h"

#include <models/local_printer.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initAppFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const LocalPrinterList printers = LocalPrinter::decode(fuzzJsonValue(fuzzBytes(data, size)));
    const LocalPrinterList again = LocalPrinter::decode(QString::fromUtf8(LocalPrinter::encode(printers)));
    FUZZ_CHECK(again.size() == printers.size());
    for (qsizetype i = 0; i < printers.size(); ++i) {
        FUZZ_CHECK(again.at(i)->typePrinter == printers.at(i)->typePrinter);
        FUZZ_CHECK(again.at(i)->deviceID() == printers.at(i)->deviceID());
    }
    return 0;
}
