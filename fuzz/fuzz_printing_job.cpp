// A print event's payload as the client sends it: a JSON array read by position (bytes text, device id,
// manual flag, client reference, client data). The first byte picks the job kind. Bad payloads must be
// reported as errors, never crash.
#include "app_fuzz_support.h"
#include "fuzz_json_value.h"

#include <models/printing_job_data.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initAppFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto type = static_cast<PrintingJobType>(data[0] % 3);
    const QJsonValue payload = fuzzJsonValue(fuzzBytes(data + 1, size - 1));
    try {
        const PrintingJob job = PrintingJob::fromRawData(type, payload);
        FUZZ_CHECK(job.type == type);
        FUZZ_CHECK(job.dataHash.size() == 32);
        // Each byte as the client wrote it is that byte, in one of its two forms.
        FUZZ_CHECK(job.signedForm.isEmpty() || job.signedForm.size() == job.bytes.size());
        for (qsizetype i = 0; i < job.bytes.size(); ++i) {
            const int value = job.clientValue(i);
            FUZZ_CHECK(value >= -128 && value <= 255 && char(value) == job.bytes.at(i));
        }
    } catch (const std::exception&) {
        // Reported by the reader; the client link drops the event.
    }
    return 0;
}
