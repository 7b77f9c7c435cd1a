#include "bench_hub.h"

#include <platform/package_info.h>
#include <platform/platform.h>
#include <services/locator.h>
#include <services/settings_preferences_store.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

class BenchVersion : public PackageInfo {
public:
    QCoro::Task<QString> version() override { co_return QStringLiteral("1.0.0"); }
};

QCoro::Task<void> start(Platform& platform) {
    try {
        co_await initLocator(platform);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hub: initLocator failed: %s\n", e.what());
        QCoreApplication::exit(1);
    }
}

} // namespace

int runBenchHub(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid())
        return 2;
    // Must come before the store is made: QSettings applies a new path only to objects created
    // afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    BenchVersion version;
    SettingsPreferencesStore store;
    Platform platform;
    platform.registerPackageInfo(&version);
    platform.registerPreferencesStore(&store);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        // End of input also makes the descriptor readable, and read() then returns 0.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    QCoro::Task<void> starting = start(platform);
    Q_UNUSED(starting);
    return app.exec();
}
