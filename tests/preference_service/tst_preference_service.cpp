/*
 * Checks that printer lists survive a restart of the service, and that unreadable entries, damaged
 * files and failed writes are reported instead of silently dropped. Each test gets a temporary
 * settings folder from init(); start() opens a store there and puts a service on top of it, and
 * cleanup() takes them down again. A second start() in a test plays a restart, since nothing is
 * handed over from the old service and store. Results are checked through the service, through the
 * store or a raw QSettings, and through the lines gathered in m_reports. Coroutines are driven to
 * their end by finish().
 */
#include <core/app_error.h>
#include <log_capture.h>
#include <models/network_printer.h>
#include <models/usb_printer.h>
#include <platform/platform.h>
#include <services/locator.h>
#include <services/preference_service.h>
#include <services/settings_preferences_store.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

// Test data columns carry their values as QVariant, so both enums need a metatype for addColumn
// and QFETCH in the mapKeys test.
Q_DECLARE_METATYPE(PreferenceKey)
Q_DECLARE_METATYPE(PrinterRole)

namespace {

// Start of the log line written for an unreadable entry. The tests append the key name and ": "
// before counting, so lines about one list are not counted for the other.
const QString unreadablePrefix = QStringLiteral("Error reading stored printers of ");

qsizetype countStartingWith(const QStringList& lines, const QString& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.startsWith(prefix); });
}

QStringList names(const OrderedMap<QString, std::shared_ptr<LocalPrinter>>& printers) {
    QStringList result;
    for (const auto& printer : printers.values())
        result.append(printer->name.value_or(QStringLiteral("<none>")));
    return result;
}

// Runs a task to its end on the event loop and hands back its result or rethrows its failure.
// (QCoro::waitFor never returns for a task that fails before its first suspension.)
template <class T> T finish(QCoro::Task<T> task) {
    // The result is optional because it stays empty until the task succeeds, and so that T needs
    // no default constructor.
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    // The wrapper catches everything itself, so done is set on success and on failure alike and
    // the loop below has one condition to watch. It writes to this function's locals by reference,
    // which is why finish() must not return while it is still running.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    // A QCoro task starts running when it is called, so a task that never suspends is already done
    // here and the loop is not entered.
    QCoro::Task<void> running = run();
    // The bound is on turns, not on time: each call handles events for up to 10 ms but returns
    // early when none are pending. A hundred turns can therefore pass in much less than a second.
    for (int turn = 0; turn < 100 && !done; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // This must come before the result is read, because a failed task leaves the optional empty.
    if (failure)
        std::rethrow_exception(failure);
    // Ends the process. Returning or throwing instead would leave a suspended wrapper with
    // references to locals that are gone.
    if (!done)
        qFatal("the task did not finish");
    return std::move(*result);
}

} // namespace

// Runs against the real QSettings adapter, in a settings folder of its own per test.
class TestPreferenceService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row too, so rows of one test do not see
    // each other's files.
    void init();
    void cleanup();

    void serviceKeepsTheStoreItIsGiven();
    void startFailsWithoutAStore();
    void nothingStoredGivesEmptyMaps();
    void roundTripThroughTheSettingsFile();
    void emptyListReplacesTheStoredOne();
    // A slot ending in _data is not run as a test; it supplies the rows for the slot of the same
    // name without the ending.
    void mapKeys_data();
    void mapKeys();
    void otherKeysFail();
    void unreadableItemsAreKeptAside();
    void storedValueThatIsNoListIsKeptAside();
    void damagedFileIsKeptAsideBeforeAnyWrite_data();
    void damagedFileIsKeptAsideBeforeAnyWrite();
    void soundFileIsNotCopied();
    void folderInPlaceOfTheFileIsNeverWritten();
    void failedWriteIsReported();

