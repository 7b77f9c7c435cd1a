// A text message from a plain WebSocket client: {"event":<name>,"data":<any>}. Anything else must be
// refused with an error, never crash.
#include "app_fuzz_support.h"

#include <services/client_link/client_messages.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initAppFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const ClientMessages::ClientMessage message =
            ClientMessages::readEnvelope(QString::fromUtf8(fuzzBytes(data, size)));
        FUZZ_CHECK(!message.data.isUndefined());
    } catch (const std::exception&) {
        // Reported by the service; the connection stays open.
    }
    return 0;
}
