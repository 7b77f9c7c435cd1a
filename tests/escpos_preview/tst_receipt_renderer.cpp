/*
 * Renders whole receipts with ReceiptRenderer::render() and checks both the preview's records,
 * such as text lines, picture areas, cuts and the ending, and the pixels of its image. Some
 * streams come from EscPosGenerator, as the hub sends them, and others are written byte by byte.
 * The table-driven tests check many streams in the same way, while the layout and picture tests
 * measure single receipts against positions worked out by hand. The last tests feed malformed,
 * oversized and random streams and check that the image keeps its width and a limited height.
 */
#include <receipt_renderer.h>

#include <escpos_generator.h>
#include <models/network_printer.h>
#include <models/printing_job_data.h>

#include <QRandomGenerator>
#include <QTest>

namespace {

using Ending = ReceiptPreview::Ending;

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int value : values)
        out += char(value);
    return out;
}

// Each call makes a new generator, so a stream built from one starts without state from another.
// The code table is set here because the accented text in these tests has to be encoded in it.
EscPosGenerator hubGenerator(PaperSize paper) {
    EscPosGenerator generator(paper, CapabilityProfile::fromName(QStringLiteral("default")));
    generator.setGlobalCodeTable(QStringLiteral("ISO_8859-15"));
    return generator;
}

// The bytes the hub sends for its test page: the page, two lines of feed and the cut.
QByteArray testPage(PaperSize paper) {
    EscPosGenerator generator = hubGenerator(paper);
    // The name, MAC and IP address given here come back in testPageLines in streams_data(), as
    // does the time below; change them together.
    const NetworkPrinter printer(QStringLiteral("127.0.0.9"), std::nullopt,
                                 QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Cocina"));
    const PrintingJob job =
        PrintingJob::createTest(generator, printer, QStringLiteral("2026-12-15 10:00:00"));
    return job.bytes + generator.feed(2) + generator.cut();
}

QByteArray styledText() {
    EscPosGenerator generator = hubGenerator(PaperSize::mm80);
    QByteArray out =
        generator.text(QStringLiteral("Mesa 4"), {.align = TextAlign::center, .width = 2, .height = 2});
    out += generator.text(QStringLiteral("Café con leche 2,50"), {.bold = true});
    out += generator.text(QStringLiteral("Total"), {.align = TextAlign::right, .underline = true});
    return out;
}

// GS v 0: a 32 × 16 logo, left half black, right half white.
QByteArray rasterLogo() {
    // After the mode at index 3 come 4 bytes per row, which is 32 dots, and 16 rows. With 64 bytes
    // of data the stream is 72 bytes long.
    QByteArray out = bytes({0x1D, 'v', '0', 0, 4, 0, 16, 0});
    for (int row = 0; row < 16; ++row)
        out += bytes({0xFF, 0xFF, 0x00, 0x00});
    return out;
}

// Starts with ESC a 1, so the symbol is centred, which qrCodeModules() checks.
QByteArray qrCode(const QByteArray& data, int moduleSize) {
    // The stored length also counts the bytes 49, 80 and 48 before the data. For 24 bytes of data
    // it is 27, sent as low byte 27 and high byte 0.
    const int storeLength = int(data.size()) + 3;
    return bytes({0x1B, 'a', 1}) + bytes({0x1D, '(', 'k', 3, 0, 49, 67, moduleSize}) +
           bytes({0x1D, '(', 'k', 3, 0, 49, 69, 49}) +
           bytes({0x1D, '(', 'k', storeLength & 0xFF, storeLength >> 8, 49, 80, 48}) + data +
           bytes({0x1D, '(', 'k', 3, 0, 49, 81, 48});
}

// "{B" selects code set B and counts towards the length: "A-1234" is sent as 8 bytes. The length
// is a single byte, so data must stay within 253 bytes.
QByteArray code128(const QByteArray& data) {
    const QByteArray withSet = "{B" + data;
    return bytes({0x1D, 'h', 80, 0x1D, 'w', 2, 0x1D, 'H', 2, 0x1D, 'k', 73, int(withSet.size())}) + withSet;
}

QStringList texts(const ReceiptPreview& preview) {
    QStringList lines;
    for (const ReceiptPreview::TextLine& line : preview.textLines)
        lines.append(line.text);
    return lines;
}

// Clipping to the image keeps pixel() within its bounds. An area wholly outside leaves an empty
// rectangle, whose bottom lies above its top, so the loops do not run and the count is 0.
int darkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

// Uses the same threshold as darkPixels() but does not clip, so the caller must pass a point
// inside the image.
bool isDark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

} // namespace

