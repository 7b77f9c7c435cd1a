#include "package_info_adapter.h"
#include "unix_signal_watcher.h"

#include <main/startup_sequence.h>
#include <platform/platform.h>
#include <platform/settings_preferences_store.h>

#include <QApplication>

#include <sys/prctl.h>

namespace {

void registerPlatformComponents() {
    static PackageInfoAdapter packageInfo;
    static SettingsPreferencesStore preferences;
    Platform::instance().registerPackageInfo(&packageInfo);
    Platform::instance().registerPreferencesStore(&preferences);
}

} // namespace

int main(int argc, char* argv[]) {
    // lsof shows the first word of the process name: a stale hub is recognised as "Tesmor".
    ::prctl(PR_SET_NAME, "Tesmor Printers", 0, 0, 0);

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tesmor"));
    QApplication::setApplicationName(QStringLiteral("Tesmor Printers"));
    QApplication::setApplicationVersion(QStringLiteral(TESMOR_VERSION));

    UnixSignalWatcher signals;
    QObject::connect(&signals, &UnixSignalWatcher::terminationRequested, &application, &QApplication::quit);

    registerPlatformComponents();
    appMain();
    return QApplication::exec();
}
