// The printer selection view model against the real print service, printers controller and local
// connection service, wired through the registry.
#include "selection_environment.h"

#include <models/network_printer.h>
#include <screens/printer_selection_model.h>
#include <widgets/printer_item.h>
#include <widgets/printer_list_model.h>
#include <widgets/printer_role_filter.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// Display names in row order, so comparing two results checks the order of the rows as well as
// their content.
QStringList names(const PrinterRoleFilter* printers) {
    QStringList result;
    for (int row = 0; row < printers->count(); ++row)
        result.append(printers->get(row)->displayName());
    return result;
}

// An empty list gives true as well, so a caller has to check separately that there are rows.
bool allMocks(const PrinterRoleFilter* printers) {
    for (int row = 0; row < printers->count(); ++row) {
        if (!printers->get(row)->isMock())
            return false;
    }
    return true;
}

// The model's change signals, counted.
struct ModelSignals {
    // A spy counts from its construction on, so the moment this struct is built decides which
    // emissions a test sees.
    explicit ModelSignals(const PrinterSelectionModel& model)
        : initialized(&model, &PrinterSelectionModel::isInitializedChanged),
          devMode(&model, &PrinterSelectionModel::isDevModeChanged),
          version(&model, &PrinterSelectionModel::appVersionChanged),
          connected(&model, &PrinterSelectionModel::webSocketConnectedChanged),
          discovering(&model, &PrinterSelectionModel::discoveringChanged) {}

    // Zero means that none of the five signals was emitted since the spies were attached.
    qsizetype total() const {
        return initialized.size() + devMode.size() + version.size() + connected.size() + discovering.size();
    }

    QSignalSpy initialized;
    QSignalSpy devMode;
    QSignalSpy version;
    QSignalSpy connected;
    QSignalSpy discovering;
};

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so no row sees
// services, printers or developer mode left by another. The models are locals of the tests and are
// gone before cleanup() takes the services down.
class TestPrinterSelectionModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void initializeStartsThePrintServiceAndRelaysItsChanges();
    void sevenTapsTurnDevModeOn();
    void versionAppearsOnlyOnceAnswered_data();
    void versionAppearsOnlyOnceAnswered();
    void connectionFollowsTheClientLink();
    void disposeStopsRelaying();
    void aModelGoneWhileConnectedIsNotReached();
    void operationsReachTheControllerAndNotify_data();
    void operationsReachTheControllerAndNotify();
    void listsFollowTheRegistry();

private:
    // A model started like MainScreen starts it, its change signals counted in m_told.
    std::unique_ptr<PrinterSelectionModel> startedModel();
    std::shared_ptr<NetworkPrinter> knownPrinter();

    std::unique_ptr<SelectionEnvironment> m_env;
    std::unique_ptr<ModelSignals> m_told;
};

void TestPrinterSelectionModel::init() {
    m_env = std::make_unique<SelectionEnvironment>();
}

void TestPrinterSelectionModel::cleanup() {
    // The spies go before the environment, the reverse of the order in which they were made.
    m_told.reset();
    m_env.reset();
}

std::unique_ptr<PrinterSelectionModel> TestPrinterSelectionModel::startedModel() {
    auto model = std::make_unique<PrinterSelectionModel>();
    // The spies are attached before initialize() so that signals emitted while it runs are counted
    // too.
    m_told = std::make_unique<ModelSignals>(*model);
    model->initialize();
    // Start-up may still be going on here: a test that depends on its end waits for
    // isInitialized() and for discovering() to turn false.
    return model;
}

// Puts a connected printer straight into the controller, past discovery. It shows in neither role
// list until a test assigns it, and the shared pointer lets the test read the fields the
// controller changes.
std::shared_ptr<NetworkPrinter> TestPrinterSelectionModel::knownPrinter() {
    auto printer =
        std::make_shared<NetworkPrinter>(QStringLiteral("127.0.0.9"), std::nullopt,
                                         QStringLiteral("aa:bb:cc:00:00:09"), QStringLiteral("Kitchen"));
    printer->isConnected = true;
    m_env->printService().printersController.addPrinter(printer);
    return printer;
}

