/*
 * Feeds short hand-written ESC/POS byte streams to EscPosCommandDecoder and compares the
 * operations it returns with an expected list. Each data row holds a stream, its operations and
 * whether the decoder must report that it cannot follow. The test asks for one operation after
 * another until none comes, and only then looks at that flag. The describe() overloads serve the
 * message of a failed comparison and take no part in the comparison itself.
 */
#include <escpos_command_decoder.h>

#include <QTest>

using namespace ReceiptOperations;

namespace {

// Takes ints so that values such as 0xFF and letters can stand in one list without narrowing
// errors. Bytes are appended one at a time, so a 0 in the list is kept as data and does not end
// the array.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int value : values)
        out += char(value);
    return out;
}

// Font B, bold, underline 2, reverse, width 1 and height 2 read "B bold u2 reverse 1x2";
// attributes that are off leave no text.
QString describe(const CharacterStyle& style) {
    return QStringLiteral("%1%2 u%3%4 %5x%6")
        .arg(style.fontB ? "B" : "A", style.bold ? " bold" : "")
        .arg(style.underline)
        .arg(style.reverse ? " reverse" : "")
        .arg(style.width)
        .arg(style.height);
}

QString describe(const ReceiptOperation& operation) {
    // The visitor is instantiated for every type in the variant, and if constexpr drops the
    // branches that do not match, so each branch may use fields that only its own type has. The
    // last else takes whatever type is left: a new operation needs its own branch before it.
    return std::visit(
        [](const auto& op) -> QString {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, Character>)
                return QStringLiteral("Character '%1' (%2)").arg(op.character, describe(op.style));
            else if constexpr (std::is_same_v<Op, Tab>)
                return QStringLiteral("Tab (%1)").arg(describe(op.style));
            else if constexpr (std::is_same_v<Op, PrintLine>)
                return QStringLiteral("PrintLine");
            else if constexpr (std::is_same_v<Op, FeedLines>)
                return QStringLiteral("FeedLines %1").arg(op.lines);
            else if constexpr (std::is_same_v<Op, FeedDots>)
                return QStringLiteral("FeedDots %1").arg(op.dots);
            else if constexpr (std::is_same_v<Op, SetLineSpacing>)
                return QStringLiteral("SetLineSpacing %1").arg(op.dots);
            else if constexpr (std::is_same_v<Op, SetAlign>)
                return QStringLiteral("SetAlign %1").arg(int(op.align));
            else if constexpr (std::is_same_v<Op, Reset>)
                return QStringLiteral("Reset");
            else if constexpr (std::is_same_v<Op, Cut>)
                return QStringLiteral("Cut");
            else if constexpr (std::is_same_v<Op, BitImage>)
                return QStringLiteral("BitImage %1 columns × %2 bytes, %3 × %4 dots, %5")
                    .arg(op.columns)
                    .arg(op.bytesPerColumn)
                    .arg(op.columnWidth)
                    .arg(op.dotHeight)
                    .arg(QString::fromLatin1(op.data.toHex()));
            else if constexpr (std::is_same_v<Op, RasterImage>)
                return QStringLiteral("RasterImage %1 × %2 bytes, scale %3 × %4, %5")
                    .arg(op.rowBytes)
                    .arg(op.rows)
                    .arg(op.scaleX)
                    .arg(op.scaleY)
                    .arg(QString::fromLatin1(op.data.toHex()));
            else if constexpr (std::is_same_v<Op, Barcode>)
                return QStringLiteral("Barcode %1 '%2' module %3 height %4%5%6")
                    .arg(op.system)
                    .arg(QString::fromLatin1(op.data))
                    .arg(op.moduleWidth)
                    .arg(op.barHeight)
                    .arg(op.textAbove ? " text above" : "", op.textBelow ? " text below" : "");
            else
                return QStringLiteral("QrCode '%1' module %2 correction %3")
                    .arg(QString::fromLatin1(op.data))
                    .arg(op.moduleSize)
                    .arg(op.errorCorrection);
        },
        operation);
}

QString describe(const QList<ReceiptOperation>& operations) {
    QStringList lines;
    for (const ReceiptOperation& operation : operations)
        lines.append(describe(operation));
    return lines.join(QStringLiteral("; "));
}

// Only for characters in Latin-1. Rows that expect others, such as the euro sign, build Character
// from a QChar code point.
Character character(char c, CharacterStyle style = {}) {
    return Character{QLatin1Char(c), style};
}

} // namespace

// Each stream: the operations it decodes to, and whether the decoder gave up on it at the end. Commands
// that change nothing on paper yield nothing, but the bytes after them must still be read as what they are.
class TestEscPosCommandDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the two slots by the _data suffix and runs decodes() once for each row added
    // here.
    void decodes_data();
    void decodes();
};

