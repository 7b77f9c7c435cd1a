// Hosts the real client link for the conformance scripts in tests/node and the port tests: the registry
// filled by initLocator (port reclamation included), preferences in a temporary folder with two stored
// printers, an initialised print service whose discovery finds nothing, English texts.
//
// Standard output carries the event log's console lines and, for the driver:
//   "orders <json>" and "invoices <json>"  the printer lists that the responses must carry
//   "isClientConnected true|false"          each time the service tells its listeners
//   "ready"                                 both servers have had their chance to start
// Commands on standard input, one a line: "sendPrinters" (the broadcast after a change), "quit". The host
// ends when its input closes, and after two minutes in any case.
#include <core/service_locator.h>
#include <core/translations.h>
#include <models/network_printer.h>
#include <platform/package_info.h>
#include <platform/platform.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/locator.h>
#include <services/print_service/print_service.h>
#include <services/settings_preferences_store.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class FixedVersion : public PackageInfo {
public:
    QCoro::Task<QString> version() override { co_return QStringLiteral("2.4.1"); }
};

void say(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString storedPrinter(const QString& address, const QString& mac, const QString& name, int paperSize) {
    NetworkPrinter printer(address, std::nullopt, mac, name, paperSize);
    return QString::fromUtf8(printer.toJson().toCompactJson());
}

QCoro::Task<void> start(Platform& platform, std::chrono::milliseconds retryDelay) {
    try {
        co_await initLocator(platform, std::make_shared<IdleNetworkScanner>());
        sl<Translations>().load(QLocale(QLocale::English));
        LocalConnectionService& connection = sl<LocalConnectionService>();
        connection.setDiscoveryIntervalForTesting(std::chrono::hours(1));
        PrintService& printService = sl<PrintService>();
        printService.printingExecutor.setRetryDelayForTesting(retryDelay);
        co_await printService.initService();

        WebSocketService& service = sl<WebSocketService>();
        QObject::connect(&service, &WebSocketService::isClientConnectedChanged, &service, [&service] {
            say(QStringLiteral("isClientConnected ") +
                QLatin1String(service.isClientConnected() ? "true" : "false"));
        });
        say(QStringLiteral("orders ") +
            QString::fromUtf8(LocalPrinter::encode(printService.printersController.orderPrinters())));
        say(QStringLiteral("invoices ") +
            QString::fromUtf8(LocalPrinter::encode(printService.printersController.invoicePrinters())));
        // The servers report their listen outcome on a later turn of the event loop, a taken port after
        // retrying for a while.
        for (int turn = 0; turn < 500 && service.isStarting(); ++turn)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        say(QStringLiteral("ready"));
    } catch (const std::exception& e) {
        say(QStringLiteral("FATAL ") + QString::fromUtf8(e.what()));
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype delayArg = args.indexOf(QStringLiteral("--retry-delay-ms"));
    const auto retryDelay = std::chrono::milliseconds(delayArg > 0 ? args.value(delayArg + 1).toInt() : 50);

    QTemporaryDir settingsDir;
    if (!settingsDir.isValid())
        return 2;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    qputenv("XDG_DATA_HOME", settingsDir.path().toUtf8()); // the job journal
    {
        // Nothing listens on these addresses' port 9100: every job fails on all its attempts.
        QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        const QString cocina = storedPrinter(QStringLiteral("127.0.0.1"), QStringLiteral("00:1b:a9:0c:0d:01"),
                                             QStringLiteral("Cocina ñandú 😀"), 1);
        const QString barra = storedPrinter(QStringLiteral("127.0.0.2"), QStringLiteral("00:1b:a9:0c:0d:02"),
                                            QStringLiteral("Barra \"2\""), 2);
        settings.setValue(QStringLiteral("orderPrinters"), QStringList{cocina, barra});
        settings.setValue(QStringLiteral("invoicePrinters"), QStringList{barra});
    }

    FixedVersion version;
    SettingsPreferencesStore store;
    Platform platform;
    platform.registerPackageInfo(&version);
    platform.registerPreferencesStore(&store);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        const QString commands = QString::fromUtf8(buffer, count);
        for (const QString& command : commands.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (command.trimmed() == QLatin1String("quit"))
                QCoreApplication::quit();
            else if (command.trimmed() == QLatin1String("sendPrinters"))
                sl<WebSocketService>().sendPrintersToClient();
        }
    });
    QTimer::singleShot(std::chrono::minutes(2), &app, [] { QCoreApplication::exit(3); });

    QCoro::Task<void> starting = start(platform, retryDelay);
    Q_UNUSED(starting);
    return app.exec();
}