class TestReceiptRenderer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streams_data();
    void streams();
    void textLayout();
    void rasterLogoPixels();
    void qrCodeModules();
    void barcodeBars();
    void boundedForHostileInput_data();
    void boundedForHostileInput();
    void randomBytesNeverCrash();
};

// Each stream: the paper width, how the preview ends, its text lines and the pictures it holds.
void TestReceiptRenderer::streams_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("width");
    // The ending is carried as an int, and streams() casts the preview's value to match.
    QTest::addColumn<int>("ending");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("barcodes");
    QTest::addColumn<int>("qrCodes");
    QTest::addColumn<int>("cuts");

    const int complete = int(Ending::complete);
    const int cannotFollow = int(Ending::cannotFollow);
    const QStringList testPageLines{QStringLiteral("Printing test"),
                                    QStringLiteral("Printer: Cocina"),
                                    QStringLiteral("Interface: Local network"),
                                    QStringLiteral("MAC: 00:11:22:33:44:55"),
                                    QStringLiteral("IP: 127.0.0.9"),
                                    QStringLiteral("GenerationTime:  2026-12-15 10:00:00")};
    // A normal character is 12 dots wide, so 576 dots hold 48 columns and the longest line, 36
    // characters, fits without wrapping.
    QTest::newRow("test page 80 mm") << testPage(PaperSize::mm80) << 576 << complete << testPageLines << 0
                                     << 0 << 0 << 1;
    // 32 columns on 58 mm paper: the last line wraps.
    QStringList narrowLines = testPageLines.mid(0, 5);
    // The 36 characters split into 32 and 4. The break falls inside the time, not at the space
    // before it.
    narrowLines << QStringLiteral("GenerationTime:  2026-12-15 10:0") << QStringLiteral("0:00");
    QTest::newRow("test page 58 mm") << testPage(PaperSize::mm58) << 384 << complete << narrowLines << 0 << 0
                                     << 0 << 1;
    QTest::newRow("styled text in ISO 8859-15")
        << styledText() << 576 << complete
        << QStringList{QStringLiteral("Mesa 4"), QStringLiteral("Café con leche 2,50"),
                       QStringLiteral("Total")}
        << 0 << 0 << 0 << 0;
    QTest::newRow("euro sign in ISO 8859-15") << bytes({0x1B, 't', 40, 0xA4, 0x0A}) << 576 << complete
                                              << QStringList{QStringLiteral("€")} << 0 << 0 << 0 << 0;
    QTest::newRow("CP437 after a reset") << bytes({0x1B, '@', 0x81, 0x9C, 0x0A}) << 576 << complete
                                         << QStringList{QStringLiteral("ü£")} << 0 << 0 << 0 << 0;
    // 0x38 is 0x08 + 0x10 + 0x20: bold, double height and double width. A character is then 24
    // dots wide, 576 / 24 = 24 fit on a line, and 30 wrap into 24 and 6.
    QTest::newRow("ESC ! modes and a long line that wraps")
        << bytes({0x1B, '!', 0x38}) + QByteArray(30, 'x') + "\n"
        << 576 << complete << QStringList{QString(24, u'x'), QString(6, u'x')} << 0 << 0 << 0 << 0;
    QTest::newRow("raster logo") << rasterLogo() << 576 << complete << QStringList{} << 1 << 0 << 0 << 0;
    // Two columns of 3 bytes make 6 bytes of data, and the line feed after them ends the line. A
    // line that holds only an image must not appear among the text lines.
    QTest::newRow("ESC * bit image line") << bytes({0x1B, '*', 33, 2, 0, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF, '\n'})
                                          << 576 << complete << QStringList{} << 1 << 0 << 0 << 0;
    QTest::newRow("QR code") << qrCode("https://example.com/t/42", 4) << 576 << complete << QStringList{} << 0
                             << 0 << 1 << 0;
    // The text printed under the bars belongs to the barcode and is not listed as a text line.
    QTest::newRow("CODE128 barcode") << code128("A-1234") << 576 << complete << QStringList{} << 0 << 1 << 0
                                     << 0;
    QTest::newRow("EAN13 with NUL ending") << bytes({0x1D, 'k', 2}) + "400638133393" + bytes({0}) << 384
                                           << complete << QStringList{} << 0 << 1 << 0 << 0;
    QTest::newRow("skipped commands keep the text")
        << bytes({0x1B, 'p', 0, 25,   250, 0x10, 0x04, 1,   0x1B, 'c', '5', 0, 0x1D,
                  'L',  0,   0, 0x1C, '.', 0x1B, '(',  'A', 2,    0,   0,   0}) +
               "ok\n"
        << 576 << complete << QStringList{QStringLiteral("ok")} << 0 << 0 << 0 << 0;
    // Both kinds of cut are recorded, and the 3 after GS V 66 is its feed, not a character.
    QTest::newRow("ESC i cut and GS V 66 cut")
        << QByteArray("a\n") + bytes({0x1B, 'i', 0x1D, 'V', 66, 3}) << 576 << complete
        << QStringList{QStringLiteral("a")} << 0 << 0 << 0 << 2;
    // What was printed before the decoder gave up stays in the preview; nothing after that point
    // may appear.
    QTest::newRow("unknown command after text")
        << QByteArray("before\n") + bytes({0x1B, 0x01}) + "after\n"
        << 576 << cannotFollow << QStringList{QStringLiteral("before")} << 0 << 0 << 0 << 0;
    // The 20 bytes are the 8 of the header and 12 of the 64 data bytes. The image is left out as a
    // whole, yet the preview still has a height above 0.
    QTest::newRow("truncated raster")
        << rasterLogo().left(20) << 576 << cannotFollow << QStringList{} << 0 << 0 << 0 << 0;
    QTest::newRow("truncated command at the end")
        << QByteArray("x\n") + bytes({0x1D, '!'}) << 576 << cannotFollow << QStringList{QStringLiteral("x")}
        << 0 << 0 << 0 << 0;
}

