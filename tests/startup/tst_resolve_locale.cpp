/*
 * Checks which locale resolveLocale() picks for a preferred one. The table covers a country that
 * is kept, countries that fall back to their bare language, and the Spanish default for an
 * unsupported language or no preference.
 */
#include <screens/resolve_locale.h>

#include <QTest>

class TestResolveLocale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolves_data() {
        QTest::addColumn<QString>("preferred"); // empty: no preferred locale
        QTest::addColumn<QString>("expected");  // BCP 47 name of the resolved locale

        // bcp47Name() leaves out a territory that the language already implies, so es_ES reads as
        // "es" in any case, while an Argentine locale reads as "es-AR".
        QTest::newRow("es_AR keeps its country") << QStringLiteral("es_AR") << QStringLiteral("es-AR");
        QTest::newRow("es_ES falls back to es") << QStringLiteral("es_ES") << QStringLiteral("es");
        QTest::newRow("es_MX falls back to es") << QStringLiteral("es_MX") << QStringLiteral("es");
        QTest::newRow("en_GB falls back to en") << QStringLiteral("en_GB") << QStringLiteral("en");
        QTest::newRow("en_US falls back to en") << QStringLiteral("en_US") << QStringLiteral("en");
        QTest::newRow("pt_PT falls back to pt") << QStringLiteral("pt_PT") << QStringLiteral("pt");
        QTest::newRow("fr_CA falls back to fr") << QStringLiteral("fr_CA") << QStringLiteral("fr");
        QTest::newRow("de_DE is unsupported") << QStringLiteral("de_DE") << QStringLiteral("es");
        QTest::newRow("no preferred locale") << QString() << QStringLiteral("es");
    }

    void resolves() {
        QFETCH(QString, preferred);
        QFETCH(QString, expected);
        // No preference is passed as nullopt, because a QLocale built from an empty string would
        // still count as a locale.
        const std::optional<QLocale> locale =
            preferred.isEmpty() ? std::nullopt : std::optional(QLocale(preferred));
        QCOMPARE(resolveLocale(locale).bcp47Name(), expected);
    }

    // The preferred locale itself is used, not a look-alike: its territory survives.
    void matchingCountryGivesThePreferredLocale() {
        const QLocale resolved = resolveLocale(QLocale(QLocale::Spanish, QLocale::Argentina));
        QCOMPARE(resolved.language(), QLocale::Spanish);
        QCOMPARE(resolved.territory(), QLocale::Argentina);
    }
};

QTEST_GUILESS_MAIN(TestResolveLocale)
#include "tst_resolve_locale.moc"
