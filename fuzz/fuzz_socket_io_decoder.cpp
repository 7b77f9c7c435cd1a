// The Engine.IO messages of one connection as the Socket.IO decoder receives them, one per line: a line
// starting with "b" is a binary message (the rest of the line), any other line a text message. Binary
// events and acks gather their attachments from the binary messages that follow.
#include "fuzz_support.h"

#include <socket_io_decoder.h>

namespace {

// What the server reads from a packet survives its own encoding (error packets carry free text, which
// the encoding does not delimit, so they are left out).
void checkRoundTrip(const SocketIoPacket& packet) {
    if (packet.type == SocketIoPacket::Error)
        return;
    const SocketIoPacket::Decoded again = SocketIoPacket::decode(packet.encode());
    FUZZ_CHECK(again.packet.has_value());
    FUZZ_CHECK(again.packet->type == packet.type);
    FUZZ_CHECK(again.packet->nsp == packet.nsp);
    FUZZ_CHECK(again.packet->id == packet.id);
    FUZZ_CHECK(again.packet->data == packet.data);
    FUZZ_CHECK(again.packet->attachmentCount == packet.attachments.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SocketIoDecoder decoder;
    for (const QByteArray& message : fuzzRecords(data, size, '\n')) {
        const SocketIoDecoder::Result result = message.startsWith('b')
                                                   ? decoder.addBinary(message.mid(1))
                                                   : decoder.addText(QString::fromUtf8(message));
        if (!result.error.isEmpty()) {
            FUZZ_CHECK(!result.packet);
            FUZZ_CHECK(!decoder.isReassembling());
            return 0; // the connection closes on the first error
        }
        if (result.packet) {
            FUZZ_CHECK(result.packet->attachments.size() == result.packet->attachmentCount);
            checkRoundTrip(*result.packet);
        }
    }
    return 0;
}
