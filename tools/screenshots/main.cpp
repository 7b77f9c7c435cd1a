// Renders the shell's screens into PNG files, with the real renderer: run it under Xvfb, e.g.
//   xvfb-run -a tesmor_screenshots <output folder>
// It starts no server and probes no network: the event log is filled with sample events, start-up runs with
// stand-in steps, and the printer selection screen is drawn from the real print service with sample printers,
// an idle network scanner, preferences in memory and a client link without servers.
#include "printer_dialog_shots.h"
#include "recent_jobs_shots.h"
#include "shot_support.h"

#include <package_info_adapter.h>
#include <quick_window_adapter.h>

#include <core/app_error.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <main/boot_log.h>
#include <main/startup_sequence.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>
#include <platform/platform.h>
#include <platform/preferences_store.h>
#include <services/client_link/web_socket_service.h>
#include <services/hub.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/locator.h>
#include <services/log_service.h>
#include <services/memory_preferences_store.h>
#include <services/preference_service.h>
#include <services/print_service/print_service.h>
#include <styles/app_fonts.h>
#include <widgets/dialog_stack.h>
#include <widgets/qml_module.h>

#include <QApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

QCoro::Task<void> neverAnswers() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(2s);
    co_await timer;
}

// Start-up whose registry set-up outlives its time-out: the boot log ends with the critical error.
void failStartUp(QuickWindowAdapter& window) {
    StartupSequence::Steps steps;
    steps.initLocator = [] { return neverAnswers(); };
    steps.initLocatorTimeout = 300ms;
    steps.window = [&window] { return static_cast<WindowComponent*>(&window); };
    StartupSequence sequence(std::move(steps));
    QCoro::waitFor(sequence.run());
}

void recordSampleEvents() {
    // A second apart, as a running hub would record them (events of the same microsecond merge).
    qint64 clock = QDateTime::currentMSecsSinceEpoch() * 1000 - 60'000'000;
    LogService::instance().setClock([clock]() mutable { return clock += 1'000'000; });
    const char* const samples[] = {
        "WebSocket server listening on port 2801",
        "Socket.IO server listening on port 2800",
        "Print service initialised",
        "Scanning network for printers",
        "Scanning subnet 192.168.1.0/24",
        "Connected to Kitchen (192.168.1.50)",
        "Printed order job on Kitchen",
        "Client connected",
        "Connection failed for printer Bar (192.168.1.51)",
        "Retrying job on Bar, attempt 1",
        "Network scan finished",
    };
    for (int round = 0; round < 4; ++round) {
        for (const char* sample : samples)
            LogService::instance().registerEvent(QString::fromUtf8(sample));
    }
}

// The client link without its servers; the tool says when a client is connected.
class StandInWebSocketService : public WebSocketService {
public:
    StandInWebSocketService(PrintersController& printers, PrintingExecutor& executor,
                            const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}
    void sendPrintersToClient() override {}
    void setConnected(bool connected) { _setConnected(connected); }
};

// The registry as initLocator leaves it, without servers or network probes.
struct StandInServices {
    MemoryPreferencesStore store;
    PackageInfoAdapter packageInfo;
    StandInWebSocketService* webSocket = nullptr;
    Hub hub;
    PrintService& printService;

    // The package info joins the host's components in `platform`; the root's texts are in the language of
    // `shown`, the screens' texts so far (the application root's texts are read as it is built, before it
    // loads them again).
    StandInServices(Platform& platform, const Translations& shown)
        : hub({.store = store,
               .clientLink =
                   [this](PrintersController& printers, PrintingExecutor& executor,
                          const Translations& translations) {
                       auto link =
                           std::make_unique<StandInWebSocketService>(printers, executor, translations);
                       webSocket = link.get();
                       return link;
                   },
               .scanner = std::make_shared<IdleNetworkScanner>()}),
          printService(hub.printing()) {
        hub.translations().load(shown.table()->locale());
        registerServices(hub);
        platform.registerPackageInfo(&packageInfo);
    }