private:
    // A fresh start of the hub: a new adapter over the same settings file, a newly opened service.
    PreferenceService* start();
    // This is where QSettings on Unix keeps the user settings of organization "Tesmor" and
    // application "Tesmor Printers" below the path set in init(). The raw QSettings objects in the
    // tests use the same two names and so reach the same file.
    QString settingsFilePath() const {
        return m_dir->path() + QStringLiteral("/Tesmor/Tesmor Printers.conf");
    }

    // The copies kept beside the settings file.
    QStringList keptCopies() const {
        // Gives an empty list when the folder does not exist yet, so it can be called before
        // anything was saved.
        return QDir(m_dir->path() + QStringLiteral("/Tesmor"))
            .entryList({QStringLiteral("Tesmor Printers.conf.damaged-*")}, QDir::Files);
    }
    // Puts exact bytes in place of the settings file, so it must be called before start(), which
    // opens the store. The folder is created first because QFile does not create missing parents;
    // the content is on disk once the file object closes at the end.
    void writeSettingsFile(const QByteArray& content) const {
        QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/Tesmor")));
        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

    // The declaration order matters: members are destroyed in reverse, so the service goes before
    // the store it was built on, and the store before the folder holding its file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsPreferencesStore> m_store;
    std::unique_ptr<PreferenceService> m_service;
    // What the store reported, one line each.
    QStringList m_reports;
};

void TestPreferenceService::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // setPath() affects only QSettings objects created afterwards, so it has to run before any
    // store or raw QSettings of the test exists. Without it the tests would work on the real
    // settings of the user.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
}

// Takes things down from the user to the used: service, store, then the folder, whose files are
// deleted with it.
void TestPreferenceService::cleanup() {
    m_reports.clear();
    m_service.reset();
    m_store.reset();
    m_dir.reset();
}

// The returned pointer belongs to m_service and is invalid after the next start() or cleanup().
// m_reports is not cleared here, so lines from several starts in one test add up.
PreferenceService* TestPreferenceService::start() {
    // The new adapter is built before the assignment destroys the old one, but open() below runs
    // only after the old one is gone.
    m_store =
        std::make_unique<SettingsPreferencesStore>([this](const QString& line) { m_reports.append(line); });
    // The bool exists because finish() stores its result in std::optional<T>, which cannot hold
    // void. The lambda is a named local since its capture lives in the lambda object, not in the
    // coroutine, and must last until the coroutine ends.
    auto opening = [this]() -> QCoro::Task<bool> {
        co_await m_store->open();
        co_return true;
    };
    finish(opening());
    m_service = std::make_unique<PreferenceService>(*m_store);
    return m_service.get();
}

void TestPreferenceService::serviceKeepsTheStoreItIsGiven() {
    PreferenceService* service = start();
    // Compares addresses: the service must hand back this very store, not another one.
    QCOMPARE(service->preferences(), m_store.get());
}

void TestPreferenceService::startFailsWithoutAStore() {
    // A default-constructed Platform stands for a start with no store set. The AppError is thrown
    // inside a coroutine and reaches the macro below only because finish() rethrows it.
    Platform withoutStore;
    auto starting = [&withoutStore]() -> QCoro::Task<bool> {
        co_await initLocator(withoutStore);
        co_return true;
    };
    QVERIFY_THROWS_EXCEPTION(AppError, finish(starting()));
}

void TestPreferenceService::nothingStoredGivesEmptyMaps() {
    PreferenceService* service = start();
    // A key that was never stored gives an invalid value, while getSavedPrinters() turns the same
    // absence into an empty map.
    QVERIFY(!service->get(PreferenceKey::orderPrinters).isValid());
    QVERIFY(service->getSavedPrinters(PreferenceKey::orderPrinters).isEmpty());
    QVERIFY(service->getSavedPrinters(PreferenceKey::invoicePrinters).isEmpty());
}

