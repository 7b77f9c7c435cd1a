/*
 * Exercises the printer registry directly, on top of a store kept in memory and a recorder in
 * place of the client link. Before each test init() makes a fresh store, preference service and
 * recorder; the test then builds its own controller on them, wires it and calls it. Store writes
 * and client notices append to one shared list, so their order can be compared as well as their
 * number. Log lines and change signals are captured by helpers made after the setup, which keeps
 * the setup out of the comparison. A second controller over the same store plays the part of a
 * restart.
 */
#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_device.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>
#include <platform/preferences_store.h>
#include <services/preference_service.h>
#include <services/print_service/printers_controller.h>

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

// Needed for these enums to serve as columns of a data table; it must stand at global scope and
// before their first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(PrinterType)
Q_DECLARE_METATYPE(PrinterRole)

namespace {

// Store writes and client notices, in the order they happened.
QStringList calls;

// Keeps the values for as long as the object lives, which is one test. That lets a second
// controller in the same test find what the first one stored.
class MemoryStore : public PreferencesStore {
public:
    // There is nothing to open, so the coroutine finishes at once.
    QCoro::Task<void> open() override { co_return; }
    // A key never written gives an invalid QVariant, whose toStringList() is empty, so a missing
    // list and an empty one read alike.
    QVariant value(const QString& key) const override { return m_values.value(key); }
    // A test that fills the store itself is recorded here too, so it has to clear the calls before
    // the step it measures.
    void setStringList(const QString& key, const QStringList& values) override {
        calls.append(QStringLiteral("store ") + key);
        m_values.insert(key, values);
    }

private:
    QHash<QString, QVariant> m_values;
};

// Stands in for the client link, which the hub tells of every change.
class RecordingClientLink : public QObject {
public:
    // An ordinary method is enough, since connecting by member pointer asks for no slot
    // declaration in the receiver.
    void sendPrintersToClient() { calls.append(QStringLiteral("tell")); }
};

// The fixed 2 is the paper size. The "update same" row of everyChangeIsTold relies on it: saving
// size 2 again must count as no change. The connection flag is not a constructor argument and is
// set afterwards.
std::shared_ptr<NetworkPrinter> network(const QString& mac, const QString& address, const QString& name,
                                        PrinterRole role = PrinterRole::na, bool connected = false) {
    auto printer = std::make_shared<NetworkPrinter>(address, std::nullopt, mac, name, 2, std::nullopt, role);
    printer->isConnected = connected;
    return printer;
}

// Takes the vendor before the product, while the constructor wants the product, then the role,
// then the vendor. Both ids are optional texts, so a swap would compile and turn the key
// "1208-514" into "514-1208".
std::shared_ptr<UsbPrinter> usb(const std::optional<QString>& deviceName, const QString& name,
                                const std::optional<QString>& vendorId,
                                const std::optional<QString>& productId, PrinterRole role = PrinterRole::na,
                                bool connected = false) {
    auto printer = std::make_shared<UsbPrinter>(deviceName, name, productId, role, vendorId);
    printer->isConnected = connected;
    return printer;
}

// Uses the display name, so a printer without a name shows up under its fallback, such as its
// device name "POS", and is not left out.
QStringList names(const LocalPrinterList& printers) {
    QStringList result;
    for (const auto& printer : printers)
        result.append(printer->displayName());
    return result;
}

// What the registry told, in order: "added <id>", "changed <id> <fields>" and "dev mode".
class RegistrySignals : public QObject {
public:
    // Hears only what happens after it is built, so a printer added earlier leaves no "added"
    // entry. Make it after the controller, so that it is destroyed first.
    explicit RegistrySignals(PrintersController& controller) {
        connect(&controller, &PrintersController::printerAdded, this,
                [this](const QString& id) { told.append(QStringLiteral("added ") + id); });
        connect(&controller, &PrintersController::printerChanged, this,
                [this](const QString& id, PrintersController::PrinterChanges changes) {
                    const QMetaEnum fields = QMetaEnum::fromType<PrintersController::PrinterChanges>();
                    // valueToKeys joins the names of all set flags with a bar. A move that also
                    // drops the connection thus gives one entry, "changed AA link|connected".
                    told.append(QStringLiteral("changed ") + id + QLatin1Char(' ') +
                                QString::fromLatin1(fields.valueToKeys(int(changes))));
                });
        connect(&controller, &PrintersController::devModeChanged, this,
                [this] { told.append(QStringLiteral("dev mode")); });
    }
    QStringList told;
};

// The names of the printers stored under `key`, read back from their JSON texts.
QStringList storedNames(PreferencesStore& store, const QString& key) {
    // An entry without a name yields an empty text and keeps its place. The result {"Cocina", ""}
    // therefore proves that two printers were stored, the second unnamed.
    QStringList result;
    for (const QString& text : store.value(key).toStringList())
        result.append(
            QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("name")).toString());
    return result;
}

} // namespace