void TestReceiptRenderer::streams() {
    QFETCH(QByteArray, stream);
    QFETCH(int, width);
    QFETCH(int, ending);
    QFETCH(QStringList, lines);
    QFETCH(int, images);
    QFETCH(int, barcodes);
    QFETCH(int, qrCodes);
    QFETCH(int, cuts);

    // Only the width is set here; the height limit stays at its default.
    const ReceiptPreview preview = ReceiptRenderer::render(stream, {.widthDots = width});

    QCOMPARE(int(preview.ending), ending);
    QCOMPARE(preview.image.width(), width);
    QVERIFY(preview.image.height() > 0);
    QCOMPARE(texts(preview), lines);
    QCOMPARE(preview.rasterImages.size(), images);
    QCOMPARE(preview.barcodes.size(), barcodes);
    QCOMPARE(preview.qrCodes.size(), qrCodes);
    QCOMPARE(preview.cuts.size(), cuts);
    // The recorded rectangles must match what was drawn: each lies inside the image and holds some
    // ink. A row that expects a blank line would therefore fail here.
    for (const ReceiptPreview::TextLine& line : preview.textLines) {
        QVERIFY2(preview.image.rect().contains(line.rect), qPrintable(line.text));
        QVERIFY2(darkPixels(preview.image, line.rect) > 0, qPrintable(line.text));
    }
}

