#pragma once

#include <platform/package_info.h>
#include <platform/platform.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/print_service/print_service.h>
#include <services/settings_preferences_store.h>
#include <test_hub.h>

#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// The client link without servers: the tests say when a client is connected.
class FakeWebSocketService : public WebSocketService {
public:
    FakeWebSocketService(PrintersController& printers, PrintingExecutor& executor,
                         const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}
    void sendPrintersToClient() override { ++printerListsSent; }
    void setConnected(bool connected) { _setConnected(connected); }
    int printerListsSent = 0;
};

// The host's package info, answering only when the test says so.
class FakePackageInfo : public QObject, public PackageInfo {
    Q_OBJECT
public:
    QCoro::Task<QString> version() override;
    void answer(const QString& version);
    void fail();
    // Answers every asker still waiting with an empty version: one left suspended when the test ends would
    // never finish, and its coroutine would be leaked.
    void releaseWaiting();
    int asked = 0;
    // Answers (versions or failures) handed back to an asker.
    int delivered = 0;

Q_SIGNALS:
    void answered();

private:
    std::optional<QString> m_version;
    bool m_failed = false;
};

// The hub's services wired through the registry as at start-up, with preferences in a temporary QSettings
// file, an idle network scanner, a client link double, the real print service (not yet initialised) and
// the English texts.
class SelectionEnvironment {
public:
    SelectionEnvironment();
    ~SelectionEnvironment();

    PrintService& printService() { return m_graph->printing(); }
    LocalConnectionService& connection() { return m_graph->connection(); }
    FakeWebSocketService& webSocket() { return *m_webSocket; }
    FakePackageInfo& packageInfo() { return m_packageInfo; }

private:
    QTemporaryDir m_settingsDir;
    SettingsPreferencesStore m_store;
    FakePackageInfo m_packageInfo;
    // The host's components as the screens see them: only the package info.
    Platform m_platform;
    FakeWebSocketService* m_webSocket = nullptr;
    std::unique_ptr<TestHub> m_graph;
};

// Runs the event loop until `done` holds, at most 10 seconds; false when it never did.
bool waitUntil(const std::function<bool()>& done);