void TestPreferenceService::roundTripThroughTheSettingsFile() {
    auto network = std::make_shared<NetworkPrinter>("192.168.1.50", "EPSON", "00:11:22:33:44:55", "Cocina", 1,
                                                    9101, PrinterRole::both);
    network->zoneIDs = {"z1", "z2"};
    // The quotes and the "ñ" in the name must survive two layers of escaping, that of JSON and
    // that of the settings file.
    auto usb = std::make_shared<UsbPrinter>("POS-80", "Caja \"1\" ñ", "514", PrinterRole::both, "1208", 3);
    {
        PreferenceService* service = start();
        service->setPrinters(PreferenceKey::orderPrinters, {network, usb});
        service->setPrinters(PreferenceKey::invoicePrinters, {usb});
    }

    // The file holds compact printer JSON texts; a one-item list is written as a plain string.
    QFile file(settingsFilePath());
    // The service and its store are still alive here, so this also checks that setPrinters() has
    // the file written by the time it returns.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains("\ninvoicePrinters=\"{"), content.constData());
    QSettings raw(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
    // The expected texts are made before the roles are changed further down: the printers are
    // stored as they were handed in, and the list's role is applied on reading.
    QCOMPARE(raw.value(QStringLiteral("orderPrinters")).toStringList(),
             QStringList({QString::fromUtf8(network->toJson().toCompactJson()),
                          QString::fromUtf8(usb->toJson().toCompactJson())}));

    PreferenceService* service = start();
    const auto orders = service->getSavedPrinters(PreferenceKey::orderPrinters);
    // The network printer is keyed by its MAC address and the USB printer by its device name, in
    // the order in which they were saved.
    QCOMPARE(orders.keys(), QStringList({"00:11:22:33:44:55", "POS-80"}));
    const auto invoices = service->getSavedPrinters(PreferenceKey::invoicePrinters);
    QCOMPARE(invoices.keys(), QStringList{"POS-80"});

    // Everything comes back; the list decides the role and paper code 3 reads as 2 (both 80 mm).
    network->role = PrinterRole::orders;
    usb->role = PrinterRole::orders;
    QCOMPARE(orders.value("00:11:22:33:44:55")->toJson().toCompactJson(), network->toJson().toCompactJson());
    QCOMPARE(orders.value("POS-80")->toJson().toCompactJson(), usb->toJson().toCompactJson());
    QCOMPARE(orders.value("POS-80")->paperSize, 2);
    QCOMPARE(orders.value("00:11:22:33:44:55")->paperSize, 1);
    usb->role = PrinterRole::invoices;
    QCOMPARE(invoices.value("POS-80")->toJson().toCompactJson(), usb->toJson().toCompactJson());
    // The same printer in both lists must give two separate objects; with a shared one, setting
    // the role for one list would change it in the other.
    QVERIFY(orders.value("POS-80") != invoices.value("POS-80"));
}

void TestPreferenceService::emptyListReplacesTheStoredOne() {
    {
        PreferenceService* service = start();
        service->setPrinters(PreferenceKey::orderPrinters,
                             {std::make_shared<NetworkPrinter>("10.0.0.1", std::nullopt, "AA")});
        // Makes sure the first list was really there, so that the empty result after the restart
        // comes from the second save.
        QCOMPARE(service->getSavedPrinters(PreferenceKey::orderPrinters).size(), 1);
        service->setPrinters(PreferenceKey::orderPrinters, {});
    }
    PreferenceService* service = start();
    QVERIFY(service->getSavedPrinters(PreferenceKey::orderPrinters).isEmpty());
}

void TestPreferenceService::mapKeys_data() {
    QTest::addColumn<PreferenceKey>("key");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<PrinterRole>("role");

    // A repeated key replaces the value but keeps the position. M1 "first", M2 "other", M1 "later"
    // gives the keys M1, M2 with the names later, other.
    QTest::newRow("same MAC: the later printer in the first place")
        << PreferenceKey::orderPrinters
        << QStringList{R"({"macAddress":"M1","name":"first"})", R"({"macAddress":"M2","name":"other"})",
                       R"({"macAddress":"M1","address":"10.0.0.9","name":"later"})"}
        << QStringList{"M1", "M2"} << QStringList{"later", "other"} << PrinterRole::orders;
    // Both texts lack a MAC and so fall on the same key; b overwrites a, and one entry is left.
    QTest::newRow("network printers without MAC share one entry")
        << PreferenceKey::orderPrinters
        << QStringList{R"({"address":"10.0.0.1","name":"a"})", R"({"address":"10.0.0.2","name":"b"})"}
        << QStringList{""} << QStringList{"b"} << PrinterRole::orders;
    // Vendor and product ids do not serve as a substitute key: u1 has both but no device name and
    // is dropped, so only u2 under "POS" remains.
    QTest::newRow("usb without device name is left out")
        << PreferenceKey::invoicePrinters
        << QStringList{R"({"typePrinter":"usb","vendorId":"1","productId":"2","name":"u1"})",
                       R"({"typePrinter":"usb","deviceName":"POS","name":"u2"})"}
        << QStringList{"POS"} << QStringList{"u2"} << PrinterRole::invoices;
    QTest::newRow("bluetooth is keyed by device name")
        << PreferenceKey::orderPrinters
        << QStringList{R"({"typePrinter":"bluetooth","deviceName":"BT","name":"b"})"} << QStringList{"BT"}
        << QStringList{"b"} << PrinterRole::orders;
    // The stored role is overruled by the list the printer is read from, in this row and the next.
    QTest::newRow("role na in the invoice list reads as invoices")
        << PreferenceKey::invoicePrinters << QStringList{R"({"macAddress":"M","role":"na","name":"n"})"}
        << QStringList{"M"} << QStringList{"n"} << PrinterRole::invoices;
    QTest::newRow("role invoices in the order list reads as orders")
        << PreferenceKey::orderPrinters << QStringList{R"({"macAddress":"M","role":"invoices","name":"n"})"}
        << QStringList{"M"} << QStringList{"n"} << PrinterRole::orders;
}

void TestPreferenceService::mapKeys() {
    QFETCH(PreferenceKey, key);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, names);
    QFETCH(PrinterRole, role);

    PreferenceService* service = start();
    // Writes the texts straight into the store, past setPrinters(), so the reader also meets
    // duplicates and incomplete entries as the rows spell them.
    m_store->setStringList(preferenceKeyName(key), stored);
    const auto printers = service->getSavedPrinters(key);
    QCOMPARE(printers.keys(), keys);
    // The leading :: is needed because the fetched local variable names hides the helper function.
    QCOMPARE(::names(printers), names);
    for (const auto& printer : printers.values())
        QCOMPARE(printer->role, role);
}