void TestReceiptRenderer::textLayout() {
    // No options are passed, so the positions below rest on a default width of 576 dots.
    const ReceiptPreview preview = ReceiptRenderer::render(styledText());
    QCOMPARE(preview.textLines.size(), 3);
    const QRect title = preview.textLines[0].rect;
    const QRect item = preview.textLines[1].rect;
    const QRect total = preview.textLines[2].rect;

    // "Mesa 4" at double width and height, centred.
    QCOMPARE(title.size(), QSize(6 * 24, 48));
    // Half of 576 is 288. The title spans 216 to 359, and QRect rounds its centre down to 287,
    // hence the tolerance of one.
    QVERIFY(qAbs(title.center().x() - 288) <= 1);
    // Left aligned, normal size, bold: more ink per character than a regular line.
    QCOMPARE(item.left(), 0);
    QCOMPARE(item.height(), 24);
    // Right aligned and underlined: the bottom row is dark under the whole word.
    QCOMPARE(total.right(), 575);
    // The area is a single row of pixels, so a count equal to its width means that the underline
    // has no gaps, not even between letters.
    QCOMPARE(darkPixels(preview.image, QRect(total.left(), total.bottom(), total.width(), 1)), total.width());

    // Both streams hold the same letters at the same size, so a difference in ink can only come
    // from the weight.
    const QByteArray regular = hubGenerator(PaperSize::mm80).text(QStringLiteral("MMMM"));
    const QByteArray bold = hubGenerator(PaperSize::mm80).text(QStringLiteral("MMMM"), {.bold = true});
    const ReceiptPreview regularPreview = ReceiptRenderer::render(regular);
    const ReceiptPreview boldPreview = ReceiptRenderer::render(bold);
    QVERIFY(darkPixels(boldPreview.image, boldPreview.textLines[0].rect) >
            darkPixels(regularPreview.image, regularPreview.textLines[0].rect));

    // ESC a only counts at the start of a line.
    const ReceiptPreview late = ReceiptRenderer::render(QByteArray("ab") + bytes({0x1B, 'a', 2}) + "cd\n");
    // "ab" is already on the line when the right alignment arrives, so the line keeps its left
    // edge at 0.
    QCOMPARE(late.textLines[0].rect.left(), 0);
}

void TestReceiptRenderer::rasterLogoPixels() {
    const ReceiptPreview preview = ReceiptRenderer::render(bytes({0x1B, 'a', 1}) + rasterLogo());
    QCOMPARE(preview.rasterImages.size(), 1);
    const QRect logo = preview.rasterImages[0];
    QCOMPARE(logo.size(), QSize(32, 16));
    QCOMPARE(logo.left(), (576 - 32) / 2);
    // 16 × 16 = 256, so every dot in the left half is dark. Together with the 0 for the right half
    // this also catches swapped bit order or shifted columns.
    QCOMPARE(darkPixels(preview.image, QRect(logo.left(), logo.top(), 16, 16)), 256);
    QCOMPARE(darkPixels(preview.image, QRect(logo.left() + 16, logo.top(), 16, 16)), 0);

    // Double width and height (m = 3).
    QByteArray doubled = rasterLogo();
    // Index 3 is the mode byte in the header written by rasterLogo().
    doubled[3] = 3;
    // value(0) gives an empty rectangle when no image was recorded, so the comparison fails and
    // the test does not read past the list.
    QCOMPARE(ReceiptRenderer::render(doubled).rasterImages.value(0).size(), QSize(64, 32));
}

