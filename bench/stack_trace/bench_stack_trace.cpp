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
#include <ctime>

namespace {

// A resident memory figure in KiB from /proc/self/status: "VmRSS" (all), "RssAnon" (heap) or "RssFile"
// (mapped files).
qint64 residentKiB(const QByteArray& key = QByteArrayLiteral("VmRSS")) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file has no size: read it whole rather than line by line up to its "end".
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// CPU time this thread has used, in ms: steadier than the wall clock on a busy machine.
double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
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
    const qint64 anonBefore = residentKiB(QByteArrayLiteral("RssAnon"));
    const qint64 fileBefore = residentKiB(QByteArrayLiteral("RssFile"));
    const qint64 peakBefore = residentKiB(QByteArrayLiteral("VmHWM"));
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuMs();
    PrintingJobMetadata::fromRawData(payload);
    const double firstCpuMs = cpuMs() - cpuBefore;
    const double firstMs = double(clock.nsecsElapsed()) / 1e6;
    const qint64 after = residentKiB();
    const qint64 peakAfter = residentKiB(QByteArrayLiteral("VmHWM"));
    const qint64 anonAfter = residentKiB(QByteArrayLiteral("RssAnon"));
    const qint64 fileAfter = residentKiB(QByteArrayLiteral("RssFile"));
    const qsizetype firstLines = traceLines;

    clock.restart();
    for (int i = 0; i < later; ++i)
        PrintingJobMetadata::fromRawData(payload);
    const double laterUs = double(clock.nsecsElapsed()) / 1e3 / later;
    const qint64 afterLater = residentKiB();

    std::printf("first trace: %.2f ms (%.2f ms of CPU), resident memory +%lld KiB after it, peak +%lld KiB "
                "(%lld trace lines)\n",
                firstMs, firstCpuMs, static_cast<long long>(after - before),
                static_cast<long long>(std::max<qint64>(peakAfter - std::max(before, peakBefore), 0)),
                static_cast<long long>(firstLines));
    std::printf("  of which heap +%lld KiB, mapped files +%lld KiB\n",
                static_cast<long long>(anonAfter - anonBefore),
                static_cast<long long>(fileAfter - fileBefore));
    std::printf("later traces: %.1f us each over %d, resident memory +%lld KiB after them\n", laterUs, later,
                static_cast<long long>(afterLater - after));
    return 0;
}