void TestEscPosCommandDecoder::decodes_data() {
    // The column names and types must match the QFETCH lines in decodes(), which look them up at
    // run time.
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<ReceiptOperation>>("expected");
    QTest::addColumn<bool>("cannotFollow");

    const CharacterStyle bold{.bold = true};
    QTest::newRow("characters keep the style they were printed in")
        << bytes({0x1B, 'E', 1, 'a', 0x1B, 'E', 0, 'b'})
        << QList<ReceiptOperation>{character('a', bold), character('b')} << false;
    // 0x19 is 0x01 + 0x08 + 0x10: font B, bold and double height, with the width left at 1. The
    // underline and reverse commands then add to this style and do not replace it.
    QTest::newRow("ESC ! then ESC - 2 and GS B")
        << bytes({0x1B, '!', 0x19, 0x1B, '-', '2', 0x1D, 'B', 1, 'x'})
        << QList<ReceiptOperation>{character(
               'x', {.fontB = true, .bold = true, .underline = 2, .reverse = true, .width = 1, .height = 2})}
        << false;
    // The high half of 0x21 gives the width, 2 + 1 = 3, and the low half the height, 1 + 1 = 2.
    QTest::newRow("GS ! multiplies width and height")
        << bytes({0x1D, '!', 0x21, 'y'}) << QList<ReceiptOperation>{character('y', {.width = 3, .height = 2})}
        << false;
    // 0xA4 is the euro sign in the table chosen with 40, and 0x9C is the pound sign in CP437. The
    // second character must also have lost the bold set before the reset.
    QTest::newRow("the code table applies until ESC @ brings back CP437 and the plain style")
        << bytes({0x1B, 't', 40, 0x1B, 'E', 1, 0xA4, 0x1B, '@', 0x9C})
        << QList<ReceiptOperation>{Character{QChar(0x20AC), bold}, Reset{}, Character{QChar(0x00A3), {}}}
        << false;
    QTest::newRow("control bytes print nothing")
        << bytes({0x0D, 0x00, 0x18, 'z'}) << QList<ReceiptOperation>{character('z')} << false;
    // The lengths come in several ways: fixed, as for ESC p with three parameters; counted, as the
    // 2, 0 after ESC ( A; ended by NUL, as the tab list; and computed, as ESC & with 3 bytes × 1
    // column for one character. A length wrong by one byte would turn a parameter such as '5' into
    // text or swallow the final 'k'.
    QTest::newRow("skipped commands are read past by their lengths")
        << bytes({0x1B, 'p',  0,    25,   250, 0x10, 0x04, 1,    0x1B, 'c', '5',  0,   0x1D, 'L',  0,
                  0,    0x1C, '.',  0x1B, '(', 'A',  2,    0,    0,    0,   0x1D, '(', 'L',  2,    0,
                  48,   49,   0x1B, 'D',  8,   16,   0,    0x1B, '&',  3,   'A',  'A', 1,    0xFF, 0xFF,
                  0xFF, 0x10, 0x14, 8,    1,   3,    20,   1,    6,    2,   8,    'k'})
        << QList<ReceiptOperation>{character('k')} << false;
    QTest::newRow("feeds and line spacing")
        << bytes({0x1B, '3', 40, 0x1B, 'd', 2, 0x1B, 'J', 7, 0x0A, 0x1B, '2'})
        << QList<ReceiptOperation>{SetLineSpacing{40}, FeedLines{2}, FeedDots{7}, PrintLine{},
                                   SetLineSpacing{defaultLineSpacing}}
        << false;
    QTest::newRow("alignment as a number or a digit")
        << bytes({0x1B, 'a', 1, 0x1B, 'a', '2', 0x1B, 'a', 0})
        << QList<ReceiptOperation>{SetAlign{Align::center}, SetAlign{Align::right}, SetAlign{Align::left}}
        << false;
    QTest::newRow("a tab carries the font it spaces in")
        << bytes({0x1B, 'M', 1, 0x09}) << QList<ReceiptOperation>{Tab{{.fontB = true}}} << false;
    // GS V 66 carries one more byte, the feed of 3. It must be consumed before 'c', and it yields
    // no feed operation of its own.
    QTest::newRow("cuts, with and without a feed")
        << bytes({0x1B, 'i', 0x1B, 'm', 0x1D, 'V', '0', 0x1D, 'V', 66, 3, 'c'})
        << QList<ReceiptOperation>{Cut{}, Cut{}, Cut{}, Cut{}, character('c')} << false;
    // This form of GS k gives its length, here 3, so 'd' is already ordinary text after the
    // barcode.
    QTest::newRow("a barcode takes the GS h, GS w and GS H set before it")
        << bytes({0x1D, 'h', 80, 0x1D, 'w', 2, 0x1D, 'H', '2', 0x1D, 'k', 73, 3, 'a', 'b', 'c', 'd'})
        << QList<ReceiptOperation>{Barcode{.system = 73,
                                           .data = "abc",
                                           .moduleWidth = 2,
                                           .barHeight = 80,
                                           .textAbove = false,
                                           .textBelow = true},
                                   character('d')}
        << false;
    // The height of 80 set before the reset must not reach the barcode: the fields left out of the
    // expected value stand at their member defaults. The NUL is added through bytes() because
    // appending a string literal leaves its terminator out.
    QTest::newRow("a barcode ended by NUL, after ESC @ put the settings back")
        << bytes({0x1D, 'h', 80, 0x1B, '@', 0x1D, 'k', 2}) + "400638133393" + bytes({0})
        << QList<ReceiptOperation>{Reset{}, Barcode{.system = 2, .data = "400638133393"}} << false;
    // Each length counts the two function bytes and what follows them, so storing "hi" takes 3 + 2
    // = 5. Functions 67, 69 and 80 only store the size, the correction and the data; 81 alone
    // yields an operation.
    QTest::newRow("a QR code prints the data and settings stored before")
        << bytes({0x1D, '(', 'k', 3, 0,  49, 67, 4,   0x1D, '(',  'k', 3,   0, 49, 69, 49, 0x1D,
                  '(',  'k', 5,   0, 49, 80, 48, 'h', 'i',  0x1D, '(', 'k', 3, 0,  49, 81, 48})
        << QList<ReceiptOperation>{QrCode{.data = "hi", .moduleSize = 4, .errorCorrection = 49}} << false;
    // The four bytes after the mode are two little-endian numbers, 1 byte per row and 2 rows, so
    // exactly 2 bytes of data follow.
    QTest::newRow("a raster image at double width and height")
        << bytes({0x1D, 'v', '0', '3', 1, 0, 2, 0, 0xF0, 0x0F})
        << QList<ReceiptOperation>{RasterImage{
               .rowBytes = 1, .rows = 2, .scaleX = 2, .scaleY = 2, .data = bytes({0xF0, 0x0F})}}
        << false;
    // Mode 33 has 3 bytes per column, so 2 columns take 6 bytes; mode 0 has one byte per column.
    // Its dots are coarser, each drawn 2 wide and 3 high.
    QTest::newRow("bit images of 24 and 8 dots")
        << bytes({0x1B, '*', 33, 2, 0, 1, 2, 3, 4, 5, 6, 0x1B, '*', 0, 1, 0, 0x81})
        << QList<ReceiptOperation>{BitImage{.columns = 2,
                                            .bytesPerColumn = 3,
                                            .columnWidth = 1,
                                            .dotHeight = 1,
                                            .data = bytes({1, 2, 3, 4, 5, 6})},
                                   BitImage{.columns = 1,
                                            .bytesPerColumn = 1,
                                            .columnWidth = 2,
                                            .dotHeight = 3,
                                            .data = bytes({0x81})}}
        << false;
    // The length of an unknown command cannot be known, so 'b' must not be taken for text.
    QTest::newRow("an unknown command ends the stream")
        << QByteArray("a") + bytes({0x1B, 0x01}) + "b" << QList<ReceiptOperation>{character('a')} << true;
    // The header promises 4 × 16 = 64 bytes and one follows, so no partial image may come out.
    QTest::newRow("a raster image cut short")
        << bytes({0x1D, 'v', '0', 0, 4, 0, 16, 0, 0xFF}) << QList<ReceiptOperation>{} << true;
    QTest::newRow("a command cut short at the end")
        << QByteArray("x") + bytes({0x1D, '!'}) << QList<ReceiptOperation>{character('x')} << true;
    // A NUL does follow, but only after 300 characters: the decoder must give up before it gets
    // that far.
    QTest::newRow("barcode data with no NUL in reach")
        << bytes({0x1D, 'k', 4}) + QByteArray(300, 'A') + bytes({0}) << QList<ReceiptOperation>{} << true;
    QTest::newRow("more than 32 tab positions")
        << bytes({0x1B, 'D'}) + QByteArray(40, 8) + bytes({0}) << QList<ReceiptOperation>{} << true;
    QTest::newRow("user characters outside the printable range")
        << bytes({0x1B, '&', 3, 0x10, 0x20, 'q'}) << QList<ReceiptOperation>{} << true;
    QTest::newRow("a cut mode that does not exist")
        << bytes({0x1D, 'V', 7, 'x'}) << QList<ReceiptOperation>{} << true;
}

void TestEscPosCommandDecoder::decodes() {
    QFETCH(QByteArray, stream);
    QFETCH(QList<ReceiptOperation>, expected);
    QFETCH(bool, cannotFollow);

    EscPosCommandDecoder decoder(stream);
    QList<ReceiptOperation> decoded;
    // Every operation consumes at least one byte.
    for (qsizetype i = 0; i <= stream.size(); ++i) {
        // A stream of n bytes can give at most n operations, so n + 1 calls leave room for the
        // empty answer at the end. A decoder that kept returning operations would fail the
        // comparison below and not hang the test.
        std::optional<ReceiptOperation> operation = decoder.next();
        if (!operation)
            break;
        decoded.append(std::move(*operation));
    }
    // QVERIFY2 with describe() shows both lists in full.
    QVERIFY2(decoded == expected,
             qPrintable(describe(decoded) + QStringLiteral("\n   expected: ") + describe(expected)));
    QCOMPARE(decoder.cannotFollow(), cannotFollow);
    QVERIFY(!decoder.next()); // the end stays the end
}

// The class is declared in a source file, so the moc output has to be included at its end for
// Q_OBJECT to link.
QTEST_MAIN(TestEscPosCommandDecoder)
#include "tst_escpos_command_decoder.moc"