// Each test builds its controller as a local, so the controller is gone before cleanup() frees the
// service and the recorder it was joined to.
class TestPrintersController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void storeAndTellOrder_data();
    void storeAndTellOrder();
    void assignAndRemoveWriteBothListsAndLog();
    void removingTheOnlyRoleForgetsThePrinterAfterARestart();
    void updatePrinterData();
    void getPrinter_data();
    void getPrinter();
    void getPrinterZeroZeroNeedsAUsbPrinter();
    void addNewPrinterLogsIt();
    void addKnownMacMergesConnectionDataOnly();
    void addWithEmptyAddressChangesNothing();
    void addByAddressMergesIntoKnownPrinter();
    void addNeverMergesIntoMocks();
    void recoverSavedPrinters_data();
    void recoverSavedPrinters();
    void recoverKeepsReadablePrintersOfABrokenList();
    void enableDevModeTwice();
    void updateFromWebSocket();
    void getPrintersToAssignToRole_data();
    void getPrintersToAssignToRole();
    void disconnectByID();
    void everyChangeIsTold_data();
    void everyChangeIsTold();

private:
    // Goes through the locator, so it works only between init() and cleanup(), while the service
    // is registered.
    PreferenceService& preferences() { return sl<PreferenceService>(); }
    // As the hub wires it: stored in the preferences, the client told of every change.
    void wire(PrintersController& controller) {
        // Must run before the change to be observed. A controller that is not wired still stores,
        // but leaves no "tell" in the calls.
        connect(&controller, &PrintersController::printersChanged, m_webSocket.get(),
                &RecordingClientLink::sendPrintersToClient);
    }

    // The English texts of the registry's log lines.
    Translations m_translations;
    // Declared before the preference service that is built on it, so it is also destroyed after
    // it.
    std::unique_ptr<MemoryStore> m_store;
    std::unique_ptr<PreferenceService> m_preferences;
    std::unique_ptr<RecordingClientLink> m_webSocket;
};

void TestPrintersController::initTestCase() {
    // Set before the load below, so that the texts come from the fixtures and the expected log
    // lines match.
    I18n::setAssetRoot(QStringLiteral(PRINTER_I18N_FIXTURES));
    m_translations.load(QLocale(QLocale::English));
}

// Leaves each test with an empty store, an empty call list and a locator that knows nothing but
// this test's preference service.
void TestPrintersController::init() {
    m_store = std::make_unique<MemoryStore>();
    m_webSocket = std::make_unique<RecordingClientLink>();
    m_preferences = std::make_unique<PreferenceService>(*m_store);
    ServiceLocator::instance().resetForTesting();
    ServiceLocator::instance().registerSingleton<PreferenceService>(*m_preferences);
    // The list is global and would otherwise carry entries over from the test before.
    calls.clear();
}

// The locator is emptied first so that it does not keep a reference to a service about to be
// freed. The preference service then goes before the store it was built on.
void TestPrintersController::cleanup() {
    ServiceLocator::instance().resetForTesting();
    m_webSocket.reset();
    m_preferences.reset();
    m_store.reset();
}

// Each row lists the exact calls in order. An operation that stores writes both lists, invoices
// first, even when the change touches one of them.
void TestPrintersController::storeAndTellOrder_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");
    const QString inv = QStringLiteral("store invoicePrinters");
    const QString ord = QStringLiteral("store orderPrinters");
    const QString tell = QStringLiteral("tell");
    // The one row where the client is told before the lists are written; the order is part of what
    // the test pins down.
    QTest::newRow("assignPrinter tells, then stores") << "assign" << QStringList{tell, inv, ord};
    QTest::newRow("removePrinter stores, then tells") << "remove" << QStringList{inv, ord, tell};
    QTest::newRow("updatePrinterData stores, then tells") << "update" << QStringList{inv, ord, tell};
    QTest::newRow("updateFromWebSocket only stores") << "webSocket" << QStringList{inv, ord};
    QTest::newRow("enableDevMode only tells") << "devMode" << QStringList{tell};
    QTest::newRow("addPrinter neither") << "add" << QStringList{};
    QTest::newRow("disconnectByID neither") << "disconnect" << QStringList{};
}

void TestPrintersController::storeAndTellOrder() {
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    // Starts with the orders role and connected, so that removing the role and disconnecting both
    // have something to change.
    auto printer = network("AA", "10.0.0.1", "Cocina", PrinterRole::orders, true);
    controller.addPrinter(printer);
    // Makes sure that what follows comes from the tested operation alone and not from adding the
    // printer.
    calls.clear();

    if (operation == "assign")
        controller.assignPrinter(*printer, PrinterRole::invoices);
    else if (operation == "remove")
        controller.removePrinter(*printer, PrinterRole::orders);
    else if (operation == "update")
        controller.updatePrinterData(*printer, QStringLiteral("Barra"), 1);
    else if (operation == "webSocket")
        controller.updateFromWebSocket({network("AA", "", "x")});
    else if (operation == "devMode")
        controller.enableDevMode();
    else if (operation == "add")
        controller.addPrinter(network("BB", "10.0.0.2", "Other"));
    else if (operation == "disconnect")
        controller.disconnectByID({"AA"});
    QCOMPARE(calls, expected);
}

