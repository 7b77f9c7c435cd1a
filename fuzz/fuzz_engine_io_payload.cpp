// Polling bodies as a client sends them: the first byte picks the form (text, XHR2 binary, JSONP form
// body), the rest is the body. Whatever decodes must encode and decode again to the same packets.
#include "fuzz_support.h"

#include <engine_io_payload.h>

namespace {

void checkTextRoundTrip(const QList<EngineIoPacket>& packets) {
    if (packets.isEmpty())
        return;
    const EngineIoPayload::Decoded again = EngineIoPayload::decodeText(EngineIoPayload::encodeText(packets));
    FUZZ_CHECK(again.error.isEmpty());
    FUZZ_CHECK(again.packets == packets);
}

void checkBinaryRoundTrip(const QList<EngineIoPacket>& packets) {
    const EngineIoPayload::Decoded again =
        EngineIoPayload::decodeBinary(EngineIoPayload::encodeBinary(packets));
    FUZZ_CHECK(again.error.isEmpty());
    FUZZ_CHECK(again.packets == packets);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray body = fuzzBytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const EngineIoPayload::Decoded decoded = EngineIoPayload::decodeText(QString::fromUtf8(body));
        checkTextRoundTrip(decoded.packets);
        break;
    }
    case 1: {
        const EngineIoPayload::Decoded decoded = EngineIoPayload::decodeBinary(body);
        checkBinaryRoundTrip(decoded.packets);
        break;
    }
    case 2:
        if (const std::optional<QString> payload = EngineIoPayload::decodeJsonpBody(body)) {
            const EngineIoPayload::Decoded decoded = EngineIoPayload::decodeText(*payload);
            checkTextRoundTrip(decoded.packets);
            // The answer to a JSONP poll carries the same text inside a script.
            EngineIoPayload::encodeJsonp(*payload, QStringLiteral("0"));
        }
        break;
    }
    return 0;
}