void TestPrinterSelectionModel::initializeStartsThePrintServiceAndRelaysItsChanges() {
    PrinterSelectionModel model;
    // Addresses are compared, because the model must refer to the very services the registry holds
    // and not to others of the same type.
    QCOMPARE(&model.printService, &m_env->printService());
    QCOMPARE(&model.localConnectionService, &m_env->connection());
    QCOMPARE(static_cast<WebSocketService*>(&model.webSocketService), &m_env->webSocket());
    ModelSignals told(model);

    // Nothing is relayed before initialize.
    Q_EMIT m_env->printService().isInitializedChanged();
    // Both signals are emitted by hand, without any change of state, so a count above zero could
    // only come from a connection made too early.
    Q_EMIT m_env->connection().discoveringChanged();
    QCOMPARE(told.total(), 0);

    model.initialize();
    // The end of initService (and the discovery run it starts) reach the model's signals.
    QVERIFY(waitUntil([&] { return model.isInitialized(); }));
    // The signal emitted by hand above came before initialize() and is not in this count.
    QCOMPARE(told.initialized.size(), 1);
    // The discovery run begun at start-up must be over before the count below is taken, or its end
    // could pass for a signal of the run the test starts itself.
    QVERIFY(waitUntil([&] { return m_env->webSocket().printerListsSent > 0 && !model.discovering(); }));

    // A discovery run's start and end are relayed.
    const qsizetype before = told.discovering.size();
    m_env->connection().discover();
    // One signal for the start and one for the end: with 2 counted before, at least 4 are needed
    // now. More are accepted.
    QVERIFY(waitUntil([&] { return told.discovering.size() >= before + 2; }));
}

void TestPrinterSelectionModel::sevenTapsTurnDevModeOn() {
    auto model = startedModel();
    QVERIFY(waitUntil([&] { return model->isInitialized(); }));
    // With discovery finished and the order list empty, whatever appears in the lists later comes
    // from the taps.
    QVERIFY(waitUntil([&] { return !model->discovering(); }));
    QVERIFY((model->orderPrinters()->count() == 0));

    // Six taps are one short of the threshold: no signal, no mode change and no printers yet.
    for (int tap = 1; tap <= 6; ++tap)
        model->onImageTapped();
    QCOMPARE(m_told->devMode.size(), 0);
    QVERIFY(!model->isDevMode());
    QVERIFY((model->orderPrinters()->count() == 0));
    QVERIFY((model->invoicePrinters()->count() == 0));

    model->onImageTapped();
    // The seventh tap switches the mode with a single signal and sets the tap counter back to 0.
    QCOMPARE(m_told->devMode.size(), 1);
    QVERIFY(model->isDevMode());
    QCOMPARE(model->tapCount(), 0);
    const QStringList orders = names(model->orderPrinters());
    const QStringList invoices = names(model->invoicePrinters());
    // Checked before allMocks, which would also accept an empty list.
    QVERIFY(!orders.isEmpty());
    QVERIFY(!invoices.isEmpty());
    QVERIFY(allMocks(model->orderPrinters()));
    QVERIFY(allMocks(model->invoicePrinters()));

    // Seven more taps: developer mode is on already, nothing changes.
    for (int tap = 1; tap <= 7; ++tap)
        model->onImageTapped();
    // The signal count stays at 1 after 14 taps in all, and the counter is back at 0. The
    // unchanged names show that the mock printers were not added a second time.
    QCOMPARE(m_told->devMode.size(), 1);
    QCOMPARE(model->tapCount(), 0);
    QVERIFY(model->isDevMode());
    QCOMPARE(names(model->orderPrinters()), orders);
    QCOMPARE(names(model->invoicePrinters()), invoices);
}

void TestPrinterSelectionModel::versionAppearsOnlyOnceAnswered_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("expected");
    QTest::newRow("answered") << false << QStringLiteral("2.3.4");
    // A failed query leaves the version as it was at the start, an empty string.
    QTest::newRow("query fails") << true << QString();
}

void TestPrinterSelectionModel::versionAppearsOnlyOnceAnswered() {
    QFETCH(bool, fails);
    QFETCH(QString, expected);
    auto model = startedModel();
    // Checked before any wait: initialize() itself puts the question, and puts it once.
    QCOMPARE(m_env->packageInfo().asked, 1);
    QVERIFY(waitUntil([&] { return model->isInitialized() && !model->discovering(); }));
    // Initialisation and discovery end while the version is still unanswered, so a slow host does
    // not hold up the screen.
    QCOMPARE(model->appVersion(), QString());

    // The baseline leaves out anything emitted during start-up.
    const qsizetype before = m_told->version.size();
    if (fails)
        m_env->packageInfo().fail();
    else
        m_env->packageInfo().answer(QStringLiteral("2.3.4"));
    // The asker goes on at once when its answer is handed over.
    QTRY_COMPARE(m_env->packageInfo().delivered, 1);
    QCOMPARE(model->appVersion(), expected);
    // An answer adds exactly one signal; a failure adds none, since the version did not change.
    QCOMPARE(m_told->version.size(), before + (fails ? 0 : 1));
}