// Roles add up and come apart: orders plus invoices gives both, and taking orders from both leaves
// invoices. Each step must show in the stored lists.
void TestPrintersController::assignAndRemoveWriteBothListsAndLog() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto kitchen = network("AA", "10.0.0.1", "Cocina", PrinterRole::orders);
    // Has no name on purpose. The log then reads "null" in its place, while its stored entry reads
    // back as an empty name.
    auto unnamed = std::make_shared<NetworkPrinter>("10.0.0.2", std::nullopt, "BB");
    controller.addPrinter(kitchen);
    controller.addPrinter(unnamed);

    LogCapture log;
    controller.assignPrinter(*kitchen, PrinterRole::invoices);
    controller.assignPrinter(*unnamed, PrinterRole::orders);
    QCOMPARE(kitchen->role, PrinterRole::both);
    QVERIFY(log.contains("Role Invoices added to Cocina"));
    QVERIFY(log.contains("Role Orders added to null"));
    // With the role both, Cocina belongs in each list; the unnamed printer has orders only and
    // appears in the second list alone.
    QCOMPARE(storedNames(*m_store, "invoicePrinters"), QStringList{"Cocina"});
    QCOMPARE(storedNames(*m_store, "orderPrinters"), QStringList({"Cocina", ""}));

    controller.removePrinter(*kitchen, PrinterRole::orders);
    QCOMPARE(kitchen->role, PrinterRole::invoices);
    QVERIFY(log.contains("Role Orders removed from Cocina"));
    QCOMPARE(storedNames(*m_store, "invoicePrinters"), QStringList{"Cocina"});
    // Cocina has left the order list, and what remains is the entry of the unnamed printer.
    QCOMPARE(storedNames(*m_store, "orderPrinters"), QStringList{""});
}

void TestPrintersController::removingTheOnlyRoleForgetsThePrinterAfterARestart() {
    {
        // The inner scope ends the first registry before the second starts, so the store is all
        // that carries over.
        PrintersController controller(preferences(), m_translations);
        wire(controller);
        auto kitchen = network("AA", "10.0.0.1", "Cocina");
        auto bar = network("BB", "10.0.0.2", "Barra");
        controller.addPrinter(kitchen);
        controller.addPrinter(bar);
        controller.assignPrinter(*kitchen, PrinterRole::orders);
        controller.assignPrinter(*bar, PrinterRole::invoices);
        controller.removePrinter(*kitchen, PrinterRole::orders);
        QCOMPARE(kitchen->role, PrinterRole::na);
        // Without a role the printer is still listed and can be found in the running registry. It
        // is missing from the stored lists only, which is why the loss shows after a restart.
        QCOMPARE(names(controller.printers()), QStringList({"Cocina", "Barra"}));
        QCOMPARE(controller.getPrinter("AA"), kitchen);
    }
    PrintersController restarted(preferences(), m_translations);
    wire(restarted);
    restarted.recoverSavedPrinters();
    // Barra was stored under invoices and comes back; Cocina was in neither list and does not.
    QCOMPARE(names(restarted.printers()), QStringList{"Barra"});
}

void TestPrintersController::updatePrinterData() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    // Carries the orders role so that the update has a stored entry to show: a printer with no
    // role would appear in neither list.
    auto printer = usb("POS", "Caja", "1208", "514", PrinterRole::orders);
    controller.addPrinter(printer);
    controller.updatePrinterData(*printer, QStringLiteral("Mostrador"), 1);
    QCOMPARE(printer->name, "Mostrador");
    QCOMPARE(printer->paperSize, 1);
    // Compares the whole text, so the stored entry must match the printer's own JSON in key order
    // too.
    QCOMPARE(m_store->value("orderPrinters").toStringList(),
             QStringList{QString::fromUtf8(printer->toJson().toCompactJson())});
    // A QVariant holding a string list converts to a string only when the list has exactly one
    // entry, as here. Paper size 1 is written as 58.
    QVERIFY(m_store->value("orderPrinters").toString().contains(R"("paperSize":58)"));

    // No name means that the name is cleared, not that it is left alone. The display name then
    // falls back to the device name "POS".
    controller.updatePrinterData(*printer, std::nullopt, 3);
    QCOMPARE(printer->name, std::nullopt);
    QCOMPARE(printer->paperSize, 3);
    QCOMPARE(printer->displayName(), "POS");
}

