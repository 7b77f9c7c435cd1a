/*
 * Tests the start-up of the print service, the generators it builds and its registration in the
 * service locator. Each test builds its own PrintingTestEnvironment, passing false where the
 * service must still be uninitialised. Start-up is judged by its results: the restored printer,
 * the change signal, the order of log lines and the printer list sent to the client.
 */
#include "printing_test_environment.h"

#include <capability_profile.h>
#include <core/service_locator.h>
#include <escpos_generator.h>
#include <log_capture.h>
#include <models/network_printer.h>

#include <QSignalSpy>
#include <QTest>

// Qt Test runs the private slots in the order declared; a slot ending in _data supplies the rows
// for the slot of the same name, which then runs once per row.
class TestPrintService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initServiceRestoresAndTellsListenersOnce();
    void secondInitServiceFails();
    void createGenerator_data();
    void createGenerator();
    void createGeneratorBeforeInitFails();
    void registryHandsOutTheSingleInstance();
};

void TestPrintService::initServiceRestoresAndTellsListenersOnce() {
    // Initialisation is held back so that the stored printer is in the preferences before
    // initService reads them.
    PrintingTestEnvironment env(false);
    NetworkPrinter stored("10.0.0.7", std::nullopt, "aa:07", QStringLiteral("Cocina"));
    env.store().setStringList(QStringLiteral("orderPrinters"),
                              {QString::fromUtf8(stored.toJson().toCompactJson())});

    QSignalSpy changed(&env.printService(), &PrintService::isInitializedChanged);
    QVERIFY(!env.printService().isInitialized());

    LogCapture log;
    // An empty optional means the task ended without an exception, hence the negation.
    QVERIFY(!failureOf(env.printService().initService()));

    QVERIFY(env.printService().isInitialized());
    QCOMPARE(env.printService().property("isInitialized").toBool(), true);
    QCOMPARE(changed.size(), 1);
    QVERIFY(env.printService().profile());
    QCOMPARE(env.printService().profile()->key(), QStringLiteral("default"));
    const auto restored = env.controller().getPrinter(QStringLiteral("aa:07"));
    QVERIFY(restored);
    QCOMPARE(restored->role, PrinterRole::orders);
    // The start line comes before anything discovery writes; discovery has been started.
    const QStringList events = log.events();
    // Needed besides the order check below: indexOf gives -1 for a missing line, and -1 would pass
    // as "earlier".
    QVERIFY(events.indexOf(QStringLiteral("Print service started")) >= 0);
    QVERIFY(events.indexOf(QStringLiteral("Print service started")) <
            events.indexOf(QStringLiteral("Starting discovery process")));
    QCOMPARE(env.webSocket().printerListsSent, 1);
}

void TestPrintService::secondInitServiceFails() {
    PrintingTestEnvironment env;
    // The spy is attached after the environment has already initialised the service, so it counts
    // only signals from the second call. The failure must leave the service initialised and emit
    // none.
    QSignalSpy told(&env.printService(), &PrintService::isInitializedChanged);
    LogCapture log;
    QVERIFY(failureOf(env.printService().initService()));
    QVERIFY(log.lines().contains(QStringLiteral("Error at PrintService.initService")));
    QVERIFY(env.printService().isInitialized());
    QCOMPARE(told.size(), 0);
}

// The widths follow from 8 dots per mm: 48 mm is 384 dots, and 384 / 12 = 32 columns; 72 mm is 576
// dots, and 576 / 12 = 48 columns.
void TestPrintService::createGenerator_data() {
    QTest::addColumn<int>("paperSize");
    QTest::addColumn<int>("columns");

    // Font A: 48 mm of print at 12 dots per character on 58 mm paper, 72 mm on 80 mm paper.
    QTest::newRow("code 1: 58 mm") << 1 << 32;
    QTest::newRow("code 2: 80 mm") << 2 << 48;
    QTest::newRow("code 3: 80 mm") << 3 << 48;
}

// Codes 2 and 3 must give the same 80 mm layout. In the byte sequence checked at the end, the last
// byte, 0x28, is the code page number 40.
void TestPrintService::createGenerator() {
    QFETCH(int, paperSize);
    QFETCH(int, columns);

    PrintingTestEnvironment env;
    NetworkPrinter printer("10.0.0.7", std::nullopt, "aa:07", QStringLiteral("Cocina"), paperSize);
    EscPosGenerator generator = env.printService().createGenerator(printer);
    QCOMPARE(generator.columns(), columns);
    QCOMPARE(generator.paperSize(), paperSize == 1 ? PaperSize::mm58 : PaperSize::mm80);
    // Every text line selects ISO_8859-15 (code page 40 of the default profile).
    QVERIFY(generator.text(QStringLiteral("x")).contains(QByteArray::fromHex("1C2E1B7428")));
}

void TestPrintService::createGeneratorBeforeInitFails() {
    PrintingTestEnvironment env(false);
    NetworkPrinter printer("10.0.0.7", std::nullopt, "aa:07");
    // The exception must come straight from the call: createGenerator is not a coroutine, so no
    // event loop is needed to see it.
    QVERIFY_THROWS_EXCEPTION(AppError, env.printService().createGenerator(printer));
}

void TestPrintService::registryHandsOutTheSingleInstance() {
    PrintingTestEnvironment env(false);
    // The locator is shared by the whole process, so earlier registrations are cleared first. The
    // factory below captures env by reference, which is why the registration is cleared again at
    // the end, while env still exists.
    ServiceLocator::instance().resetForTesting();
    ServiceLocator::instance().registerLazySingleton<PrintService>(
        [&env]() -> PrintService& { return env.printService(); });
    PrintService& first = sl<PrintService>();
    PrintService& second = sl<PrintService>();
    QCOMPARE(&first, &second);
    QCOMPARE(&first, &env.printService());
    QCOMPARE(&first.printersController, &second.printersController);
    QCOMPARE(&first.printingExecutor, &second.printingExecutor);
    // Fetching the service through the locator must not initialise it or restore printers.
    QVERIFY(!first.isInitialized());
    QVERIFY(first.printersController.printers().isEmpty());
    ServiceLocator::instance().resetForTesting();
}

QTEST_GUILESS_MAIN(TestPrintService)
#include "tst_print_service.moc"
