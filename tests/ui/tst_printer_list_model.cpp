/*
 * Checks that the printer list model mirrors the registry through signals. Each test builds a
 * registry on an in-memory store, adds printers, puts a model on it and then acts on the registry
 * alone. The first test follows rows as printers are added or found again; the second runs one
 * operation per data row and compares the item's property signals and the model's dataChanged with
 * what is expected. Translations must be loaded before the first registry is used, which
 * initTestCase sees to.
 */
#include <core/i18n.h>
#include <core/translations.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <services/memory_preferences_store.h>
#include <services/preference_service.h>
#include <services/print_service/printers_controller.h>
#include <widgets/printer_item.h>
#include <widgets/printer_list_model.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Each call makes a new object, so two calls with the same MAC give the registry one printer in
// two objects. The tests use this to play a printer that is found again.
std::shared_ptr<NetworkPrinter> network(const QString& mac, const QString& address, bool connected = true) {
    auto printer = std::make_shared<NetworkPrinter>(address, std::nullopt, mac, std::nullopt);
    printer->isConnected = connected;
    return printer;
}

// Display names in row order. The printers of the first test have no name, and their MAC is
// expected in its place.
QStringList names(const PrinterListModel& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.index(row).data(PrinterListModel::DisplayNameRole).toString());
    return result;
}

} // namespace

// The list of the registry's printers follows the registry's signals alone: no call refreshes it.
class TestPrinterListModel : public QObject {
    Q_OBJECT

private:
    // Where the registry keeps what it is told; nothing reaches the user's stored printers.
    MemoryPreferencesStore m_store;
    // Built on m_store, so it must stay declared after it: members are constructed in the order of
    // declaration.
    PreferenceService m_preferences{m_store};
    // The English texts of the registry's log lines.
    Translations m_translations;

private Q_SLOTS:
    void initTestCase() {
        // The root must be set before the load, which reads its texts from there.
        I18n::setAssetRoot(QStringLiteral(PRINTER_I18N_FIXTURES));
        m_translations.load(QLocale(QLocale::English));
    }

    void rowsArriveInRegistryOrder() {
        LogCapture log;
        PrintersController registry(m_preferences, m_translations);
        // Added before the model exists, so this row must come from the model's construction and
        // not from a signal.
        registry.addPrinter(network(QStringLiteral("AA"), QStringLiteral("10.0.0.1")));
        PrinterListModel model(registry);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(names(model), QStringList{"AA"});
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        auto second = network(QStringLiteral("BB"), QStringLiteral("10.0.0.2"));
        registry.addPrinter(second);
        QCOMPARE(inserted.size(), 1);
        // The arguments of rowsInserted are parent, first and last: one row, put at index 1 behind
        // "AA".
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(names(model), QStringList({"AA", "BB"}));
        PrinterItem* item = model.itemFor(second);
        QVERIFY(item);
        // The role and itemFor must hand out the same item, since QML holds the one and C++ looks
        // up the other.
        QCOMPARE(model.index(1).data(PrinterListModel::ItemRole).value<PrinterItem*>(), item);

        // A known printer found again is no new row; the same item stands for it.
        registry.addPrinter(network(QStringLiteral("BB"), QStringLiteral("10.0.0.2")));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(model.itemFor(second), item);
        // Items are looked up by the printer object, not by its MAC: an equal printer the registry
        // did not keep has no item.
        QCOMPARE(model.itemFor(network(QStringLiteral("BB"), QStringLiteral("10.0.0.2"))), nullptr);
    }

    void changesReachTheRowAndTheItem_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("itemSignals");
        // A new address also signals properties whose values stay the same, such as macAddress:
        // the expected list belongs to the kind of change, not to a comparison of each value.
        QTest::newRow("found at a new address")
            << "move" << QStringList{"deviceID", "displayName", "deviceName", "address", "macAddress",
                                     "vendorId", "productId",   "usbSerial",  "usbPort"};
        QTest::newRow("gone") << "disconnect" << QStringList{"isConnected"};
        // The printer goes from "Bar" to "Terrace" and so has a name before and after, yet hasName
        // is expected to signal along with the name.
        QTest::newRow("named") << "name" << QStringList{"displayName", "name", "hasName"};
        QTest::newRow("name taken") << "no name" << QStringList{"displayName", "name", "hasName"};
        QTest::newRow("other paper") << "paper" << QStringList{"paperSize", "paperWidthMm"};
        // An empty list also means that the model must not emit dataChanged.
        QTest::newRow("named as it was") << "same name" << QStringList{};
    }

    // The row of the changed printer is told, and its item signals the properties that show the change.
    void changesReachTheRowAndTheItem() {
        QFETCH(QString, operation);
        QFETCH(QStringList, itemSignals);
        LogCapture log;
        PrintersController registry(m_preferences, m_translations);
        registry.addPrinter(network(QStringLiteral("AA"), QStringLiteral("10.0.0.1")));
        auto printer = network(QStringLiteral("BB"), QStringLiteral("10.0.0.2"));
        // The name is set before the registry and the model see the printer, so it is the starting
        // value and no change.
        printer->name = QStringLiteral("Bar");
        registry.addPrinter(printer);
        PrinterListModel model(registry);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        PrinterItem* item = model.itemFor(printer);
        QVERIFY(item);
        // Every property's change signal, in the order of the properties.
        std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> properties;
        const QMetaObject& meta = PrinterItem::staticMetaObject;
        // Starting at propertyOffset leaves out what PrinterItem inherits, such as objectName.
        for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
            const QMetaProperty property = meta.property(index);
            properties.emplace_back(QString::fromLatin1(property.name()),
                                    std::make_unique<QSignalSpy>(item, property.notifySignal()));
        }
        // Like the property spies, this one starts after the set-up, so the counts belong to the
        // single operation below.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // A new object with the known MAC and another address: the registry must carry the address
        // over to the printer it has, whose item is being watched.
        if (operation == QLatin1String("move"))
            registry.addPrinter(network(QStringLiteral("BB"), QStringLiteral("10.0.0.9")));
        else if (operation == QLatin1String("disconnect"))
            registry.setConnected(*printer, false);
        else if (operation == QLatin1String("name"))
            registry.updatePrinterData(*printer, QStringLiteral("Terrace"), printer->paperSize,
                                       PrintersController::Edit::draft);
        else if (operation == QLatin1String("no name"))
            registry.updatePrinterData(*printer, std::nullopt, printer->paperSize,
                                       PrintersController::Edit::draft);
        else if (operation == QLatin1String("paper"))
            registry.updatePrinterData(*printer, printer->name, 1, PrintersController::Edit::draft);
        else
            registry.updatePrinterData(*printer, printer->name, printer->paperSize,
                                       PrintersController::Edit::draft);

        // Collected in the order of the properties, not in the order of emission, so the expected
        // lists must follow the declarations in PrinterItem.
        QStringList signalled;
        for (const auto& [name, spy] : properties) {
            if (spy->isEmpty())
                continue;
            // One operation may signal a property once at most; a second signal would make
            // bindings run again for nothing.
            QCOMPARE(spy->size(), 1);
            signalled.append(name);
        }
        QCOMPARE(signalled, itemSignals);
        QCOMPARE(changed.size(), itemSignals.isEmpty() ? 0 : 1);
        if (!changed.isEmpty()) {
            // The arguments of dataChanged are the top left and bottom right index. Both are row
            // 1, as "AA" holds row 0 and must not be touched.
            QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
            QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestPrinterListModel)
#include "tst_printer_list_model.moc"