void TestPreferenceService::otherKeysFail() {
    PreferenceService* service = start();
    try {
        // The cast makes a key outside the two printer lists. The call has to throw, otherwise
        // QFAIL records the failure; an exception of another type would not be caught here.
        service->getSavedPrinters(static_cast<PreferenceKey>(7));
        QFAIL("an unknown key was accepted");
    } catch (const AppError& e) {
        QCOMPARE(e.text(), QStringLiteral("Key must be orderPrinters or invoicePrinters"));
    }
}

void TestPreferenceService::unreadableItemsAreKeptAside() {
    const QString first = R"({"macAddress":"M1","name":"one"})";
    const QString second = R"({"typePrinter":"usb","deviceName":"POS","name":"two"})";
    // Three ways to be unreadable: no JSON at all, an object whose device name is a number, and
    // valid JSON that is an array instead of an object.
    const QStringList broken{"garbage", R"({"macAddress":"M3","deviceName":5})", "[1]"};
    {
        PreferenceService* service = start();
        m_store->setStringList(QStringLiteral("orderPrinters"),
                               {first, broken[0], broken[1], broken[2], second});

        LogCapture log;
        const auto printers = service->getSavedPrinters(PreferenceKey::orderPrinters);
        // A bad entry does not stop the reading: "two" comes after all three broken texts and is
        // still found.
        QCOMPARE(::names(printers), QStringList({"one", "two"}));
        QCOMPARE(countStartingWith(log.lines(), unreadablePrefix + "orderPrinters: "), 3);
        // The rejected texts are kept word for word and in order under the key name followed by
        // "Unreadable".
        QCOMPARE(m_store->value(QStringLiteral("orderPrintersUnreadable")).toStringList(), broken);

        // Reading again, or saving the readable printers, neither loses nor repeats the kept texts.
        service->getSavedPrinters(PreferenceKey::orderPrinters);
        service->setPrinters(PreferenceKey::orderPrinters, printers.values());
    }
    PreferenceService* service = start();
    QCOMPARE(::names(service->getSavedPrinters(PreferenceKey::orderPrinters)), QStringList({"one", "two"}));
    QCOMPARE(m_store->value(QStringLiteral("orderPrintersUnreadable")).toStringList(), broken);
    // Trouble in the order list must not create a value for the invoice list.
    QVERIFY(!service->get(PreferenceKey::invoicePrinters).isValid());

    // A new unreadable text on a later start is added to those kept.
    m_store->setStringList(QStringLiteral("orderPrinters"), {first, "{"});
    LogCapture log;
    QCOMPARE(service->getSavedPrinters(PreferenceKey::orderPrinters).size(), 1);
    QCOMPARE(m_store->value(QStringLiteral("orderPrintersUnreadable")).toStringList(),
             broken + QStringList{"{"});
}

