// A change made in a printer dialog reaches the preference store and a real client of the plain WebSocket
// server, inside the test's own network namespace.
#include <printing_test_environment.h>

#include <core/service_locator.h>
#include <core/translations.h>
#include <models/network_printer.h>
#include <models/printer_role.h>
#include <network_isolation.h>
#include <platform/platform.h>
#include <services/client_link/web_socket_service.h>
#include <services/hub.h>
#include <services/log_service.h>
#include <services/preference_service.h>
#include <services/settings_preferences_store.h>
#include <styles/app_fonts.h>
#include <widgets/dialog_stack.h>
#include <widgets/printer_item.h>
#include <widgets/printer_list_model.h>
#include <widgets/qml_module.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The view model's operations, as the printer selection screen hands them to the lists.
class ModelStandIn : public QObject {
    Q_OBJECT
public:
    // The role arrives as text from the script, "orders" in windowQml, and is parsed here. The
    // item and the printer it wraps are both dereferenced, so neither may be null.
    Q_INVOKABLE void removePrinter(PrinterItem* printer, const QString& role) {
        controller().removePrinter(*printer->printer(), PrinterRoleExtension::parse(role));
    }
    // The name comes as a QVariant so that a null from the script can be told from a text: null
    // becomes std::nullopt, a text is passed on as it is.
    Q_INVOKABLE void updatePrinterData(PrinterItem* printer, const QVariant& name, int paperSize) {
        controller().updatePrinterData(
            *printer->printer(), name.isNull() ? std::nullopt : std::optional(name.toString()), paperSize);
    }

private:
    // Looked up anew on each call, because m_model is a plain member and exists before
    // initTestCase builds the hub.
    static PrintersController& controller() { return sl<PrintService>().printersController; }
};

// The callbacks read the window's model property when they run, so it can be set after creation
// but must be set before a dialog acts. The role is fixed to "orders", the list in which the
// seeded printer is stored.
const char* const windowQml = R"(
import QtQuick
import Tesmor.App
Window {
    width: 650
    height: 650
    visible: true
    property var model
    Item { id: anchor; anchors.fill: parent }
    function openUpdate(printer) {
        UpdatePrinters.openDialog(anchor, function (p, r) { model.removePrinter(p, r); },
                                  function (p, n, s) { model.updatePrinterData(p, n, s); }, printer, "orders");
    }
}
)";

} // namespace

// Qt Test runs the slots in declaration order, and both tests share one hub, window, client and
// printer. The removal test therefore starts from what the save test left: a renamed printer that
// still has its orders role.
class TestPrinterDialogsE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void savedConfigurationReachesStoreAndClient();
    void acceptedRemovalReachesStoreAndClient();

private:
    QObject* openUpdateDialog();
    QStringList responses() const;

    // Declared ahead of the services, so the directory is deleted after they are destroyed.
    QTemporaryDir m_settingsDir;
    SettingsPreferencesStore m_store;
    std::unique_ptr<TestHub> m_services;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
    ModelStandIn m_model;
    QWebSocket m_client;
    // Frames pile up over the whole run and are not cleared between tests, so a test notes the
    // count first and looks only past it.
    QStringList m_frames;
    std::shared_ptr<LocalPrinter> m_printer;
};

void TestPrinterDialogsE2E::initTestCase() {
    REQUIRE_NETWORK_ISOLATION();
    AppFonts::registerAll();
    QVERIFY(m_settingsDir.isValid());
    // setPath affects only QSettings objects made afterwards. It has to come before the seeding
    // block, or the test would write to the user's own configuration.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    {
        // The block ends before the hub is built, because the QSettings destructor writes pending
        // changes out.
        QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        // One printer under orders and none under invoices. Its paper size 3 differs from the 1
        // that the save test picks, so that save is a real change.
        settings.setValue(QStringLiteral("orderPrinters"),
                          QStringList{QString::fromUtf8(
                              NetworkPrinter(QStringLiteral("127.0.0.2"), std::nullopt,
                                             QStringLiteral("02:00:00:00:00:02"), QStringLiteral("Cocina"), 3)
                                  .toJson()
                                  .toCompactJson())});
        settings.setValue(QStringLiteral("invoicePrinters"), QStringList{});
    }

    m_services = std::make_unique<TestHub>(
        Hub::Options{.store = m_store, .scanner = std::make_shared<IdleNetworkScanner>()});
    m_services->translations().load(QLocale(QLocale::English));
    QVERIFY(!failureOf(m_services->clientLink().initService()));
    QVERIFY(!failureOf(m_services->printing().initService()));
    m_printer = m_services->printing().printersController.getPrinter(QStringLiteral("02:00:00:00:00:02"));
    QVERIFY(m_printer);

    // Connected before the socket opens, so that no early frame is missed.
    connect(&m_client, &QWebSocket::textMessageReceived, this,
            [this](const QString& text) { m_frames.append(text); });
    bool connected = false;
    // A refused connection goes back to unconnected and is tried again after 100 ms. With 2000 ms
    // for each of 50 attempts, the loop gives up after about 105 seconds at worst.
    for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
        m_client.open(QUrl(QStringLiteral("ws://127.0.0.1:2801/")));
        const bool settled = QTest::qWaitFor(
            [this] {
                return m_client.state() == QAbstractSocket::ConnectedState ||
                       m_client.state() == QAbstractSocket::UnconnectedState;
            },
            2000);
        // Settled also covers a refused attempt, so the state is checked once more.
        connected = settled && m_client.state() == QAbstractSocket::ConnectedState;
        if (!connected) {
            m_client.abort();
            QTest::qWait(100);
        }
    }
    QVERIFY(connected);

    m_engine = std::make_unique<QQmlEngine>();
    QmlModule::prepare(*m_engine);
    QQmlComponent component(m_engine.get());
    component.setData(windowQml, QUrl());
    m_window.reset(component.create());
    QVERIFY2(m_window, qPrintable(component.errorString()));
    m_window->setProperty("model", QVariant::fromValue<QObject*>(&m_model));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(m_window.get())));
}