void TestPrinterSelectionModel::connectionFollowsTheClientLink() {
    auto model = startedModel();
    QVERIFY(!model->webSocketConnected());
    const qsizetype before = m_told->connected.size();
    m_env->webSocket().setConnected(true);
    // Read without a wait: the change reaches the model within the setConnected call.
    QVERIFY(model->webSocketConnected());
    // Each direction gives one signal: before + 1 on connecting, before + 2 after disconnecting.
    QCOMPARE(m_told->connected.size(), before + 1);
    m_env->webSocket().setConnected(false);
    QVERIFY(!model->webSocketConnected());
    QCOMPARE(m_told->connected.size(), before + 2);
}

void TestPrinterSelectionModel::disposeStopsRelaying() {
    auto model = startedModel();
    QVERIFY(waitUntil([&] { return model->isInitialized() && !model->discovering(); }));
    m_env->webSocket().setConnected(true);
    // Shows that relaying worked up to this point, so the silence after dispose() is due to
    // dispose() and not to a connection that was never made.
    QCOMPARE(m_told->connected.size(), 1);

    model->dispose();
    // Neither the services nor a late version answer reach the model, and nothing breaks.
    m_told = std::make_unique<ModelSignals>(*model);
    // From here each service the model listened to changes once, and the version query that
    // initialize() left open is answered last.
    m_env->webSocket().setConnected(false);
    Q_EMIT m_env->printService().isInitializedChanged();
    Q_EMIT m_env->connection().discoveringChanged();
    m_env->printService().printersController.enableDevMode();
    m_env->packageInfo().answer(QStringLiteral("9.9.9"));
    // The wait matters: only once the answer has been handed to the asker does an empty version
    // show that it was dropped, and not merely still on its way.
    QTRY_COMPARE(m_env->packageInfo().delivered, 1);
    QCOMPARE(model->appVersion(), QString());
    QCOMPARE(m_told->total(), 0);
    // The spies are removed and the model destroyed while the services live on; the last change
    // then checks that a disposed model can also go away without leaving a connection behind.
    m_told.reset();
    model.reset();
    m_env->webSocket().setConnected(true);
}

void TestPrinterSelectionModel::aModelGoneWhileConnectedIsNotReached() {
    auto model = startedModel();
    QVERIFY(waitUntil([&] { return model->isInitialized() && !model->discovering(); }));
    // The spies go first because they watch the model that is destroyed next.
    m_told.reset();
    // Destroyed without dispose: the services' later changes and a late version answer find nobody.
    model.reset();
    m_env->webSocket().setConnected(true);
    m_env->printService().printersController.enableDevMode();
    m_env->connection().discover();
    // The service is asked directly, as there is no model left to relay the end of the run.
    QVERIFY(waitUntil([&] { return !m_env->connection().discovering(); }));
    m_env->packageInfo().answer(QStringLiteral("9.9.9"));
    // The coroutine that asked for the version resumes here after its model is gone. The test has
    // no value to compare afterwards; it passes by getting through these steps.
    QTRY_COMPARE(m_env->packageInfo().delivered, 1);
}

void TestPrinterSelectionModel::operationsReachTheControllerAndNotify_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("assign invoices") << "assign invoices";
    QTest::newRow("assign orders") << "assign orders";
    QTest::newRow("remove orders") << "remove orders";
    QTest::newRow("update with a name") << "update name";
    QTest::newRow("update without a name") << "update none";
}

