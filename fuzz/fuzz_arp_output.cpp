// What `arp -n <ip>` prints, as the MAC address lookup reads it: the Linux table, "-- no entry", or the
// one-line BSD form. Output it cannot read makes the lookup fail, never crash.
#include "app_fuzz_support.h"
#include "scripted_command_runner.h"

#include <services/system_commands/system_process_repository.h>

namespace {

ScriptedCommandRunner& runner() {
    static ScriptedCommandRunner instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initAppFuzzTarget();
    SystemProcessRepository::setCommandRunner(&runner());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CommandResult arpOutput;
    arpOutput.standardOutput = QString::fromUtf8(fuzzBytes(data, size));
    runner().respond = [&](const QString&, const QStringList&) { return arpOutput; };
    FUZZ_CHECK(finishesAtOnce(SystemProcessRepository::getMacAddress(QStringLiteral("192.168.1.10"))));
    return 0;
}
