/*
 * Checks the text styles and the fonts behind them. The weight names are mapped to numeric
 * weights, the form style is changed step by step through its with methods, and each family name
 * is resolved to the font that Qt really picks. The last check needs the bundled fonts registered
 * first; the others look at the requested font alone.
 */
#include <styles/app_fonts.h>
#include <styles/tesmor_text_styles.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

class TestTextStyles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void weights_data() {
        QTest::addColumn<QString>("weight");
        QTest::addColumn<int>("fontWeight");
        QTest::newRow("black") << QStringLiteral("black") << 900;
        QTest::newRow("extra-bold") << QStringLiteral("extra-bold") << 800;
        QTest::newRow("bold") << QStringLiteral("bold") << 700;
        QTest::newRow("semi-bold") << QStringLiteral("semi-bold") << 600;
        QTest::newRow("medium") << QStringLiteral("medium") << 500;
        QTest::newRow("regular") << QStringLiteral("regular") << 400;
        // Without a known name the weight is 400. The match is case-sensitive, so "Bold" gives 400
        // where "bold" gives 700.
        QTest::newRow("empty") << QString() << 400;
        QTest::newRow("other case") << QStringLiteral("Bold") << 400;
    }

    void weights() {
        QFETCH(QString, weight);
        QFETCH(int, fontWeight);
        const TextStyle style = TesmorTextStyles::style(weight, QColor(0xFF0B051D), 15);
        QCOMPARE(int(style.font.weight()), fontWeight);
        QCOMPARE(style.font.family(), QStringLiteral("Plus Jakarta Sans"));
        QCOMPARE(style.font.pixelSize(), 15);
        QCOMPARE(style.color, QColor(0xFF0B051D));
        // The style must carry no line decoration, whatever the weight.
        QVERIFY(!style.font.underline() && !style.font.strikeOut() && !style.font.overline());
    }

    void formTextStyle() {
        const TextStyle form = TesmorTextStyles::formTextStyle();
        QCOMPARE(form.font.family(), QStringLiteral("Plus Jakarta Sans"));
        QCOMPARE(int(form.font.weight()), 400);
        QCOMPARE(form.font.pixelSize(), 12);
        QCOMPARE(form.color, QColor(0xFF1B0506));
        // The calls chain, each working on the result of the one before; form is const and keeps
        // its size of 12 while line gets 10.
        const TextStyle line = form.withSize(10).withColor(Qt::darkGray).withFamily(AppFonts::robotoMono);
        QCOMPARE(line.font.pixelSize(), 10);
        QCOMPARE(line.font.family(), QStringLiteral("RobotoMono"));
        QCOMPARE(line.color, QColor(Qt::darkGray));
    }

    // The families the screens name are drawn with the bundled files, not a fallback.
    void familiesResolve_data() {
        // The first column is the name the code asks for, the second the start of the family name
        // that must answer.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("drawnWith");
        QTest::newRow("Plus Jakarta Sans")
            << AppFonts::plusJakartaSans << QStringLiteral("Plus Jakarta Sans");
        QTest::newRow("BricolageGrotesque")
            << AppFonts::bricolageGrotesque << QStringLiteral("Bricolage Grotesque");
        // (the files call it "Bricolage Grotesque 96pt ExtraBold")
        QTest::newRow("RobotoMono") << AppFonts::robotoMono << QStringLiteral("Roboto Mono");
        QTest::newRow("Material Icons") << AppFonts::materialIcons << QStringLiteral("Material Icons");
    }

    void familiesResolve() {
        QFETCH(QString, family);
        QFETCH(QString, drawnWith);
        // An empty list means that no font failed to register. It must come before the lookup
        // below, which would otherwise find a fallback.
        QCOMPARE(AppFonts::registerAll(), QStringList());
        // QFont gives back the name it was asked for; QFontInfo tells the font that was matched.
        const QString drawn = QFontInfo(QFont(family)).family();
        QVERIFY2(drawn.startsWith(drawnWith), qPrintable(drawn));
    }
};

// Fonts need a GUI application, which the guiless main does not create.
QTEST_MAIN(TestTextStyles)
#include "tst_text_styles.moc"