void TestPreferenceService::storedValueThatIsNoListIsKeptAside() {
    {
        // The inner scope matters: QSettings writes pending changes when it is destroyed, so the
        // number is in the file before the store opens.
        QSettings raw(QStringLiteral("Tesmor"), QStringLiteral("Tesmor Printers"));
        raw.setValue(QStringLiteral("invoicePrinters"), 42);
    }
    PreferenceService* service = start();
    LogCapture log;
    QVERIFY(service->getSavedPrinters(PreferenceKey::invoicePrinters).isEmpty());
    QCOMPARE(countStartingWith(log.lines(), unreadablePrefix + "invoicePrinters: "), 1);
    // The number is not lost either: it is kept as a list with its text, "42", as the single item,
    // alongside one log line.
    QCOMPARE(m_store->value(QStringLiteral("invoicePrintersUnreadable")).toStringList(), QStringList{"42"});
}

void TestPreferenceService::damagedFileIsKeptAsideBeforeAnyWrite_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QByteArray random(4096, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(20261215);
    for (char& byte : random)
        byte = char(generator.bounded(256));
    const QByteArray sound =
        "[General]\ninvoicePrinters=\"{\\\"macAddress\\\":\\\"M2\\\"}\"\n"
        "orderPrinters=\"{\\\"macAddress\\\":\\\"M1\\\"}\", \"{\\\"macAddress\\\":\\\"M3\\\"}\"\n";

    QTest::newRow("random bytes") << random << "";
    QTest::newRow("plain-text garbage")
        << QByteArray("Lorem ipsum dolor sit amet\nconsectetur elit\n") << "the file holds no preferences";
    QTest::newRow("empty") << QByteArray() << "the file is empty";
    // The sound text has 119 bytes, so the cut keeps 59. The header and the invoice line take 52
    // of them, and the file ends with "orderPr", in the middle of a line.
    QTest::newRow("cut in half") << sound.left(sound.size() / 2)
                                 << "the file does not end with a complete line";
    // One byte above the limit is the smallest size that must be refused. Filling with newlines
    // makes the file end in a complete line, so the size is the reason reported.
    QTest::newRow("far too large")
        << QByteArray(SettingsPreferencesStore::maxFileSize + 1, '\n')
        << QStringLiteral("the file has %1 bytes").arg(SettingsPreferencesStore::maxFileSize + 1);
}

void TestPreferenceService::damagedFileIsKeptAsideBeforeAnyWrite() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    writeSettingsFile(content);

    PreferenceService* service = start();
    // Reads and then saves before looking for the copy, since saving is the step that would
    // otherwise overwrite the original.
    service->getSavedPrinters(PreferenceKey::orderPrinters);
    service->setPrinters(PreferenceKey::orderPrinters,
                         {std::make_shared<NetworkPrinter>("10.0.0.1", std::nullopt, "AA")});

    // One line says why and where the original is; the copy holds the original, byte for byte.
    const QStringList copies = keptCopies();
    QCOMPARE(copies.size(), 1);
    const QString copyPath = m_dir->path() + QStringLiteral("/Tesmor/") + copies.first();
    // A single line for the start, the read and the save together: the damage is reported once,
    // not on each access.
    QCOMPARE(m_reports.size(), 1);
    QVERIFY2(
        m_reports.first().startsWith(
            QStringLiteral("The preferences file %1 could not be read as written (").arg(settingsFilePath())),
        qPrintable(m_reports.first()));
    QVERIFY2(m_reports.first().endsWith(QStringLiteral("); the original is kept at ") + copyPath),
             qPrintable(m_reports.first()));
    // The wording is checked only for rows that give a reason; the others still have the start and
    // end of the line checked above.
    if (!reason.isEmpty())
        QVERIFY2(m_reports.first().contains(QLatin1Char('(') + reason + QLatin1Char(')')),
                 qPrintable(m_reports.first()));
    QFile copy(copyPath);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll() == content);

    // The new configuration was saved and reads back on the next start, without a new copy.
    m_reports.clear();
    service = start();
    QCOMPARE(service->getSavedPrinters(PreferenceKey::orderPrinters).keys(), QStringList{"AA"});
    QCOMPARE(keptCopies().size(), 1);
    QVERIFY2(m_reports.isEmpty(), qPrintable(m_reports.join('\n')));
}

