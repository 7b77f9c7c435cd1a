#include "escpos_error.h"
#include "escpos_generator.h"

#include <QTest>

#include <functional>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text); // spaces are skipped
}

const QByteArray position0 = hex("1B 24 00 00");
const QByteArray endOfStyle = hex("1C 2E");
const QByteArray codeTable40 = hex("1B 74 28");
const QByteArray lf = hex("0A");
const LineStyle normal{};
const LineStyle title{.align = TextAlign::center, .font = TextFont::b, .width = 3, .height = 2};

EscPosGenerator makeGenerator(PaperSize paper = PaperSize::mm80) {
    return EscPosGenerator(paper, CapabilityProfile::fromName(QStringLiteral("default")));
}

QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EscPosError& error) {
        return error.text();
    }
    return {};
}

struct Line {
    QString text;
    LineStyle style;
};

} // namespace

Q_DECLARE_METATYPE(QList<Line>)
Q_DECLARE_METATYPE(std::function<QByteArray(EscPosGenerator&)>)

using Operation = std::function<QByteArray(EscPosGenerator&)>;

class TestEscPosGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The head of a test page as the print service's generator makes it (code table ISO_8859-15 set).
    void testPageHead() {
        EscPosGenerator generator = makeGenerator();
        QCOMPARE(generator.setGlobalCodeTable(QStringLiteral("ISO_8859-15")), codeTable40);

        QByteArray bytes = generator.text(QStringLiteral("Printing test"), title);
        bytes += generator.emptyLines(1);
        bytes += generator.text(QStringLiteral("Printer: Kitchen"), normal);
        bytes += generator.text(QStringLiteral("Interface: Local network"), normal);

        const QByteArray expected =
            position0 + hex("1B 61 31  1B 4D 01  1D 21 21") + endOfStyle + codeTable40 + "Printing test" +
            lf + lf + position0 + hex("1B 61 30  1B 4D 00  1D 21 00") + endOfStyle + codeTable40 +
            "Printer: Kitchen" + lf + position0 + endOfStyle + codeTable40 + "Interface: Local network" + lf;
        QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    }

    // Commands appear only when the style differs from the previous line's; no code table is set here.
    void styleChanges_data() {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray fontA = hex("1B 4D 00");
        QTest::newRow("first normal line chooses font A")
            << QList<Line>{{"x", normal}} << position0 + fontA + endOfStyle + "x" + lf;
        QTest::newRow("same style twice: no style commands")
            << QList<Line>{{"x", normal}, {"y", normal}}
            << position0 + fontA + endOfStyle + "x" + lf + position0 + endOfStyle + "y" + lf;
        QTest::newRow("right, then right again")
            << QList<Line>{{"x", {.align = TextAlign::right}}, {"y", {.align = TextAlign::right}}}
            << position0 + hex("1B 61 32") + fontA + endOfStyle + "x" + lf + position0 + endOfStyle + "y" +
                   lf;
        QTest::newRow("width 2 only, height 8 width 8")
            << QList<Line>{{"x", {.width = 2}}, {"y", {.width = 8, .height = 8}}}
            << position0 + fontA + hex("1D 21 10") + endOfStyle + "x" + lf + position0 + hex("1D 21 77") +
                   endOfStyle + "y" + lf;
        QTest::newRow("bold, underline, reverse on then off")
            << QList<Line>{{"x", {.bold = true, .reverse = true, .underline = true}}, {"y", normal}}
            << position0 + fontA + hex("1B 45 01  1B 2D 01  1D 42 01") + endOfStyle + "x" + lf + position0 +
                   hex("1B 45 00  1B 2D 00  1D 42 00") + endOfStyle + "y" + lf;
        QTest::newRow("font B alone, then back to A")
            << QList<Line>{{"x", {.font = TextFont::b}}, {"y", normal}}
            << position0 + hex("1B 4D 01") + endOfStyle + "x" + lf + position0 + fontA + endOfStyle + "y" +
                   lf;
        QTest::newRow("empty text is still a line")
            << QList<Line>{{"", normal}} << position0 + fontA + endOfStyle + lf;
    }

    void styleChanges() {
        QFETCH(QList<Line>, lines);
        QFETCH(QByteArray, expected);
        EscPosGenerator generator = makeGenerator();
        QByteArray bytes;
        for (const Line& line : lines)
            bytes += generator.text(line.text, line.style);
        QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    }

    void fixedSequences_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("one empty line")
            << Operation([](EscPosGenerator& g) { return g.emptyLines(1); }) << lf;
        QTest::newRow("three empty lines")
            << Operation([](EscPosGenerator& g) { return g.emptyLines(3); }) << hex("0A 0A 0A");
        QTest::newRow("no empty lines")
            << Operation([](EscPosGenerator& g) { return g.emptyLines(0); }) << QByteArray();
        QTest::newRow("feed 2") << Operation([](EscPosGenerator& g) { return g.feed(2); }) << hex("1B 64 02");
        QTest::newRow("full cut") << Operation([](EscPosGenerator& g) { return g.cut(); })
                                  << hex("0A 0A 0A 0A 0A 1D 56 30");
        QTest::newRow("code table of the default profile") << Operation([](EscPosGenerator& g) {
            return g.setGlobalCodeTable(QStringLiteral("ISO_8859-15"));
        }) << codeTable40;
    }

    void fixedSequences() {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, expected);
        EscPosGenerator generator = makeGenerator();
        QCOMPARE(operation(generator).toHex(' '), expected.toHex(' '));
    }

    void encoding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("typographic apostrophes")
            << QStringLiteral("it\u2019s \u2018ok\u2019 \u201Ay\u201B") << QByteArray("it's 'ok' 'y'");
        QTest::newRow("closing guillemet becomes a straight quote; the opening one is Latin-1")
            << QStringLiteral("\u00ABx\u00BB")
            << QByteArray("\xAB"
                          "x\"");
        QTest::newRow("bullet") << QStringLiteral("\u2022 Tea") << QByteArray(". Tea");
        QTest::newRow("Latin-1 letters") << QStringLiteral("Caf\u00E9 \u00D1and\u00FA \u00FF")
                                         << QByteArray("Caf\xE9 \xD1"
                                                       "and\xFA \xFF");
    }

    void encoding() {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        EscPosGenerator generator = makeGenerator();
        const QByteArray head = position0 + hex("1B 4D 00") + endOfStyle;
        QCOMPARE(generator.text(text).toHex(' '), (head + expected + lf).toHex(' '));
    }

    void unencodable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("euro sign") << QStringLiteral("Caf\u00E9 5 \u20AC")
                                   << QStringLiteral(
                                          "Cannot print the character '\u20AC' (U+20AC): it has no "
                                          "Latin-1 byte");
        QTest::newRow("curly double quote") << QStringLiteral("\u201Cx") << QStringLiteral("U+201C");
        QTest::newRow("emoji outside the BMP")
            << QStringLiteral("Bar \U0001F37A") << QStringLiteral("U+1F37A");
        QTest::newRow("escape would start a command")
            << QStringLiteral("A\u001B@")
            << QStringLiteral("Cannot print the control character U+001B as text");
        QTest::newRow("newline would split the line") << QStringLiteral("A\nB") << QStringLiteral("U+000A");
        QTest::newRow("C1 control") << QStringLiteral("A\u0085") << QStringLiteral("U+0085");
    }

    // The failure names the character, and the refused line leaves the style state untouched: the next
    // normal line still carries what a first line carries.
    void unencodable() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        EscPosGenerator generator = makeGenerator();
        QVERIFY(errorOf([&] { generator.text(text, title); }).contains(error));
        QCOMPARE(generator.text(QStringLiteral("x")).toHex(' '),
                 (position0 + hex("1B 4D 00") + endOfStyle + "x" + lf).toHex(' '));
    }

    void invalidArguments_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("error");
        QTest::newRow("width 0") << Operation([](EscPosGenerator& g) { return g.text("x", {.width = 0}); })
                                 << QStringLiteral("Text width must be 1 to 8, not 0");
        QTest::newRow("height 9") << Operation([](EscPosGenerator& g) { return g.text("x", {.height = 9}); })
                                  << QStringLiteral("Text height must be 1 to 8, not 9");
        QTest::newRow("feed 256") << Operation([](EscPosGenerator& g) { return g.feed(256); })
                                  << QStringLiteral("Feed must be 0 to 255 lines, not 256");
        QTest::newRow("code table the profile lacks")
            << Operation([](EscPosGenerator& g) { return g.setGlobalCodeTable(QStringLiteral("UTF-8")); })
            << QStringLiteral("Printer capability profile \"default\" has no code table \"UTF-8\"");
    }

    void invalidArguments() {
        QFETCH(Operation, operation);
        QFETCH(QString, error);
        EscPosGenerator generator = makeGenerator();
        QCOMPARE(errorOf([&] { operation(generator); }), error);
    }

    // A table the profile lacks leaves the one set before in force.
    void failedCodeTableKeepsThePreviousOne() {
        EscPosGenerator generator = makeGenerator();
        generator.setGlobalCodeTable(QStringLiteral("ISO_8859-15"));
        QVERIFY(!errorOf([&] { generator.setGlobalCodeTable(QStringLiteral("UTF-8")); }).isEmpty());
        QVERIFY(generator.text(QStringLiteral("x")).endsWith(codeTable40 + "x" + lf));
    }

    void columns_data() {
        QTest::addColumn<PaperSize>("paper");
        QTest::addColumn<int>("fontA");
        QTest::addColumn<int>("fontB");
        QTest::newRow("58 mm") << PaperSize::mm58 << 32 << 42;
        QTest::newRow("80 mm") << PaperSize::mm80 << 48 << 64;
    }

    void columns() {
        QFETCH(PaperSize, paper);
        QFETCH(int, fontA);
        QFETCH(int, fontB);
        const EscPosGenerator generator = makeGenerator(paper);
        QCOMPARE(generator.paperSize(), paper);
        QCOMPARE(generator.columns(TextFont::a), fontA);
        QCOMPARE(generator.columns(TextFont::b), fontB);
    }
};

QTEST_GUILESS_MAIN(TestEscPosGenerator)
#include "tst_escpos_generator.moc"
