// What lsof prints for the two port queries of the port reclamation, separated by a form feed: the
// CLOSED-socket query, then the port query. Whatever it prints, only plain process ids other than the
// hub's own may reach kill.
#include "app_fuzz_support.h"
#include "scripted_command_runner.h"

#include <services/system_commands/system_process_repository.h>

#include <QRegularExpression>

namespace {

constexpr qint64 ownPid = 4242;

ScriptedCommandRunner& runner() {
    static ScriptedCommandRunner instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initAppFuzzTarget();
    SystemProcessRepository::setCommandRunner(&runner());
    SystemProcessRepository::setOwnPid(ownPid);
    // Every process "ended" is gone at once: the ids come from the input, and a real process that happens to
    // have one would make the reclamation wait for it.
    SystemProcessRepository::setProcessProbe([](qint64) { return false; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QRegularExpression processId(
        QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]*")));
    const QList<QByteArray> parts = fuzzRecords(data, size, '\f');
    CommandResult closedSockets;
    closedSockets.standardOutput = QString::fromUtf8(parts.value(0));
    CommandResult portSockets;
    portSockets.standardOutput = QString::fromUtf8(parts.value(1));

    runner().respond = [&](const QString& program, const QStringList& arguments) {
        if (program == QStringLiteral("kill")) {
            FUZZ_CHECK(!arguments.isEmpty());
            for (const QString& argument : arguments) {
                FUZZ_CHECK(processId.match(argument).hasMatch());
                FUZZ_CHECK(argument != QString::number(ownPid));
            }
            return CommandResult{};
        }
        FUZZ_CHECK(program == QStringLiteral("lsof"));
        return arguments.contains(QStringLiteral("-sTCP:CLOSED")) ? closedSockets : portSockets;
    };
    FUZZ_CHECK(finishesAtOnce(SystemProcessRepository::freePort(2800)));
    return 0;
}