void TestPrinterSelectionModel::operationsReachTheControllerAndNotify() {
    QFETCH(QString, operation);
    auto model = startedModel();
    QVERIFY(waitUntil([&] { return model->isInitialized() && !model->discovering(); }));
    // Added only after discovery has ended, so the printer stays the last row of the list, which
    // the row check below relies on.
    auto printer = knownPrinter();
    PrinterListModel* list = PrinterListModel::of(m_env->printService());
    PrinterItem* item = list->itemFor(printer);
    QVERIFY(item);
    // Both update rows must signal a name change, the assign and remove rows a role change; the
    // prefix of the operation picks the signal to watch.
    QSignalSpy itemChanged(item, operation.startsWith(QLatin1String("update")) ? &PrinterItem::nameChanged
                                                                               : &PrinterItem::roleChanged);
    QSignalSpy rowChanged(list, &QAbstractItemModel::dataChanged);
    // Start-up has sent printer lists already, so only a rise above this count belongs to the
    // operation.
    const int sentBefore = m_env->webSocket().printerListsSent;

    if (operation == QLatin1String("assign invoices")) {
        model->assignPrinter(item, QStringLiteral("invoices"));
        QCOMPARE(names(model->invoicePrinters()), QStringList{QStringLiteral("Kitchen")});
        QVERIFY((model->orderPrinters()->count() == 0));
    } else if (operation == QLatin1String("assign orders")) {
        model->assignPrinter(item, QStringLiteral("orders"));
        QCOMPARE(names(model->orderPrinters()), QStringList{QStringLiteral("Kitchen")});
        QVERIFY((model->invoicePrinters()->count() == 0));
    } else if (operation == QLatin1String("remove orders")) {
        // The printer gets both roles first, so that removing one can be seen to leave the other
        // in place.
        model->assignPrinter(item, QStringLiteral("orders"));
        model->assignPrinter(item, QStringLiteral("invoices"));
        // Drops the changes caused by the assignments: the row check at the end must be met by the
        // removal alone.
        rowChanged.clear();
        model->removePrinter(item, QStringLiteral("orders"));
        QVERIFY((model->orderPrinters()->count() == 0));
        QCOMPARE(names(model->invoicePrinters()), QStringList{QStringLiteral("Kitchen")});
    } else if (operation == QLatin1String("update name")) {
        // The printer needs the orders role here, because the check below reads the stored order
        // list.
        model->assignPrinter(item, QStringLiteral("orders"));
        rowChanged.clear();
        model->updatePrinterData(item, QStringLiteral("Bar"), 1);
        QCOMPARE(printer->name, std::optional<QString>(QStringLiteral("Bar")));
        QCOMPARE(printer->paperSize, 1);
        // Both stored lists were written to the settings file.
        QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        // The stored entries are joined so that the name is found whichever entry holds it; the
        // quotes keep a longer name that merely contains Bar from matching.
        QVERIFY(settings.value(QStringLiteral("orderPrinters"))
                    .toStringList()
                    .join(QString())
                    .contains(QStringLiteral("\"Bar\"")));
    } else {
        model->assignPrinter(item, QStringLiteral("orders"));
        rowChanged.clear();
        // QML's null arrives as a QVariant holding nullptr and undefined as an invalid QVariant,
        // and both must be taken as no name. The sizes differ, 3 and then 2, so each call shows
        // its own effect.
        model->updatePrinterData(item, QVariant::fromValue(nullptr), 3);
        QCOMPARE(printer->paperSize, 3);
        model->updatePrinterData(item, QVariant(), 2);
        QCOMPARE(printer->paperSize, 2);
        QVERIFY(names(model->orderPrinters()) == QStringList{printer->displayName()});
    }
    QVERIFY(rowChanged.size() >= 1);
    // The first argument of dataChanged is the top left index. The printer was added last, so in a
    // list of one row this must be row 0.
    QCOMPARE(rowChanged.last().at(0).toModelIndex().row(), int(list->rowCount()) - 1);
    QVERIFY(!itemChanged.isEmpty());
    // Every operation must also send the client a new printer list.
    QVERIFY(m_env->webSocket().printerListsSent > sentBefore);

    // A missing printer is ignored.
    const qsizetype changed = rowChanged.size();
    const int sent = m_env->webSocket().printerListsSent;
    model->assignPrinter(nullptr, QStringLiteral("orders"));
    model->removePrinter(nullptr, QStringLiteral("orders"));
    model->updatePrinterData(nullptr, QStringLiteral("x"), 1);
    // Calls with a null item change no row and send nothing to the client.
    QCOMPARE(rowChanged.size(), changed);
    QCOMPARE(m_env->webSocket().printerListsSent, sent);
}

void TestPrinterSelectionModel::listsFollowTheRegistry() {
    auto model = startedModel();
    QVERIFY(waitUntil([&] { return model->isInitialized() && !model->discovering(); }));
    auto printer = knownPrinter();
    PrinterItem* item = PrinterListModel::of(m_env->printService())->itemFor(printer);
    QCOMPARE(model->orderPrinters()->count(), 0);
    model->assignPrinter(item, QStringLiteral("orders"));
    QCOMPARE(model->orderPrinters()->count(), 1);
    // The same item stands for the same printer in every list.
    QCOMPARE(model->orderPrinters()->get(0), item);
    // A printer can hold both roles at once, so this leaves its place in the order list alone.
    model->assignPrinter(item, QStringLiteral("invoices"));
    QCOMPARE(model->invoicePrinters()->get(0), item);
    model->removePrinter(item, QStringLiteral("orders"));
    QCOMPARE(model->orderPrinters()->count(), 0);
    // A role given elsewhere (the client, another screen) shows as well.
    m_env->printService().printersController.assignPrinter(*printer, PrinterRole::orders);
    // Assigned on the controller and not through the model, yet the model's list has already
    // followed, without a wait.
    QCOMPARE(model->orderPrinters()->count(), 1);
    QCOMPARE(model->orderPrinters()->get(0), item);
}

// Runs on a QCoreApplication, which supplies the event loop the waits need without a display.
QTEST_GUILESS_MAIN(TestPrinterSelectionModel)
#include "tst_printer_selection_model.moc"