void TestReceiptRenderer::qrCodeModules() {
    const ReceiptPreview preview = ReceiptRenderer::render(qrCode("https://example.com/t/42", 4));
    QCOMPARE(preview.qrCodes.size(), 1);
    const QRect qr = preview.qrCodes[0];
    QCOMPARE(qr.width(), qr.height());
    // The modules are 4 dots wide, as asked for in the stream, so the side must be a whole number
    // of them.
    QCOMPARE(qr.width() % 4, 0);
    QVERIFY(qr.width() / 4 >= 21); // version 1 or larger
    QVERIFY(qAbs(qr.center().x() - 288) <= 1);
    // The finder pattern in the top-left corner: dark ring, light ring, dark centre.
    const auto module = [&](int column, int row) {
        // Samples one dot inside the 4 × 4 block of the module, away from its top and left edges.
        // Column 6, for example, is read at left + 25.
        return isDark(preview.image, qr.left() + column * 4 + 1, qr.top() + row * 4 + 1);
    };
    // The finder pattern covers modules 0 to 6: the outer ring is dark, modules 1 and 5 lie on the
    // light ring, and 3 is the middle of the dark centre.
    QVERIFY(module(0, 0) && module(6, 0) && module(0, 6) && module(6, 6));
    QVERIFY(!module(1, 1) && !module(5, 5));
    QVERIFY(module(3, 3));
    QVERIFY(!module(7, 7)); // the separator
}

void TestReceiptRenderer::barcodeBars() {
    const ReceiptPreview preview = ReceiptRenderer::render(code128("A-1234"));
    QCOMPARE(preview.barcodes.size(), 1);
    const QRect bars = preview.barcodes[0];
    // The height is the 80 set by GS h in code128(), without the text below. The width must be a
    // multiple of the 2 dots set by GS w.
    QCOMPARE(bars.height(), 80);
    QCOMPARE(bars.width() % 2, 0);
    // CODE128 starts and ends with a bar; every column of the bars is the same from top to bottom.
    QVERIFY(isDark(preview.image, bars.left(), bars.top()));
    QVERIFY(isDark(preview.image, bars.right(), bars.bottom()));
    // Compares the top row with the bottom row only, which shows a bar that slants or stops short
    // at either end.
    for (int x = bars.left(); x <= bars.right(); ++x)
        QCOMPARE(isDark(preview.image, x, bars.top()), isDark(preview.image, x, bars.bottom()));
    // The HRI text below the bars.
    QVERIFY(darkPixels(preview.image, QRect(bars.left(), bars.bottom() + 1, bars.width(), 30)) > 0);
}

