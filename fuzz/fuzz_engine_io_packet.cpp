// One WebSocket frame as Engine.IO reads it: the first byte picks a text or a binary frame. A packet that
// decodes must encode and decode again to itself.
#include "fuzz_support.h"

#include <engine_io_packet.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray frame = fuzzBytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        if (const std::optional<EngineIoPacket> packet = EngineIoPacket::decodeText(QString::fromUtf8(frame)))
            FUZZ_CHECK(EngineIoPacket::decodeText(packet->encodeText()) == packet);
    } else {
        if (const std::optional<EngineIoPacket> packet = EngineIoPacket::decodeBinary(frame))
            FUZZ_CHECK(EngineIoPacket::decodeBinary(packet->encodeBinary()) == packet);
    }
    return 0;
}
