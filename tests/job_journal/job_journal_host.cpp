// The printing side with the job journal in a given folder and a printer that never finishes a send.
//   job_journal_host <folder> queue   three order jobs: one being sent, two queued; prints "queued" once
//                                     they are in the journal, then waits to be killed (a minute at most)
//   job_journal_host <folder> start   opens the journal as the hub does at start; prints "sent <n>" with
//                                     the number of sends the printer saw, then ends
//   job_journal_host <folder> exit    three order jobs printed; the journal never tries again by itself and
//                                     writes what waits when SIGTERM ends the event loop, as in the hub;
//                                     prints "queued" once the jobs are done
#include <printing_test_environment.h>

#include <models/network_printer.h>
#include <services/job_journal/job_journal.h>
#include <unix_signal_watcher.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    QTimer::singleShot(std::chrono::minutes(1), &app, [] { QCoreApplication::exit(3); });

    const bool exitMode = args[2] == QLatin1String("exit");
    JobJournal journal(args[1]);
    UnixSignalWatcher signalWatcher;
    if (exitMode) {
        journal.setRetrySchedulerForTesting([](std::chrono::milliseconds) {});
        QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &app,
                         &QCoreApplication::quit);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &journal, &JobJournal::flushBeforeExit);
    }
    if (!journal.open())
        return 4;
    PrintingTestEnvironment env(true, nullptr, &journal);
    env.add(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.7"), std::nullopt,
                                             QStringLiteral("aa:07"), QStringLiteral("Cocina")),
            PrinterRole::orders);
    if (!exitMode)
        env.connector().sendDelay = std::chrono::hours(1);

    if (exitMode) {
        for (int i = 0; i < 3; ++i) {
            if (!finish(
                    env.executor().execute(PrintingJobType::order,
                                           QJsonArray{QStringLiteral("27,64,%1").arg(48 + i),
                                                      QStringLiteral("aa:07"), QJsonValue::Null, false,
                                                      QStringLiteral("ticket-%1").arg(i), QJsonValue::Null})))
                return 5;
        }
        journal.flush();
        say("queued");
        return app.exec();
    }
    std::vector<QCoro::Task<void>> jobs;
    if (args[2] == QLatin1String("queue")) {
        for (int i = 0; i < 3; ++i)
            jobs.push_back(env.executor().execute(
                PrintingJobType::order,
                QJsonArray{QStringLiteral("27,64,%1").arg(48 + i), QStringLiteral("aa:07"), QJsonValue::Null,
                           false, QStringLiteral("ticket-%1").arg(i), QJsonValue::Null}));
        journal.flush();
        say("queued");
        return app.exec();
    }
    // Whatever the start would do by itself has happened once the posted events have run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    say("sent " + QByteArray::number(env.connector().sent.size()));
    return 0;
}
