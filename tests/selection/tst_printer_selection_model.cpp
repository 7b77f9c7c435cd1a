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

QStringList names(const PrinterRoleFilter* printers) {
    QStringList result;
    for (int row = 0; row < printers->count(); ++row)
        result.append(printers->get(row)->displayName());
    return result;
}

bool allMocks(const PrinterRoleFilter* printers) {
    for (int row = 0; row < printers->count(); ++row) {
        if (!printers->get(row)->isMock())
            return false;
    }
    return true;
}

} // namespace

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
    void operationsReachTheControllerAndNotify_data();
    void operationsReachTheControllerAndNotify();
    void listsFollowTheRegistry();

private:
    // A model started like MainScreen starts it, its notifications counted in m_notified.
    std::unique_ptr<PrinterSelectionModel> startedModel();
    std::shared_ptr<NetworkPrinter> knownPrinter();

    std::unique_ptr<SelectionEnvironment> m_env;
    int m_notified = 0;
};

void TestPrinterSelectionModel::init() {
    m_env = std::make_unique<SelectionEnvironment>();
    m_notified = 0;
}

void TestPrinterSelectionModel::cleanup() {
    m_env.reset();
}

std::unique_ptr<PrinterSelectionModel> TestPrinterSelectionModel::startedModel() {
    auto model = std::make_unique<PrinterSelectionModel>();
    model->addListener([this] { ++m_notified; });
    model->initialize();
    return model;
}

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
    QCOMPARE(&model.printService, &m_env->printService());
    QCOMPARE(&model.localConnectionService, &m_env->connection());
    QCOMPARE(static_cast<WebSocketService*>(&model.webSocketService), &m_env->webSocket());
    QVERIFY(!m_env->printService().hasListeners());

    model.addListener([this] { ++m_notified; });
    model.initialize();
    // The end of initService (and the discovery run it starts) reach the model's listeners.
    QVERIFY(waitUntil([&] { return model.isInitialized(); }));
    QVERIFY(m_notified > 0);
    QVERIFY(waitUntil([&] { return m_env->webSocket().printerListsSent > 0 && !model.discovering(); }));

    // A discovery run's start and end are relayed.
    const int before = m_notified;
    m_env->connection().discover();
    QVERIFY(waitUntil([&] { return m_notified >= before + 2; }));
}

void TestPrinterSelectionModel::sevenTapsTurnDevModeOn() {
    auto model = startedModel();
    QVERIFY(waitUntil([&] { return model->isInitialized(); }));
    QVERIFY(waitUntil([&] { return !model->discovering(); }));
    m_notified = 0;
    QVERIFY((model->orderPrinters()->count() == 0));

    for (int tap = 1; tap <= 6; ++tap)
        model->onImageTapped();
    QCOMPARE(m_notified, 0);
    QVERIFY(!model->isDevMode());
    QVERIFY((model->orderPrinters()->count() == 0));
    QVERIFY((model->invoicePrinters()->count() == 0));

    model->onImageTapped();
    QCOMPARE(m_notified, 1);
    QVERIFY(model->isDevMode());
    QCOMPARE(model->tapCount(), 0);
    const QStringList orders = names(model->orderPrinters());
    const QStringList invoices = names(model->invoicePrinters());
    QVERIFY(!orders.isEmpty());
    QVERIFY(!invoices.isEmpty());
    QVERIFY(allMocks(model->orderPrinters()));
    QVERIFY(allMocks(model->invoicePrinters()));

    // Seven more taps: the page is rebuilt, nothing else changes.
    for (int tap = 1; tap <= 6; ++tap)
        model->onImageTapped();
    QCOMPARE(m_notified, 1);
    model->onImageTapped();
    QCOMPARE(m_notified, 2);
    QVERIFY(model->isDevMode());
    QCOMPARE(names(model->orderPrinters()), orders);
    QCOMPARE(names(model->invoicePrinters()), invoices);
}

void TestPrinterSelectionModel::versionAppearsOnlyOnceAnswered_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("expected");
    QTest::newRow("answered") << false << QStringLiteral("2.3.4");
    QTest::newRow("query fails") << true << QString();
}

void TestPrinterSelectionModel::versionAppearsOnlyOnceAnswered() {
    QFETCH(bool, fails);
    QFETCH(QString, expected);
    auto model = startedModel();
    QCOMPARE(m_env->packageInfo().asked, 1);
    QVERIFY(waitUntil([&] { return model->isInitialized() && !model->discovering(); }));
    QCOMPARE(model->appVersion(), QString());

    const int before = m_notified;
    if (fails)
        m_env->packageInfo().fail();
    else
        m_env->packageInfo().answer(QStringLiteral("2.3.4"));
    // The asker goes on at once when its answer is handed over.
    QTRY_COMPARE(m_env->packageInfo().delivered, 1);
    QCOMPARE(model->appVersion(), expected);
    QCOMPARE(m_notified, before + (fails ? 0 : 1));
}

