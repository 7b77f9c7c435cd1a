// Prints what the first stack trace of a process costs (time and resident memory it keeps) and what a
// later one costs, on the hub's own path: a job payload without client metadata, whose reading logs an
// error with a trace from inside the application library. Usage: bench_stack_trace [later traces]
#include <models/printing_job_data.h>
#include <services/log_service.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <cstdio>

namespace {

// Resident memory in KiB, from /proc/self/status.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file has no size: read it whole rather than line by line up to its "end".
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int later = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    qsizetype traceLines = 0;
    LogService::setConsoleSink(
        [&traceLines](const QString& line) { traceLines += line.count(QLatin1Char('\n')); });

    // Four items: a valid job without client metadata.
    const QJsonArray payload{QStringLiteral("27,64,10"), QStringLiteral("printer"), QJsonValue(), false};
    const qint64 before = residentKiB();
    QElapsedTimer clock;
    clock.start();
    PrintingJobMetadata::fromRawData(payload);
    const double firstMs = double(clock.nsecsElapsed()) / 1e6;
    const qint64 after = residentKiB();
    const qsizetype firstLines = traceLines;

    clock.restart();
    for (int i = 0; i < later; ++i)
        PrintingJobMetadata::fromRawData(payload);
    const double laterUs = double(clock.nsecsElapsed()) / 1e3 / later;
    const qint64 afterLater = residentKiB();

    std::printf("first trace: %.2f ms, resident memory +%lld KiB (%lld trace lines)\n", firstMs,
                static_cast<long long>(after - before), static_cast<long long>(firstLines));
    std::printf("later traces: %.1f us each over %d, resident memory +%lld KiB after them\n", laterUs, later,
                static_cast<long long>(afterLater - after));
    return 0;
}