void TestPreferenceService::soundFileIsNotCopied() {
    {
        PreferenceService* service = start();
        service->setPrinters(PreferenceKey::orderPrinters,
                             {std::make_shared<NetworkPrinter>("10.0.0.1", std::nullopt, "AA")});
        // Adds a stored empty list to the file, which must also count as sound on the next start.
        service->setPrinters(PreferenceKey::invoicePrinters, {});
    }
    PreferenceService* service = start();
    QCOMPARE(service->getSavedPrinters(PreferenceKey::orderPrinters).keys(), QStringList{"AA"});
    QVERIFY(keptCopies().isEmpty());
    // Covers both starts, as nothing was cleared in between: neither the missing file at first nor
    // the saved one later may cause a report.
    QVERIFY2(m_reports.isEmpty(), qPrintable(m_reports.join('\n')));
}

void TestPreferenceService::folderInPlaceOfTheFileIsNeverWritten() {
    // Creates a folder with the name of the settings file, so the path exists but can be neither
    // read nor replaced as a file.
    QVERIFY(QDir().mkpath(settingsFilePath()));

    // The start itself must succeed and leave a report; an exception from open() would come out of
    // finish() and fail the test.
    PreferenceService* service = start();
    QCOMPARE(
        m_reports,
        QStringList{QStringLiteral("The preferences file %1 cannot be read (a folder is in its place): the "
                                   "stored printers are not loaded, and nothing will be saved over it")
                        .arg(settingsFilePath())});
    service->setPrinters(PreferenceKey::orderPrinters,
                         {std::make_shared<NetworkPrinter>("10.0.0.1", std::nullopt, "AA")});

    // Every save that cannot happen says so; the session still sees what it set; the folder stays.
    QCOMPARE(m_reports.size(), 2);
    QCOMPARE(m_reports.last(),
             QStringLiteral("Could not save orderPrinters: the preferences file %1 could not "
                            "be read and is left as it is")
                 .arg(settingsFilePath()));
    QCOMPARE(service->getSavedPrinters(PreferenceKey::orderPrinters).keys(), QStringList{"AA"});
    QVERIFY(QFileInfo(settingsFilePath()).isDir());
}

void TestPreferenceService::failedWriteIsReported() {
    {
        PreferenceService* service = start();
        // Gives the next start a sound file to open, so the only report expected later is the one
        // about the failed write.
        service->setPrinters(PreferenceKey::orderPrinters, {});
    }
    // The file reads, but no file may grow past a few bytes now (a full disk, as root sees one).
    PreferenceService* service = start();
    rlimit previous{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit tiny = previous;
    // Eight bytes are fewer than the ten of "[General]" and its newline, so not even the header of
    // the file fits. Only the soft limit is lowered, as a process without privileges may raise it
    // again up to the unchanged hard limit.
    tiny.rlim_cur = 8;
    // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the store can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    service->setPrinters(PreferenceKey::orderPrinters,
                         {std::make_shared<NetworkPrinter>("10.0.0.1", std::nullopt, "AA")});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The limit is lifted before the handler comes back, so no write in between can end the
    // process. Both happen before the comparison, because a failing QCOMPARE returns at once and
    // would leave the later tests under the limit.
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(m_reports,
             QStringList{QStringLiteral("Could not save orderPrinters to the preferences file %1: QSettings "
                                        "status AccessError")
                             .arg(settingsFilePath())});
}

// Creates a QCoreApplication without any GUI, which is enough for the event processing in
// finish(). The .moc file is included below because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestPreferenceService)
#include "tst_preference_service.moc"