void TestPrinterSelectionModel::connectionFollowsTheClientLink() {
    auto model = startedModel();
    QVERIFY(!model->webSocketConnected());
    const int before = m_notified;
    m_env->webSocket().setConnected(true);
    QVERIFY(model->webSocketConnected());
    QCOMPARE(m_notified, before + 1);
    m_env->webSocket().setConnected(false);
    QVERIFY(!model->webSocketConnected());
    QCOMPARE(m_notified, before + 2);
}

void TestPrinterSelectionModel::disposeStopsRelaying() {
    auto model = startedModel();
    QVERIFY(waitUntil([&] { return model->isInitialized() && !model->discovering(); }));
    QVERIFY(m_env->printService().hasListeners());
    QVERIFY(m_env->webSocket().hasListeners());
    QVERIFY(m_env->connection().hasListeners());

    model->dispose();
    QVERIFY(!m_env->printService().hasListeners());
    QVERIFY(!m_env->webSocket().hasListeners());
    QVERIFY(!m_env->connection().hasListeners());
    QVERIFY(!model->hasListeners());

    // Neither the services nor a late version answer reach anybody, and nothing breaks.
    m_notified = 0;
    m_env->webSocket().setConnected(true);
    m_env->packageInfo().answer(QStringLiteral("9.9.9"));
    QTRY_COMPARE(m_env->packageInfo().delivered, 1);
    model.reset();
    m_env->webSocket().setConnected(false);
    QCOMPARE(m_notified, 0);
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
    auto printer = knownPrinter();
    PrinterItem* item = PrinterListModel::of(m_env->printService())->itemFor(printer);
    QSignalSpy itemChanged(item, operation.startsWith(QLatin1String("update")) ? &PrinterItem::nameChanged
                                                                               : &PrinterItem::roleChanged);
    const int sentBefore = m_env->webSocket().printerListsSent;
    m_notified = 0;

    if (operation == QLatin1String("assign invoices")) {
        model->assignPrinter(item, QStringLiteral("invoices"));
        QCOMPARE(names(model->invoicePrinters()), QStringList{QStringLiteral("Kitchen")});
        QVERIFY((model->orderPrinters()->count() == 0));
    } else if (operation == QLatin1String("assign orders")) {
        model->assignPrinter(item, QStringLiteral("orders"));
        QCOMPARE(names(model->orderPrinters()), QStringList{QStringLiteral("Kitchen")});
        QVERIFY((model->invoicePrinters()->count() == 0));
    } else if (operation == QLatin1String("remove orders")) {
        model->assignPrinter(item, QStringLiteral("orders"));
        model->assignPrinter(item, QStringLiteral("invoices"));
        m_notified = 0;
        model->removePrinter(item, QStringLiteral("orders"));
        QVERIFY((model->orderPrinters()->count() == 0));
        QCOMPARE(names(model->invoicePrinters()), QStringList{QStringLiteral("Kitchen")});
    } else if (operation == QLatin1String("update name")) {
        model->assignPrinter(item, QStringLiteral("orders"));
        m_notified = 0;
        model->updatePrinterData(item, QStringLiteral("Bar"), 1);
        QCOMPARE(printer->name, std::optional<QString>(QStringLiteral("Bar")));
        QCOMPARE(printer->paperSize, 1);
        // Both stored lists were written to the settings file.
        QSettings settings(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        QVERIFY(settings.value(QStringLiteral("orderPrinters"))
                    .toStringList()
                    .join(QString())
                    .contains(QStringLiteral("\"Bar\"")));
    } else {
        model->assignPrinter(item, QStringLiteral("orders"));
        m_notified = 0;
        model->updatePrinterData(item, QVariant::fromValue(nullptr), 3);
        QCOMPARE(printer->paperSize, 3);
        model->updatePrinterData(item, QVariant(), 2);
        QCOMPARE(printer->paperSize, 2);
        QVERIFY(names(model->orderPrinters()) == QStringList{printer->displayName()});
    }
    QVERIFY(m_notified >= 1);
    QVERIFY(!itemChanged.isEmpty());
    QVERIFY(m_env->webSocket().printerListsSent > sentBefore);

    // A missing printer is ignored.
    const int notified = m_notified;
    model->assignPrinter(nullptr, QStringLiteral("orders"));
    model->removePrinter(nullptr, QStringLiteral("orders"));
    model->updatePrinterData(nullptr, QStringLiteral("x"), 1);
    QCOMPARE(m_notified, notified);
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
    model->assignPrinter(item, QStringLiteral("invoices"));
    QCOMPARE(model->invoicePrinters()->get(0), item);
    model->removePrinter(item, QStringLiteral("orders"));
    QCOMPARE(model->orderPrinters()->count(), 0);
}

QTEST_GUILESS_MAIN(TestPrinterSelectionModel)
#include "tst_printer_selection_model.moc"
