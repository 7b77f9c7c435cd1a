/*
 * Checks the translation texts shipped in the resources, how a table is loaded and read, and how
 * the current table reaches services and screens. Table-driven slots get their rows from a
 * matching data slot, then build a table, load it from an asset root and compare what comes back.
 * The asset root and the service registry are shared by the whole process, so a slot sets them
 * before it loads or looks up, and the cleanup puts both back. Loading reports errors on standard
 * output, which a small capture class diverts to a temporary file so the tests can inspect it.
 */
#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Root of the texts built into the binary. Tests that switch to a fixture folder are brought back
// here by cleanup().
const QString resourceRoot = QStringLiteral(":/assets/i18n");
// The build must define I18N_FIXTURES as a string literal, because QStringLiteral puts a prefix
// directly on the literal.
const QString fixtures = QStringLiteral(I18N_FIXTURES);

// Every key the hub looks up, with the number of "%" arguments its callers pass.
const QList<QPair<QString, int>> keyArguments{
    {"exit", 0},
    {"log_ws_io_error", 0},
    {"log_ws_ws_error", 0},
    {"role_orders", 0},
    {"role_invoices", 0},
    {"role_both", 0},
    {"role_none", 0},
    {"new_device_found", 1},
    {"role_added", 2},
    {"role_removed", 2},
    {"log_scan_net_start", 0},
    {"log_scan_net_end", 0},
    {"log_scan_subnet", 1},
    {"log_scan_mac_error", 2},
    {"log_print_failed", 1},
    {"log_print_retry", 1},
    {"log_print_retry_attempt", 2},
    {"log_init_print_service", 0},
    {"accept", 0},
    {"cancel", 0},
    {"printer_linking", 0},
    {"printer_linking_desc", 0},
    {"order_printers", 0},
    {"invoice_printer", 0},
    {"connected_to_tesmor", 0},
    {"no_connection_to_tesmor", 0},
    {"no_configured_printers", 0},
    {"tap_to_add", 0},
    {"remove_printer_title", 0},
    {"remove_printer_msg", 1},
    {"add_printer", 0},
    {"add_printer_desc", 0},
    {"network", 0},
    {"printer_name_hint", 0},
    {"searching", 0},
    {"printer_configuration", 0},
    {"device", 0},
    {"interface", 0},
    {"usb", 0},
    {"usb_vendor", 0},
    {"usb_product", 0},
    {"serial_number", 0},
    {"device_node", 0},
    {"ip_address", 0},
    {"mac_address", 0},
    {"status", 0},
    {"online", 0},
    {"offline", 0},
    {"paper_size", 0},
    {"save", 0},
    {"forget_printer", 0},
    {"event_log", 0},
    {"recent_jobs", 0},
    {"all_outcomes", 0},
    {"outcome_printed", 0},
    {"outcome_failed", 0},
    {"outcome_duplicate", 0},
    {"outcome_rejected", 0},
    {"outcome_interrupted", 0},
    {"outcome_pending", 0},
    {"job_type_order", 0},
    {"job_type_invoice", 0},
    {"job_type_test", 0},
    {"job_type_reprint", 0},
    {"reprint", 0},
    {"no_jobs", 0},
    {"journal_unavailable", 0},
    {"job_not_saved", 0},
    {"select_a_job", 0},
    {"preview_cannot_show_rest", 0},
    {"log_status_paper_low", 1},
    {"log_status_paper_out", 1},
    {"log_status_cover_open", 1},
    {"log_status_error", 1},
    {"log_status_ready", 1},
    {"status_paper_low", 0},
    {"status_paper_out", 0},
    {"status_cover_open", 0},
    {"status_error", 0},
    {"printer_status", 0},
    {"status_unknown_full", 0},
    {"status_ready_full", 0},
    {"status_paper_low_full", 0},
    {"status_paper_out_full", 0},
    {"status_cover_open_full", 0},
    {"status_error_full", 0},
    {"status_not_answering_full", 0},
    {"printers_found", 0},
    {"usb_row_serial", 1},
    {"usb_row_port", 1},
    {"add_address_title", 0},
    {"add_address_field", 0},
    {"add_address_port_field", 0},
    {"add_address_connect", 0},
    {"add_address_connecting", 1},
    {"add_address_connected", 2},
    {"add_address_refused", 2},
    {"add_address_no_answer", 3},
    {"add_address_unreachable", 2},
    {"add_address_unresolved", 1},
    {"add_address_empty", 0},
    {"add_address_malformed", 1},
    {"add_address_not_printer", 1},
    {"add_address_port_invalid", 0},
    {"add_address_port_reserved", 1},
    {"log_dnssd_unavailable", 1},
    {"log_dnssd_found", 2},
    {"log_dnssd_no_answer", 3},
    {"dnssd_raw_hint", 3},
    {"dnssd_try_raw", 1},
    {"dnssd_try_failed", 1},
};