// The rows pin down what an id may be and which match wins when several printers fit. They refer
// to the five printers that getPrinter() adds.
void TestPrintersController::getPrinter_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("found"); // display name; empty for none
    QTest::newRow("registry key") << "AA"
                                  << "A";
    QTest::newRow("address") << "10.0.0.5"
                             << "A";
    // B is the one network printer without an address, so an empty id matches it and does not come
    // back as unknown.
    QTest::newRow("empty id: first network printer without address") << ""
                                                                     << "B";
    // "Kitchen" is the device name of A and the address of D. A was added first, yet D is found,
    // so the addresses of all printers are tried before any device name.
    QTest::newRow("address before device name") << "Kitchen"
                                                << "D";
    QTest::newRow("device name") << "Bar"
                                 << "B";
    // C has no vendor id, so its key is the device name "USB1" and not a vendor and product pair;
    // "0-0" still leads to it.
    QTest::newRow("0-0: usb printer without vendor, under its device name") << "0-0"
                                                                            << "C";
    QTest::newRow("usb device name") << "USB1"
                                     << "C";
    QTest::newRow("usb key") << "8-9"
                             << "E";
    // E is registered as "8-9", so this lookup has to go past the keys to the device name.
    QTest::newRow("usb device name of an identified printer") << "USB-E"
                                                              << "E";
    QTest::newRow("0-1 is no special id") << "0-1"
                                          << "";
    QTest::newRow("unknown") << "nothing"
                             << "";
}

void TestPrintersController::getPrinter() {
    QFETCH(QString, id);
    QFETCH(QString, found);
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    controller.addPrinter(std::make_shared<NetworkPrinter>("10.0.0.5", "Kitchen", "AA", "A"));
    controller.addPrinter(std::make_shared<NetworkPrinter>(std::nullopt, "Bar", "BB", "B"));
    controller.addPrinter(usb("USB1", "C", std::nullopt, "514"));
    controller.addPrinter(std::make_shared<NetworkPrinter>("Kitchen", std::nullopt, "DD", "D"));
    controller.addPrinter(usb("USB-E", "E", "8", "9"));
    // The keys come in the order of adding. Sorted keys would put "8-9" first, so the container
    // must keep insertion order.
    QCOMPARE(controller.printersByID().keys(), QStringList({"AA", "BB", "USB1", "DD", "8-9"}));

    const auto printer = controller.getPrinter(id);
    // No match gives null, which is compared as an empty name; the rows use an empty text for that
    // case.
    QCOMPARE(printer ? printer->displayName() : QString(), found);
}

// The special id "0-0" stands for a USB printer that lacks one of its two ids. A fully identified
// one does not match, and neither does a network printer.
void TestPrintersController::getPrinterZeroZeroNeedsAUsbPrinter() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    controller.addPrinter(usb("POS", "identified", "1208", "514"));
    controller.addPrinter(std::make_shared<NetworkPrinter>("10.0.0.1", "net", "AA"));
    QCOMPARE(controller.getPrinter("0-0"), nullptr);
    // Here the product is missing and the vendor is known, while the table above covers the
    // opposite case; one missing id is enough.
    auto noProduct = usb("POS-2", "no product", "1208", std::nullopt);
    controller.addPrinter(noProduct);
    QCOMPARE(controller.getPrinter("0-0"), noProduct);
}

void TestPrintersController::addNewPrinterLogsIt() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    LogCapture log;
    controller.addPrinter(network("AA", "10.0.0.1", "Cocina"));
    // A device made from an address and a MAC has no name, so the log line shows its MAC "BB".
    controller.addPrinter(NetworkPrinter::fromNetworkDevice({"10.0.0.2", "BB"}));
    QCOMPARE(log.events(), QStringList({"New device found: Cocina", "New device found: BB"}));
    QCOMPARE(controller.printersByID().keys(), QStringList({"AA", "BB"}));
}

// A rescan may refresh where a printer is and whether it answers, but must not overwrite what was
// configured: name, role, paper size and zones.
void TestPrintersController::addKnownMacMergesConnectionDataOnly() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto known = network("AA", "10.0.0.1", "Cocina", PrinterRole::orders);
    known->zoneIDs = {"z"};
    known->paperSize = 1;
    controller.addPrinter(known);

    // Made after the first add, whose own "New device found" line would otherwise fail the check
    // for an empty log.
    LogCapture log;
    // Differs from the known printer in address, connection, role and name, so each field shows
    // whether it was merged or kept.
    auto found = NetworkPrinter::fromNetworkDevice({"10.0.0.9", "AA"});
    found->isConnected = true;
    found->role = PrinterRole::invoices;
    controller.addPrinter(found);

    // The list holds pointers, so this asks for the same object as before. Code that keeps a
    // pointer to a printer stays valid across a rescan.
    QCOMPARE(controller.printers(), LocalPrinterList{known});
    QCOMPARE(known->address(), "10.0.0.9");
    QVERIFY(known->isConnected);
    QCOMPARE(known->name, "Cocina");
    QCOMPARE(known->role, PrinterRole::orders);
    QCOMPARE(known->paperSize, 1);
    QCOMPARE(known->zoneIDs, QStringList{"z"});
    QVERIFY(log.lines().isEmpty());
}

// An empty address makes the whole find count for nothing: although the MAC is known and the find
// is connected, even the connection flag stays as it was.
void TestPrintersController::addWithEmptyAddressChangesNothing() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto known = network("AA", "10.0.0.1", "Cocina");
    controller.addPrinter(known);
    controller.addPrinter(network("AA", "", "Other", PrinterRole::both, true));
    QCOMPARE(controller.printers().size(), 1);
    QCOMPARE(known->address(), "10.0.0.1");
    QVERIFY(!known->isConnected);
}