// Hostile streams: every one ends, with a bounded image, most with the mark.
void TestReceiptRenderer::boundedForHostileInput_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("ending");

    const int cannotFollow = int(Ending::cannotFollow);
    const int tooLong = int(Ending::tooLong);
    // The header claims 65535 × 65535 bytes and 64 follow, so the size must be checked against the
    // input before anything is allocated for it.
    QTest::newRow("huge raster dimensions")
        << bytes({0x1D, 'v', '0', 0, 0xFF, 0xFF, 0xFF, 0xFF}) + QByteArray(64, 1) << cannotFollow;
    // All 65535 rows are present, so decoding succeeds and it is the height limit that ends the
    // preview.
    QTest::newRow("tall raster that fits the input")
        << bytes({0x1D, 'v', '0', 0, 1, 0, 0xFF, 0xFF}) + QByteArray(65535, char(0xAA)) << tooLong;
    // The length says 65535, but only 103 bytes follow it.
    QTest::newRow("endless symbol parameters")
        << bytes({0x1D, '(', 'k', 0xFF, 0xFF, 49, 80, 48}) + QByteArray(100, 'a') << cannotFollow;
    QTest::newRow("graphics with a 4 GB length")
        << bytes({0x1D, '8', 'L', 0xFF, 0xFF, 0xFF, 0xFF, 48}) << cannotFollow;
    QTest::newRow("tab positions without end") << bytes({0x1B, 'D'}) + QByteArray(200, 8) << cannotFollow;
    QTest::newRow("barcode without NUL") << bytes({0x1D, 'k', 4}) + QByteArray(1000, 'A') << cannotFollow;
    // The first character claims 12 columns of 3 bytes, 36 in all, and 10 are left.
    QTest::newRow("user characters beyond the input")
        << bytes({0x1B, '&', 3, 32, 126, 12}) + QByteArray(10, 0) << cannotFollow;
    QTest::newRow("bit image with a bad mode") << bytes({0x1B, '*', 7, 1, 0, 0}) << cannotFollow;
    QTest::newRow("raster image with a bad mode")
        << bytes({0x1D, 'v', '0', 'k', 11, 0, 0, 0}) + QByteArray(16, 0) << cannotFollow;
    // Each of the 2000 NUL bytes becomes ESC d 255, so 6000 bytes ask for 510000 lines of feed.
    QTest::newRow("endless feed") << QByteArray(2000, 0).replace(QByteArray(1, 0), bytes({0x1B, 'd', 255}))
                                  << tooLong;
    // 0x77 makes characters 8 times as wide and high, 96 × 192 dots. Four fit on a line of 384, so
    // 20000 of them need 5000 lines, and the limit of 3000 dots is passed at the 16th.
    QTest::newRow("many huge characters") << bytes({0x1D, '!', 0x77}) + QByteArray(20000, 'W') << tooLong;
    // 0x1F5C is 8028, the 8025 bytes of data and 3 more. The commands are well formed, but the
    // data is more than any QR code can hold; this must not count as a stream that cannot be
    // followed, so the ending is complete.
    QTest::newRow("QR code too large for the symbol")
        << bytes({0x1D, '(', 'k', 0x5C, 0x1F, 49, 80, 48}) + QByteArray(8025, 'z') +
               bytes({0x1D, '(', 'k', 3, 0, 49, 81, 48})
        << int(Ending::complete);
}

void TestReceiptRenderer::boundedForHostileInput() {
    QFETCH(QByteArray, stream);
    QFETCH(int, ending);
    // The low limit lets the streams that are too long reach it quickly.
    const ReceiptRenderer::Options options{.widthDots = 384, .maxHeight = 3000};

    const ReceiptPreview preview = ReceiptRenderer::render(stream, options);

    QCOMPARE(int(preview.ending), ending);
    QCOMPARE(preview.image.width(), 384);
    // The 60 extra rows leave room for what is drawn below the receipt, such as the mark looked
    // for next.
    QVERIFY(preview.image.height() <= options.maxHeight + 60);
    if (preview.ending != Ending::complete) {
        // The mark: red ink in the band below the receipt.
        const QImage& image = preview.image;
        bool red = false;
        // Searches the bottom 44 rows and stops at the first red pixel. White paper fails the test
        // on green and black ink fails it on red, so only coloured ink passes.
        for (int y = image.height() - 44; y < image.height() && !red; ++y)
            for (int x = 0; x < image.width() && !red; ++x)
                red = qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) < 80;
        QVERIFY(red);
    }
}

void TestReceiptRenderer::randomBytesNeverCrash() {
    // The fixed seed gives the same streams on every run, so a failure can be repeated.
    QRandomGenerator random(13);
    for (int round = 0; round < 40; ++round) {
        QByteArray stream(4096, Qt::Uninitialized);
        for (char& byte : stream)
            byte = char(random.bounded(256));
        // Biased towards command bytes, so that the parser's branches are reached.
        for (int i = 0; i < 400; ++i)
            stream[random.bounded(int(stream.size()))] =
                char(QList<int>{0x1B, 0x1D, 0x1C, 0x10, 0x0A}.at(random.bounded(5)));
        const ReceiptPreview preview = ReceiptRenderer::render(stream, {.widthDots = 384, .maxHeight = 2000});
        // The ending is not checked, since random bytes may end in different ways; only the width
        // and the height limit must hold for all of them.
        QCOMPARE(preview.image.width(), 384);
        QVERIFY(preview.image.height() <= 2000 + 60);
    }
}

QTEST_MAIN(TestReceiptRenderer)
#include "tst_receipt_renderer.moc"