// The longest text that still fits its place in the 650 x 650 window (descriptions wrap over two lines).
constexpr qsizetype maxTextLength = 90;

// A file that cannot be opened, malformed JSON and a root that is not an object all give an empty
// object. Callers cannot tell these apart and check for emptiness or for the file itself.
QJsonObject readJsonObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Collects what is written to the process's standard output (I18n prints there directly).
class StdoutCapture {
public:
    // Anything already buffered is flushed first, or it would end up in the temporary file with
    // the captured text. The duplicate descriptor keeps the original output reachable while
    // descriptor 1 points at the file.
    StdoutCapture() {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // A failed check returns early from a test slot, so the destructor is what guarantees that
    // standard output comes back.
    ~StdoutCapture() { restore(); }

    // Ends the capture: whatever is printed afterwards goes to the original output. A second call
    // returns the same text again.
    QString text() {
        restore();
        // Descriptors joined by dup2 share one file offset, and the captured prints left it at the
        // end. Without the seek the read would start there and return nothing.
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    // Runs from both text() and the destructor, so the second run has to do nothing.
    void restore() {
        if (m_saved < 0)
            return;
        // Text still in the stdio buffer has to reach the file before descriptor 1 changes back,
        // or it would be missing from the capture and appear on the real output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // Marks the saved descriptor as closed. Closing the same number again could hit a file
        // opened in the meantime.
        m_saved = -1;
    }

    // Deleted from disk when the capture object is destroyed.
    QTemporaryFile m_file;
    // Duplicate of the original standard output while capturing, -1 once it has been restored.
    int m_saved = -1;
};

// Loads the Spanish texts of one fixture folder. The asset root stays on that folder after the
// return, until cleanup() or another call changes it. A failed load is not reported here and shows
// up as empty texts in the caller's comparison.
I18n loadedFixture(const QString& folder) {
    I18n::setAssetRoot(fixtures + QLatin1Char('/') + folder);
    I18n i18n{QLocale(QLocale::Spanish)};
    i18n.load();
    return i18n;
}

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data runs first and fills the
// rows, and the test of the same name then runs once per row, with QFETCH reading the columns by
// name and type.
class I18nTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test, and after each row of a table-driven one, also when a
    // check failed. Translations objects registered by the tests are locals of their slots, so the
    // registry must not carry them into the next test.
    void cleanup() {
        I18n::setAssetRoot(resourceRoot);
        ServiceLocator::instance().resetForTesting();
    }

    // Before any load the root's texts are an empty Spanish table. A screen's context sees them through the
    // registry; with none registered, or without a context, it gets a new empty Spanish table each time.
    void translationsBeforeAnyLoadAreEmptySpanish() {
        Translations translations;
        // Kept to compare identity further down, where the registry has to hand out this very
        // table and not just one that is equally empty.
        const auto table = translations.table();
        QCOMPARE(table->locale().language(), QLocale::Spanish);
        QCOMPARE(translations.get(QStringLiteral("exit")), QString());
        QCOMPARE(
            translations.getMulti(QStringLiteral("role_added"), {QStringLiteral("a"), QStringLiteral("b")}),
            QString());
        QObject context;
        QCOMPARE(I18n::of(&context)->locale().language(), QLocale::Spanish);
        QCOMPARE(i18n(&context, QStringLiteral("exit")), QString());
        QVERIFY(I18n::of(&context) != I18n::of(&context)); // not kept

        ServiceLocator::instance().registerSingleton<Translations>(translations);
        QCOMPARE(I18n::of(&context), table);
        // A null context gets a separate empty table even though translations are registered by
        // now.
        QVERIFY(I18n::of(nullptr) != table);
        QCOMPARE(I18n::of(nullptr)->locale().language(), QLocale::Spanish);
    }

    // The country file es_AR is held to the same complete key list as the four language files.
    void everyFileHasEveryKey_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"en", "es", "es_AR", "pt", "fr"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Compares in both directions: each listed key needs a usable text in the file, and each key
    // in the file must be listed. Adding or removing a text therefore means changing the list and
    // all five files together.
    void everyFileHasEveryKey() {
        QFETCH(QString, name);
        const QString path = resourceRoot + QLatin1Char('/') + name + QStringLiteral(".json");
        // Checked separately because readJsonObject() turns a missing file into an empty object,
        // which would not say what is wrong.
        QVERIFY2(QFile::exists(path), qPrintable(path + QStringLiteral(" is not among the resources")));
        const QJsonObject texts = readJsonObject(path);
        QVERIFY(!texts.isEmpty());

        QSet<QString> expectedKeys;
        for (const auto& [key, arguments] : keyArguments) {
            expectedKeys.insert(key);
            // Only JSON strings pass here, although the loader also accepts numbers and booleans.
            // A text made of spaces alone counts as missing.
            const QJsonValue value = texts.value(key);
            QVERIFY2(value.isString() && !value.toString().trimmed().isEmpty(),
                     qPrintable(name + ": " + key));
            const QString text = value.toString();
            // Every "%" counts as a marker, so a literal percent sign in a text would fail too. If
            // the Spanish role_added had a single marker, the message would read "es: role_added
            // has 1 markers, expected 2".
            QVERIFY2(text.count(QLatin1Char('%')) == arguments,
                     qPrintable(QStringLiteral("%1: %2 has %3 markers, expected %4")
                                    .arg(name, key)
                                    .arg(text.count(QLatin1Char('%')))
                                    .arg(arguments)));
            // Measures the text with its markers unfilled, in UTF-16 units: 90 still passes and 91
            // fails. Arguments filled in later can make the shown text longer.
            QVERIFY2(text.size() <= maxTextLength, qPrintable(name + ": " + key + " is too long"));
        }
        // Catches misspelled keys and texts left behind after their key was dropped from the list.
        for (auto it = texts.begin(); it != texts.end(); ++it)
            QVERIFY2(expectedKeys.contains(it.key()), qPrintable(name + ": unknown key " + it.key()));
    }

    // Most expected texts are read from the resource files themselves, so rewording a translation
    // does not break these rows.
    void loadPicksCountryThenLanguageFile_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Gives an empty string when the file or the key is missing. The test rejects an empty
        // expectation, so such a row fails instead of matching an empty lookup.
        const auto fileText = [](const QString& name, const QString& key) {
            return readJsonObject(resourceRoot + QLatin1Char('/') + name + QStringLiteral(".json"))
                .value(key)
                .toString();
        };
        const QString key = QStringLiteral("tap_to_add");
        // The es_AR and es_MX rows prove something only if the two files differ in this key. With
        // equal texts, reading the wrong file would go unnoticed.
        QVERIFY(fileText(QStringLiteral("es_AR"), key) != fileText(QStringLiteral("es"), key));

        QTest::newRow("es_AR reads its country file")
            << resourceRoot << QLocale(QLocale::Spanish, QLocale::Argentina) << key << fileText("es_AR", key);
        QTest::newRow("es_MX falls back to es")
            << resourceRoot << QLocale(QLocale::Spanish, QLocale::Mexico) << key << fileText("es", key);
        // Given a language alone, QLocale fills in a default country, Spain in this case, so the
        // locale under test is not free of a country.
        QTest::newRow("es") << resourceRoot << QLocale(QLocale::Spanish) << key << fileText("es", key);
        QTest::newRow("en") << resourceRoot << QLocale(QLocale::English) << key << fileText("en", key);
        QTest::newRow("pt_BR falls back to pt")
            << resourceRoot << QLocale(QLocale::Portuguese, QLocale::Brazil) << key << fileText("pt", key);
        QTest::newRow("fr_CA falls back to fr")
            << resourceRoot << QLocale(QLocale::French, QLocale::Canada) << key << fileText("fr", key);
        // The resources do have an es_AR file, so falling back from Argentina needs a fixture
        // folder. Its expected text is written out here because it belongs to the fixture.
        QTest::newRow("es_AR without its country file")
            << fixtures + QStringLiteral("/country_missing") << QLocale(QLocale::Spanish, QLocale::Argentina)
            << QStringLiteral("searching") << QStringLiteral("texto del archivo de idioma");
    }