void TestPrintersController::addByAddressMergesIntoKnownPrinter() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto known = network("AA", "10.0.0.7", "Cocina");
    controller.addPrinter(known);
    // Found without a MAC: its deviceID is its address.
    controller.addPrinter(NetworkPrinter::fromNetworkDevice({"10.0.0.7", ""}));
    // The find before this one was offline and could change nothing visible. This one is
    // connected, so the flag on the known printer proves that the match by address led to a merge
    // and not to a second entry.
    auto found = NetworkPrinter::fromNetworkDevice({"10.0.0.7", ""});
    found->isConnected = true;
    controller.addPrinter(found);
    QCOMPARE(controller.printers(), LocalPrinterList{known});
    QVERIFY(known->isConnected);
}

// The find has the MAC of a mock but another address. It is neither merged nor added beside it, so
// the mock keeps its address and connection.
void TestPrintersController::addNeverMergesIntoMocks() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    controller.enableDevMode();
    const auto mock = controller.getPrinter("00:00:00:00:00:01");
    QVERIFY(mock);
    auto found = NetworkPrinter::fromNetworkDevice({"10.9.9.9", "00:00:00:00:00:01"});
    controller.addPrinter(found);
    QCOMPARE(mock->address(), "192.168.1.101");
    QVERIFY(mock->isConnected);
    // One USB and three network mocks, with no fifth entry for the find.
    QCOMPARE(controller.printers().size(), 4);
}

// Covers a printer stored in both lists with different zones. An empty order entry must not wipe
// the zones read from the invoice list.
void TestPrintersController::recoverSavedPrinters_data() {
    QTest::addColumn<QStringList>("orderZonesOfShared");
    QTest::addColumn<QStringList>("expectedZones");
    QTest::newRow("order entry without zones keeps the invoice zones")
        << QStringList() << QStringList{"z-inv"};
    QTest::newRow("order entry zones win") << QStringList{"z-ord"} << QStringList{"z-ord"};
}

void TestPrintersController::recoverSavedPrinters() {
    QFETCH(QStringList, orderZonesOfShared);
    QFETCH(QStringList, expectedZones);

    // Gets a place in both lists, while the next two have one list each, so all three resulting
    // roles are covered.
    auto shared = network("M1", "10.0.0.1", "Compartida", PrinterRole::both);
    shared->zoneIDs = {"z-inv"};
    auto usbPrinter = usb("POS", "Caja", "1208", "514", PrinterRole::invoices);
    auto orderOnly = network("M2", "10.0.0.2", "Cocina", PrinterRole::orders);
    orderOnly->zoneIDs = {"z2"};
    preferences().setPrinters(PreferenceKey::invoicePrinters, {shared, usbPrinter});
    // The first list has already been written with "z-inv". Changing the same object now gives the
    // second list its own zones for the same MAC.
    shared->zoneIDs = orderZonesOfShared;
    preferences().setPrinters(PreferenceKey::orderPrinters, {shared, orderOnly});

    PrintersController controller(preferences(), m_translations);

    wire(controller);
    LogCapture log;
    // The two setPrinters calls above went through the store and were recorded, so they are
    // dropped before the restore.
    calls.clear();
    controller.recoverSavedPrinters();

    const LocalPrinterList printers = controller.printers();
    // Invoice printers come first, in stored order, then the order printers not yet known.
    // Compartida keeps its first place although it is in both lists.
    QCOMPARE(names(printers), QStringList({"Compartida", "Caja", "Cocina"}));
    QCOMPARE(printers.at(0)->role, PrinterRole::both);
    QCOMPARE(printers.at(0)->zoneIDs, expectedZones);
    QCOMPARE(printers.at(1)->role, PrinterRole::invoices);
    QCOMPARE(printers.at(2)->role, PrinterRole::orders);
    QCOMPARE(printers.at(2)->zoneIDs, QStringList{"z2"});
    // The USB printer gets its key from vendor and product, the network printers from their MAC.
    QCOMPARE(controller.printersByID().keys(), QStringList({"M1", "1208-514", "M2"}));
    // A stored printer comes back offline; the connection is not restored from the lists.
    for (const auto& printer : printers)
        QVERIFY(!printer->isConnected);
    // One line per restored printer, the shared one once; restoring neither stores nor tells.
    QCOMPARE(log.events(), QStringList({"New device found: Compartida", "New device found: Caja",
                                        "New device found: Cocina"}));
    QVERIFY(calls.isEmpty());
    QCOMPARE(names(controller.orderPrinters()), QStringList({"Compartida", "Cocina"}));
    QCOMPARE(names(controller.invoicePrinters()), QStringList({"Compartida", "Caja"}));
}