// The window goes before the engine that its objects belong to, and the services go last because
// the QML side reaches them through the locator.
void TestPrinterDialogsE2E::cleanupTestCase() {
    m_client.abort();
    m_window.reset();
    m_engine.reset();
    m_services.reset();
}

// Returns null when no dialog is on the stack or it has not opened within 5 seconds. QVERIFY
// expands to a bare return and cannot be used here, so callers check the result.
QObject* TestPrinterDialogsE2E::openUpdateDialog() {
    QMetaObject::invokeMethod(
        m_window.get(), "openUpdate",
        Q_ARG(QVariant,
              QVariant::fromValue<QObject*>(PrinterListModel::of(sl<PrintService>())->itemFor(m_printer))));
    QObject* dialog = DialogStack::of(m_engine.get())->top();
    const bool opened =
        dialog && QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, 5000);
    return opened ? dialog : nullptr;
}

// Matches on the start of the text, so the event name must be the first key of the frame. Other
// frames are skipped, and order and invoice responses are counted together.
QStringList TestPrinterDialogsE2E::responses() const {
    QStringList found;
    for (const QString& frame : m_frames) {
        if (frame.startsWith(QStringLiteral("{\"event\":\"orderPrintersResponse\"")) ||
            frame.startsWith(QStringLiteral("{\"event\":\"invoicePrintersResponse\"")))
            found.append(frame);
    }
    return found;
}

void TestPrinterDialogsE2E::savedConfigurationReachesStoreAndClient() {
    QObject* dialog = openUpdateDialog();
    QVERIFY(dialog);
    QObject* state = dialog->property("dialogState").value<QObject*>();
    QVERIFY(state);
    QMetaObject::invokeMethod(state, "setPendingName", Q_ARG(QString, QStringLiteral("Cocina nueva")));
    // The size is passed as the text "1", an index and not a width; the stored JSON shows it as
    // 58.
    QMetaObject::invokeMethod(state, "updatePaperSize", Q_ARG(QVariant, QStringLiteral("1")));
    const qsizetype before = responses().size();
    QMetaObject::invokeMethod(dialog, "_save");

    // Read back with no waiting: the change must be in the settings by the time _save returns.
    // Joining the list lets one substring check cover all its entries.
    const QString stored = QSettings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"))
                               .value(QStringLiteral("orderPrinters"))
                               .toStringList()
                               .join(QString());
    QVERIFY2(stored.contains(QStringLiteral("\"name\":\"Cocina nueva\"")), qPrintable(stored));
    QVERIFY2(stored.contains(QStringLiteral("\"paperSize\":58")), qPrintable(stored));
    QTRY_VERIFY_WITH_TIMEOUT(responses().size() >= before + 2, 5000);
    const QStringList sent = responses().mid(before);
    // Looks through all the new frames, so the test does not depend on which of the two responses
    // comes first.
    QVERIFY(std::any_of(sent.begin(), sent.end(), [](const QString& frame) {
        return frame.startsWith(QStringLiteral("{\"event\":\"orderPrintersResponse\"")) &&
               frame.contains(QStringLiteral("Cocina nueva"));
    }));
}

void TestPrinterDialogsE2E::acceptedRemovalReachesStoreAndClient() {
    QObject* dialog = openUpdateDialog();
    QVERIFY(dialog);
    const qsizetype before = responses().size();
    // What the confirmation's "accept" runs.
    QMetaObject::invokeMethod(dialog, "_removePrinter");
    // Orders was the printer's sole role, so taking it leaves na and empties the stored order
    // list.
    QCOMPARE(m_printer->role, PrinterRole::na);
    const QStringList stored = QSettings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"))
                                   .value(QStringLiteral("orderPrinters"))
                                   .toStringList();
    QVERIFY(stored.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(responses().size() >= before + 2, 5000);
    // The list lookup compares whole frames, so the data must be exactly an empty array.
    QVERIFY(responses().mid(before).contains(
        QStringLiteral("{\"event\":\"orderPrintersResponse\",\"data\":[]}")));
}

QTEST_MAIN(TestPrinterDialogsE2E)

#include "tst_printer_dialogs_e2e.moc"