    void loadPicksCountryThenLanguageFile() {
        QFETCH(QString, root);
        QFETCH(QLocale, locale);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // An empty expectation would also match a key that was not found.
        QVERIFY(!expected.isEmpty());

        I18n::setAssetRoot(root);
        I18n i18n(locale);
        // Created just before the load, so that the captured text holds only what loading prints.
        StdoutCapture console;
        QVERIFY(i18n.load());
        QCOMPARE(console.text(), QString()); // a missing country file falls back silently
        QCOMPARE(i18n.get(key), expected);
    }

    // Covers a file or folder that is absent and a file that exists but cannot be used. The broken
    // folder serves two rows, with the locale choosing which bad file is read.
    void missingOrBrokenLanguageFileFails_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QLocale>("locale");

        QTest::newRow("no file for the language")
            << resourceRoot << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("no folder") << fixtures + QStringLiteral("/absent") << QLocale(QLocale::Spanish);
        QTest::newRow("malformed JSON") << fixtures + QStringLiteral("/broken") << QLocale(QLocale::Spanish);
        QTest::newRow("not an object") << fixtures + QStringLiteral("/broken") << QLocale(QLocale::French);
    }

    // A failed load has to return false, print exactly one line and leave the table without texts.
    void missingOrBrokenLanguageFileFails() {
        QFETCH(QString, root);
        QFETCH(QLocale, locale);

        I18n::setAssetRoot(root);
        I18n i18n(locale);
        StdoutCapture console;
        QVERIFY(!i18n.load());
        // The line break at the end of the message would add an empty last piece to the list, so
        // empty parts are skipped and one message counts as one line.
        const QStringList lines = console.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Error loading localization data: ")),
                 qPrintable(lines.first()));
        // The prefix alone is not enough; some description of the error has to follow it.
        QVERIFY(lines.first().size() > QStringLiteral("Error loading localization data: ").size());
        // An absent text compares equal to QString() whether it is null or merely empty, so these
        // checks do not distinguish the two.
        QCOMPARE(i18n.get(QStringLiteral("searching")), QString());
        QCOMPARE(i18n.get(QStringLiteral("exit")), QString());
    }

    // Loads twice through the same object, with the asset root changed in between. The second load
    // fails, and the value 3 from the first one must still be readable.
    void failedReloadKeepsTheTable() {
        I18n i18n = loadedFixture(QStringLiteral("numbers"));
        QCOMPARE(i18n.get(QStringLiteral("count")), QStringLiteral("3"));
        I18n::setAssetRoot(fixtures + QStringLiteral("/broken"));
        // Keeps the expected error message out of the test output.
        StdoutCapture console;
        QVERIFY(!i18n.load());
        QCOMPARE(i18n.get(QStringLiteral("count")), QStringLiteral("3"));
    }

    void valuesAreReadByTheirTextForm_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // A plain literal in a row is stored as a QString and so fits the column type. The number
        // has to read as "3", without a decimal part such as "3.0".
        QTest::newRow("integer") << "count"
                                 << "3";
        QTest::newRow("fraction") << "ratio"
                                  << "2.5";
        QTest::newRow("boolean") << "flag"
                                 << "true";
    }

    void valuesAreReadByTheirTextForm() {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(loadedFixture(QStringLiteral("numbers")).get(key), expected);
    }

    void getFillsTheFirstMarker_data() {
        QTest::addColumn<QString>("key");
        // The optional separates no argument from an empty one: the first leaves "%" in the text,
        // the second removes it and leaves two spaces in "Impresora  lista".
        QTest::addColumn<std::optional<QString>>("argument");
        QTest::addColumn<QString>("expected");

        QTest::newRow("missing key") << "searching" << std::optional<QString>() << "";
        QTest::newRow("missing key, argument") << "searching" << std::optional<QString>("x") << "";
        QTest::newRow("no argument keeps the marker")
            << "one_marker" << std::optional<QString>() << "Impresora % lista";
        QTest::newRow("argument") << "one_marker" << std::optional<QString>("Cocina")
                                  << "Impresora Cocina lista";
        QTest::newRow("empty argument") << "one_marker" << std::optional<QString>("") << "Impresora  lista";
        // The "%" that arrives with the argument stays as text: one call fills one marker and does
        // not look at the result again.
        QTest::newRow("argument with a marker")
            << "one_marker" << std::optional<QString>("50%") << "Impresora 50% lista";
        QTest::newRow("second marker stays")
            << "two_markers" << std::optional<QString>("comandas") << "Rol comandas asignado a %";
        // With no marker to fill, the argument is dropped and not appended.
        QTest::newRow("text without marker") << "count" << std::optional<QString>("x") << "3";
    }

    void getFillsTheFirstMarker() {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, argument);
        QFETCH(QString, expected);
        QCOMPARE(loadedFixture(QStringLiteral("numbers")).get(key, argument), expected);
    }

    void getMultiFillsMarkersInOrder_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");

        QTest::newRow("missing key") << "searching" << QStringList{"a"} << "";
        // With an empty list the text comes back unchanged, both markers included.
        QTest::newRow("no arguments") << "two_markers" << QStringList{} << "Rol % asignado a %";
        QTest::newRow("one argument")
            << "two_markers" << QStringList{"comandas"} << "Rol comandas asignado a %";
        QTest::newRow("two arguments")
            << "two_markers" << QStringList{"comandas", "Caja"} << "Rol comandas asignado a Caja";
        QTest::newRow("surplus arguments dropped")
            << "two_markers" << QStringList{"comandas", "Caja", "extra"} << "Rol comandas asignado a Caja";
        // Each argument fills the first "%" of the text as it stands, also one the previous argument brought.
        QTest::newRow("marker inside the first argument")
            << "two_markers" << QStringList{"10%", "Caja"} << "Rol 10Caja asignado a %";
    }

    // In the row with a marker inside the argument, "10%" first gives "Rol 10% asignado a %".
    // "Caja" then replaces the "%" that came with "10%", which leaves the text's own second marker
    // unfilled.
    void getMultiFillsMarkersInOrder() {
        QFETCH(QString, key);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(loadedFixture(QStringLiteral("numbers")).getMulti(key, arguments), expected);
    }

    void formatTimeSecondsIs24HourWithSeconds_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("pattern");

        // Adds two rows per locale. 21:05:09 rules out a 12-hour clock, and the anchored pattern
        // leaves no room for an AM or PM suffix. In the morning row both 9:05:09 and 09:05:09
        // pass, since the leading zero may differ between locales, while minutes and seconds must
        // have two digits.
        const auto add = [](const char* name, const QLocale& locale) {
            QTest::newRow(qPrintable(QStringLiteral("%1 evening").arg(QLatin1String(name))))
                << locale << QTime(21, 5, 9) << QStringLiteral("^21:05:09$");
            QTest::newRow(qPrintable(QStringLiteral("%1 morning").arg(QLatin1String(name))))
                << locale << QTime(9, 5, 9) << QStringLiteral("^0?9:05:09$");
        };
        add("en", QLocale(QLocale::English));
        add("es", QLocale(QLocale::Spanish));
        add("es_AR", QLocale(QLocale::Spanish, QLocale::Argentina));
        add("pt", QLocale(QLocale::Portuguese));
        add("fr", QLocale(QLocale::French));
    }

    void formatTimeSecondsIs24HourWithSeconds() {
        QFETCH(QLocale, locale);
        QFETCH(QTime, time);
        QFETCH(QString, pattern);
        // Nothing is loaded here, so the format has to come from the locale alone. The date is
        // arbitrary and must not appear in the result.
        const QString text = I18n(locale).formatTimeSeconds(QDateTime(QDate(2024, 5, 6), time));
        QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
    }

    // Support depends on the language: en_GB and pt_PT count as supported although neither is
    // among the text files checked above.
    void delegateSupportsFourLanguages_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << true;
        QTest::newRow("es_AR") << QLocale(QLocale::Spanish, QLocale::Argentina) << true;
        QTest::newRow("es_ES") << QLocale(QLocale::Spanish, QLocale::Spain) << true;
        QTest::newRow("pt_PT") << QLocale(QLocale::Portuguese, QLocale::Portugal) << true;
        QTest::newRow("fr") << QLocale(QLocale::French) << true;
        QTest::newRow("de") << QLocale(QLocale::German) << false;
        QTest::newRow("it") << QLocale(QLocale::Italian) << false;
    }

    void delegateSupportsFourLanguages() {
        QFETCH(QLocale, locale);
        QFETCH(bool, supported);
        QCOMPARE(I18nDelegate::isSupported(locale), supported);
    }

    // The delegate loads into the root's translations, which the services and the screens both read.
    void delegateLoadMakesTheTableTheCurrentOne() {
        Translations translations;
        // Registered before anything is loaded, so the later checks through the context also prove
        // that the registry follows tables installed afterwards.
        ServiceLocator::instance().registerSingleton<Translations>(translations);
        QObject context;
        const auto argentine = I18nDelegate(translations).load(QLocale(QLocale::Spanish, QLocale::Argentina));
        QCOMPARE(translations.table(), argentine);
        QCOMPARE(translations.table(), translations.table()); // kept
        QCOMPARE(I18n::of(&context), argentine);
        // Builds the expectation from the raw file. Replacing every "%" equals filling the first
        // one here, because this text has exactly one marker.
        const QString expected = readJsonObject(resourceRoot + QStringLiteral("/es_AR.json"))
                                     .value(QStringLiteral("remove_printer_msg"))
                                     .toString()
                                     .replace(QLatin1Char('%'), QStringLiteral("comandas"));
        // The same text is read through a screen's context and then directly from the
        // translations, and both ways must agree.
        QCOMPARE(i18n(&context, QStringLiteral("remove_printer_msg"), QStringLiteral("comandas")), expected);
        QCOMPARE(translations.get(QStringLiteral("remove_printer_msg"), QStringLiteral("comandas")),
                 expected);

        // A failed load still becomes the current table, with empty texts; the one it replaced is unchanged.
        StdoutCapture console;
        const auto german = I18nDelegate(translations).load(QLocale(QLocale::German));
        QVERIFY(console.text().startsWith(QStringLiteral("Error loading localization data: ")));
        QCOMPARE(translations.table(), german);
        QCOMPARE(I18n::of(&context), german);
        QCOMPARE(translations.get(QStringLiteral("exit")), QString());
        // A load installs a new table and does not refill the old one, so whoever still holds the
        // Argentine table keeps its texts.
        QCOMPARE(argentine->get(QStringLiteral("remove_printer_msg"), QStringLiteral("comandas")), expected);
    }
};

// Runs the tests under a QCoreApplication, without needing a display. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(I18nTest)
#include "tst_i18n.moc"