// One unreadable entry must not cost the rest of the list. The readable one is restored, and the
// text that failed to parse is kept under a separate key.
void TestPrintersController::recoverKeepsReadablePrintersOfABrokenList() {
    m_store->setStringList("orderPrinters", {R"({"macAddress":"M1","name":"one"})", "not json"});
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    LogCapture log;
    controller.recoverSavedPrinters();
    QCOMPARE(names(controller.printers()), QStringList{"one"});
    QCOMPARE(m_store->value("orderPrintersUnreadable").toStringList(), QStringList{"not json"});
}

// A second call must change nothing: one notice in all, and each mock present once.
void TestPrintersController::enableDevModeTwice() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto real = network("AA", "10.0.0.1", "Real", PrinterRole::orders, true);
    controller.addPrinter(real);
    QVERIFY(!controller.isDevMode());
    calls.clear();

    controller.enableDevMode();
    controller.enableDevMode();
    QVERIFY(controller.isDevMode());
    QCOMPARE(calls, QStringList{"tell"});
    // The real printer keeps its place and the mocks follow it. The USB mock's key joins its two
    // ids: "MOCK-V" and "MOCK-P" give "MOCK-V-MOCK-P".
    QCOMPARE(controller.printersByID().keys(), QStringList({"AA", "MOCK-V-MOCK-P", "00:00:00:00:00:01",
                                                            "00:00:00:00:00:02", "00:00:00:00:00:03"}));
    const auto mockUsb = controller.getPrinter("MOCK-V-MOCK-P");
    // Comparing the full text fixes the key order and the explicit nulls as well as the values, so
    // a reordered or dropped field fails here.
    QCOMPARE(mockUsb->toJson().toCompactJson(),
             QByteArray(R"({"deviceID":"MOCK-V-MOCK-P","deviceName":"USB-MOCK-001","address":null,)"
                        R"("macAddress":null,"port":null,"vendorId":"MOCK-V","productId":"MOCK-P",)"
                        R"("typePrinter":"usb","isBle":false,"paperSize":80,"role":"invoices","zoneIDs":[],)"
                        R"("name":"Mock USB Invoice"})"));
    QCOMPARE(
        controller.getPrinter("00:00:00:00:00:03")->toJson().toCompactJson(),
        QByteArray(R"({"deviceID":"00:00:00:00:00:03","deviceName":"NET-MOCK-003","address":"192.168.1.103",)"
                   R"("macAddress":"00:00:00:00:00:03","port":9100,"vendorId":null,"productId":null,)"
                   R"("typePrinter":"network","isBle":false,"paperSize":80,"role":"orders","zoneIDs":[],)"
                   R"("name":"Mock Network Order 3"})"));
    // Skips the real printer, which was added first.
    for (const auto& printer : controller.printers().mid(1)) {
        QVERIFY(printer->isMock);
        QVERIFY(printer->isConnected);
    }
    // The ids by type leave out mocks: three network mocks and one USB mock are registered, yet
    // only "AA" is returned. The lists by role, checked next, do include them.
    QCOMPARE(controller.getDevicesIDsByType(PrinterType::network), QStringList{"AA"});
    QCOMPARE(controller.getDevicesIDsByType(PrinterType::usb), QStringList{});
    QCOMPARE(names(controller.orderPrinters()),
             QStringList({"Real", "Mock Network Order 1", "Mock Network Order 2", "Mock Network Order 3"}));
    QCOMPARE(names(controller.invoicePrinters()), QStringList{"Mock USB Invoice"});

    // Mock printers are never stored, so a restart shows none of them.
    controller.updatePrinterData(*real, QStringLiteral("Real"), 2);
    // The update above repeats the name and paper size the printer already had, yet the lists are
    // still written. Neither adding it nor developer mode stores anything, so that call is what
    // put "Real" here.
    QCOMPARE(storedNames(*m_store, "orderPrinters"), QStringList{"Real"});
    QCOMPARE(storedNames(*m_store, "invoicePrinters"), QStringList{});
    PrintersController restarted(preferences(), m_translations);
    wire(restarted);
    restarted.recoverSavedPrinters();
    QCOMPARE(names(restarted.printers()), QStringList{"Real"});
    QVERIFY(!restarted.isDevMode());
}

// Zones are the one thing taken from a client's message. The name and role sent for M1 are
// ignored.
void TestPrintersController::updateFromWebSocket() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto first = network("M1", "10.0.0.1", "one");
    auto second = network("M2", "10.0.0.2", "two");
    auto third = network("M3", "10.0.0.3", "three");
    second->zoneIDs = {"old"};
    third->zoneIDs = {"old"};
    controller.addPrinter(first);
    controller.addPrinter(second);
    controller.addPrinter(third);

    LogCapture log;
    calls.clear();
    // The value decoded is a string that contains JSON, not a JSON array.
    controller.updateFromWebSocket(LocalPrinter::decode(QJsonValue(QStringLiteral(
        R"([{"macAddress":"M1","zoneIDs":["a","b"],"name":"renamed","role":"both"},)"
        R"({"macAddress":"UNKNOWN","zoneIDs":["x"]},{"macAddress":"M2"},{"macAddress":"M3","zoneIDs":[]}])"))));

    QCOMPARE(first->zoneIDs, QStringList({"a", "b"}));
    QCOMPARE(first->name, "one");
    QCOMPARE(first->role, PrinterRole::na);
    // M2 came without zones and M3 with an empty list; both lose "old", so a missing field clears
    // the zones just as an empty one does.
    QCOMPARE(second->zoneIDs, QStringList());
    QCOMPARE(third->zoneIDs, QStringList());
    QCOMPARE(controller.printers().size(), 3);
    // An unknown MAC is logged and not added, and the entries after it are still handled.
    QVERIFY(log.contains("Error at updatePrintersData for printer with device id: UNKNOWN"));
    // Four entries lead to one write of each list, so the store is written once for the whole
    // message.
    QCOMPARE(calls, QStringList({"store invoicePrinters", "store orderPrinters"}));
}