    // Printers as a shop would have them: two order printers, one of them offline, and an invoice printer.
    void addSamplePrinters() {
        PrintersController& controller = printService.printersController;
        auto kitchen = std::make_shared<NetworkPrinter>(QStringLiteral("192.168.1.50"), std::nullopt,
                                                        QStringLiteral("00:11:62:0a:1b:50"),
                                                        QStringLiteral("Kitchen"), 2);
        kitchen->isConnected = true;
        auto bar =
            std::make_shared<NetworkPrinter>(QStringLiteral("192.168.1.51"), std::nullopt,
                                             QStringLiteral("00:11:62:0a:1b:51"), QStringLiteral("Bar"), 1);
        auto counter = std::make_shared<NetworkPrinter>(QStringLiteral("192.168.1.60"), std::nullopt,
                                                        QStringLiteral("00:11:62:0a:1b:60"),
                                                        QStringLiteral("Front counter"), 2);
        counter->isConnected = true;
        for (const auto& printer : {kitchen, bar, counter})
            controller.addPrinter(printer);
        controller.assignPrinter(*kitchen, PrinterRole::orders);
        controller.assignPrinter(*bar, PrinterRole::orders);
        controller.assignPrinter(*counter, PrinterRole::invoices);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QDir folder(arguments.value(1, QStringLiteral("screenshots-out")));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    QuickWindowAdapter window;
    // The screens reach the window through the registry, as in the hub.
    Platform platform;
    platform.registerWindow(&window);
    ServiceLocator::instance().registerSingleton<Platform>(platform);
    // The texts of the screens shown before the services exist; the root's own take over with them.
    Translations texts;
    ServiceLocator::instance().registerSingleton<Translations>(texts);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AppFonts::registerAll();
    QmlModule::prepare(*window.engine());
    window.setTitle(QStringLiteral("Tesmor Printers"));
    window.show();

    bool ok = true;
    window.setContent(QmlModule::url(QStringLiteral("BootLogScreen.qml")));
    failStartUp(window);
    settle(500ms);
    ok &= save(window, folder, QStringLiteral("boot-log-failure.png"));

    window.setContent(QmlModule::url(QStringLiteral("ScreenCaptureWrapper.qml")));
    settle(800ms);
    ok &= save(window, folder, QStringLiteral("loading-screen.png"));

    recordSampleEvents();
    QQuickItem* root = window.view().rootObject();
    DialogStack* dialogs = DialogStack::of(window.engine());
    dialogs->open(root, QmlModule::url(QStringLiteral("LogDialogPanel.qml")));
    settle(1s);
    ok &= save(window, folder, QStringLiteral("log-dialog.png"));
    dialogs->closeTop();
    settle(300ms);

    dialogs->open(root, QmlModule::url(QStringLiteral("AreYouSureDialogPanel.qml")),
                  {{QStringLiteral("title"), QStringLiteral("Remove printer")},
                   {QStringLiteral("message"),
                    QStringLiteral("Do you want to remove Kitchen from the order printers?")}});
    settle(800ms);
    ok &= save(window, folder, QStringLiteral("are-you-sure-dialog.png"));
    dialogs->closeTop();
    settle(300ms);

    // The application root again, now with the services: the loading screen gives way to the selection.
    StandInServices services(platform, texts);
    window.setContent(QmlModule::url(QStringLiteral("ScreenCaptureWrapper.qml")));
    settle(1s);
    ok &= PrinterDialogShots::addPrintersEmpty(window, folder);
    services.addSamplePrinters();
    settle(1500ms);
    ok &= save(window, folder, QStringLiteral("printer-selection-not-connected.png"));

    services.webSocket->setConnected(true);
    settle(800ms);
    ok &= save(window, folder, QStringLiteral("printer-selection-connected.png"));
    ok &= save(window, folder, QStringLiteral("main-screen.png"));

    services.printService.printersController.enableDevMode();
    settle(1500ms);
    ok &= save(window, folder, QStringLiteral("printer-selection-dev-mode.png"));

    ok &= PrinterDialogShots::dialogs(window, services.printService, folder);
    ok &= PrinterDialogShots::addPrintersUsb(window, services.printService, folder);
    ok &= PrinterDialogShots::lists(window, folder);
    ok &= RecentJobsShots::dialog(window, folder);

    // The screen's view model holds the services: it goes first.
    window.view().setSource(QUrl());
    settle(100ms);
    return ok ? 0 : 1;
}