// The offer holds connected printers of the asked type that do not have the role yet, in the order
// they were added.
void TestPrintersController::getPrintersToAssignToRole_data() {
    QTest::addColumn<PrinterType>("kind");
    QTest::addColumn<PrinterRole>("role");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("network for orders")
        << PrinterType::network << PrinterRole::orders << QStringList{"invoices online", "na online"};
    // The na and orders printers qualify; "invoices online" has the role already, and so does
    // "both online".
    QTest::newRow("network for invoices")
        << PrinterType::network << PrinterRole::invoices << QStringList{"na online", "orders online"};
    // Both is treated as orders, so the row expects the same two printers as the first one.
    QTest::newRow("network for both counts as orders")
        << PrinterType::network << PrinterRole::both << QStringList{"invoices online", "na online"};
    QTest::newRow("usb for orders") << PrinterType::usb << PrinterRole::orders << QStringList{"usb online"};
    // None of the printers added below is of this type, so the offer is empty.
    QTest::newRow("bluetooth") << PrinterType::bluetooth << PrinterRole::orders << QStringList{};
}

void TestPrintersController::getPrintersToAssignToRole() {
    QFETCH(PrinterType, kind);
    QFETCH(PrinterRole, role);
    QFETCH(QStringList, offered);
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    // Each name tells the role or kind and the connection, so a wrong offer explains itself in the
    // failure text. "both online" and "na offline" are there to be left out.
    controller.addPrinter(network("A", "10.0.0.1", "invoices online", PrinterRole::invoices, true));
    controller.addPrinter(network("B", "10.0.0.2", "both online", PrinterRole::both, true));
    controller.addPrinter(network("C", "10.0.0.3", "na offline", PrinterRole::na, false));
    controller.addPrinter(network("D", "10.0.0.4", "na online", PrinterRole::na, true));
    controller.addPrinter(network("E", "10.0.0.5", "orders online", PrinterRole::orders, true));
    controller.addPrinter(usb("POS", "usb online", "1", "2", PrinterRole::invoices, true));
    controller.addPrinter(usb("POS2", "usb orders", "1", "3", PrinterRole::orders, true));
    QCOMPARE(names(controller.getPrintersToAssignToRole(kind, role)), offered);
}

void TestPrintersController::disconnectByID() {
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto first = network("AA", "10.0.0.1", "one", PrinterRole::na, true);
    auto second = network("BB", "10.0.0.2", "two", PrinterRole::na, true);
    auto third = network("CC", "10.0.0.3", "three", PrinterRole::na, true);
    controller.addPrinter(first);
    controller.addPrinter(second);
    controller.addPrinter(third);
    // The ids may be registry keys or addresses, and one that matches nothing is passed over
    // without stopping the others.
    controller.disconnectByID({"AA", "10.0.0.2", "unknown"});
    QVERIFY(!first->isConnected);
    QVERIFY(!second->isConnected);
    QVERIFY(third->isConnected);
}

void TestPrintersController::everyChangeIsTold_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("a new printer") << "add new" << QStringList{"added BB"};
    QTest::newRow("a known printer at a new address")
        << "add moved" << QStringList{"changed AA link|connected"};
    // The find has no MAC, so it is matched by address; the signal still names the printer by its
    // own key AA, not by the address.
    QTest::newRow("a known printer found by address keeps its key")
        << "add by address" << QStringList{"changed AA connected"};
    QTest::newRow("a known printer as it is") << "add same" << QStringList{};
    QTest::newRow("a role") << "assign" << QStringList{"changed AA role"};
    QTest::newRow("the role it has") << "assign again" << QStringList{};
    QTest::newRow("a role taken") << "remove" << QStringList{"changed AA role"};
    QTest::newRow("name and paper") << "update" << QStringList{"changed AA name|paperSize"};
    // The draft has no name, so the name is cleared; the paper size stays at 2 and is not
    // reported.
    QTest::newRow("a draft name") << "update draft" << QStringList{"changed AA name"};
    QTest::newRow("the same name and paper") << "update same" << QStringList{};
    QTest::newRow("zones from the client") << "zones" << QStringList{"changed AA zones"};
    QTest::newRow("gone") << "disconnect" << QStringList{"changed AA connected"};
    // Disconnecting a printer that is already offline tells nothing, so two calls leave one entry.
    QTest::newRow("gone again") << "disconnect twice" << QStringList{"changed AA connected"};
    QTest::newRow("a printer the registry does not hold") << "connect stranger" << QStringList{};
    // The mocks are announced one by one before the mode itself, and the second call adds nothing.
    QTest::newRow("developer mode, twice")
        << "dev mode"
        << QStringList{"added MOCK-V-MOCK-P", "added 00:00:00:00:00:01", "added 00:00:00:00:00:02",
                       "added 00:00:00:00:00:03", "dev mode"};
    // The invoice entry adds CC. The order entry then widens its role to both and replaces
    // "terrace" with "bar", which is told as one change.
    QTest::newRow("restored from both lists")
        << "recover" << QStringList{"added CC", "changed CC role|zones"};
}

// Each change the registry makes is told once, naming the printer by its key and what changed.
void TestPrintersController::everyChangeIsTold() {
    QFETCH(QString, operation);
    QFETCH(QStringList, told);
    PrintersController controller(preferences(), m_translations);
    wire(controller);
    auto known = network("AA", "10.0.0.1", "Kitchen", PrinterRole::na, true);
    controller.addPrinter(known);
    // Built after the first add, so "added AA" is not part of any row.
    RegistrySignals registry(controller);
    LogCapture log;

    if (operation == QLatin1String("add new")) {
        controller.addPrinter(network("BB", "10.0.0.2", "Bar"));
    } else if (operation == QLatin1String("add moved")) {
        controller.addPrinter(network("AA", "10.0.0.9", "Kitchen", PrinterRole::na, false));
        QCOMPARE(known->address(), "10.0.0.9");
    } else if (operation == QLatin1String("add by address")) {
        controller.addPrinter(network("", "10.0.0.1", "", PrinterRole::na, false));
        QVERIFY(!known->isConnected);
    } else if (operation == QLatin1String("add same")) {
        controller.addPrinter(network("AA", "10.0.0.1", "Kitchen", PrinterRole::na, true));
    } else if (operation == QLatin1String("assign")) {
        controller.assignPrinter(*known, PrinterRole::orders);
    } else if (operation == QLatin1String("assign again")) {
        // Written straight to the object, which the registry shares but does not watch. The
        // assignment then finds the role already there and has nothing to tell.
        known->role = PrinterRole::orders;
        controller.assignPrinter(*known, PrinterRole::orders);
    } else if (operation == QLatin1String("remove")) {
        // Set directly so that taking orders leaves invoices, and the signal for the removal is
        // the first one seen.
        known->role = PrinterRole::both;
        controller.removePrinter(*known, PrinterRole::orders);
    } else if (operation == QLatin1String("update")) {
        controller.updatePrinterData(*known, QStringLiteral("Bar"), 1);
    } else if (operation == QLatin1String("update draft")) {
        controller.updatePrinterData(*known, std::nullopt, 2, PrintersController::Edit::draft);
    } else if (operation == QLatin1String("update same")) {
        controller.updatePrinterData(*known, QStringLiteral("Kitchen"), 2);
    } else if (operation == QLatin1String("zones")) {
        controller.updateFromWebSocket(
            LocalPrinter::decode(QJsonValue(QStringLiteral(R"([{"macAddress":"AA","zoneIDs":["a"]}])"))));
    } else if (operation == QLatin1String("disconnect")) {
        controller.disconnectByID({"AA"});
    } else if (operation == QLatin1String("disconnect twice")) {
        controller.disconnectByID({"AA"});
        // The address leads to the same printer as the key did, now already offline.
        controller.disconnectByID({"10.0.0.1"});
    } else if (operation == QLatin1String("connect stranger")) {
        // Never added, so the call still sets its flag but there is no key to tell about.
        auto stranger = network("ZZ", "10.0.0.99", "Stranger");
        controller.setConnected(*stranger, true);
        QVERIFY(stranger->isConnected);
    } else if (operation == QLatin1String("dev mode")) {
        controller.enableDevMode();
        controller.enableDevMode();
    } else if (operation == QLatin1String("recover")) {
        auto stored = network("CC", "10.0.0.3", "Stored");
        stored->zoneIDs = {"terrace"};
        // The JSON text is made at this moment, so changing the zones below does not alter what is
        // stored for invoices.
        m_store->setStringList(QStringLiteral("invoicePrinters"),
                               {QString::fromUtf8(stored->toJson().toCompactJson())});
        stored->zoneIDs = {"bar"};
        m_store->setStringList(QStringLiteral("orderPrinters"),
                               {QString::fromUtf8(stored->toJson().toCompactJson())});
        controller.recoverSavedPrinters();
    } else {
        // Without this, a mistyped operation in a row that expects no signals would pass without
        // testing anything.
        QFAIL("unknown operation");
    }
    QCOMPARE(registry.told, told);
}

// The tests need an event loop but no windows, so a core application is enough and no display is
// required.
QTEST_GUILESS_MAIN(TestPrintersController)
#include "tst_printers_controller.moc"
