/*
 * Checks how PrinterStatusReader builds its requests, recognises a status byte and turns a
 * complete answer, or a USB port's status, into a PrinterStatus. Tables of hex answers name the
 * expected status, the problem and whether the error cause must still be asked for. Two exhaustive
 * tests then run through byte values that the tables only sample. No device is involved: answers
 * are byte arrays, and the port value passes through LinuxUsbPrinterChannel::decode as a plain
 * number.
 */
#include <linux_usb_printer_channel.h>
#include <services/local_connection_service/printer_status_reader.h>

#include <QtTest>

using Problem = PrinterStatusReader::Problem;

// Needed for the "problem" column, which stores the enum in a QVariant.
Q_DECLARE_METATYPE(PrinterStatusReader::Problem)

// The answers of real printers to DLE EOT 1, 2 and 4 (and 3), and bytes that must not be taken for them.
class TestPrinterStatusReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests();
    void statusByte_data();
    void statusByte();
    void read_data();
    void read();
    void everyValidAnswerIsAStatus();
    void anyInvalidByteSpoilsTheAnswer();
    void portStatus_data();
    void portStatus();
};

void TestPrinterStatusReader::requests() {
    // Three requests of three bytes each, for 1, 2 and 4, go out in one piece. The request for 3
    // is separate because it is called for only when a reading sets needsErrorCause.
    QCOMPARE(PrinterStatusReader::firstRequests(), QByteArray::fromHex("100401100402100404"));
    QCOMPARE(PrinterStatusReader::errorCauseRequest(), QByteArray::fromHex("100403"));
}

// The rows describe one rule: bits 1 and 4 must be set, bits 0 and 7 must be clear, and the other
// four are free. In numbers, (byte & 0x93) == 0x12: 0x72 gives 0x12 and is valid, 0x92 stays 0x92
// and is not.
void TestPrinterStatusReader::statusByte_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ok") << 0x12 << true;
    QTest::newRow("near end") << 0x1E << true;
    QTest::newRow("paper end") << 0x72 << true;
    QTest::newRow("every allowed bit") << 0x7E << true;
    QTest::newRow("zero") << 0x00 << false;
    QTest::newRow("bit 1 missing") << 0x10 << false;
    QTest::newRow("bit 4 missing") << 0x02 << false;
    QTest::newRow("bit 0 set") << 0x13 << false;
    QTest::newRow("bit 7 set") << 0x92 << false;
    QTest::newRow("all bits") << 0xFF << false;
}

void TestPrinterStatusReader::statusByte() {
    QFETCH(int, byte);
    QFETCH(bool, valid);
    QCOMPARE(PrinterStatusReader::isStatusByte(char(byte)), valid);
}

void TestPrinterStatusReader::read_data() {
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<std::optional<PrinterStatus>>("status");
    QTest::addColumn<Problem>("problem");
    QTest::addColumn<bool>("needsErrorCause");
    using S = PrinterStatus;
    // A typed empty value, as a row without a status must still fill the optional column with its
    // exact type.
    const auto none = std::optional<PrinterStatus>();
    auto row = [](const char* name, const char* hex, std::optional<PrinterStatus> status, Problem problem,
                  bool needsErrorCause = false) {
        QTest::newRow(name) << QByteArray::fromHex(hex) << status << problem << needsErrorCause;
    };

    // printer, offline cause, paper sensor [, error cause]
    row("ready", "121212", S::ready, Problem::none);
    // Each answer byte is 0x12 plus flags. Here 0x1E adds 0x0C, the two near-end bits of the paper
    // sensor; the next row sets just one of them and must read the same.
    row("paper near end", "12121E", S::paperLow, Problem::none);
    row("near end by one sensor bit", "121216", S::paperLow, Problem::none);
    // 0x1A adds 0x08 for off line, 0x32 adds 0x20 for a stop by paper end, and 0x72 adds 0x60 for
    // the paper sensor. The next two rows show that either source alone is enough.
    row("paper end, stopped", "1A3272", S::paperOut, Problem::none);
    row("paper end by the sensor only", "121272", S::paperOut, Problem::none);
    row("stopped by paper end only", "1A3212", S::paperOut, Problem::none);
    row("cover open", "1A1612", S::coverOpen, Problem::none);
    // 0x36 is 0x12 with both 0x04 (cover) and 0x20 (paper end), so this row fixes which one wins.
    row("cover open beats paper end", "1A3672", S::coverOpen, Problem::none);
    row("paper end beats near end", "12127E", S::paperOut, Problem::none);
    // 0x52 has the error bit 0x40. Three bytes already give the status error, but the flag asks
    // for a fourth; the next two rows supply it and the flag is gone.
    row("error asks its cause", "1A5212", S::error, Problem::none, true);
    row("error with autocutter cause", "1A52121A", S::error, Problem::none);
    row("error with unrecoverable cause", "1A521232", S::error, Problem::none);
    row("error beats near end", "1A521E", S::error, Problem::none, true);
    row("off line without a cause", "1A1212", S::error, Problem::none);
    // The second byte's 0x08 stands for the feed button here, and explains the off-line state
    // without making it an error.
    row("off line while the feed button is held", "1A1A12", S::ready, Problem::none);

    row("nothing", "", none, Problem::noAnswer);
    row("one answer", "12", none, Problem::missingBytes);
    row("two answers", "1212", none, Problem::missingBytes);
    // All four bytes are valid by themselves. The fourth is refused because the second lacks 0x40,
    // so no error cause was due.
    row("fourth byte without an error", "12121212", none, Problem::extraBytes);
    row("five bytes with an error", "1A5212121A", none, Problem::extraBytes);
    row("zero byte", "120012", none, Problem::notStatusByte);
    row("bit 7 set", "129212", none, Problem::notStatusByte);
    row("bit 0 set in the paper answer", "121213", none, Problem::notStatusByte);
    row("bad error cause", "1A5212FF", none, Problem::notStatusByte);
    // Three bytes, so the length fits, but 0x4F has bit 0 set and bit 4 clear.
    row("text instead of a status", "4F4B0A", none, Problem::notStatusByte);
}

void TestPrinterStatusReader::read() {
    QFETCH(QByteArray, answers);
    QFETCH(std::optional<PrinterStatus>, status);
    QFETCH(Problem, problem);
    QFETCH(bool, needsErrorCause);
    const PrinterStatusReader::Reading reading = PrinterStatusReader::read(answers);
    QCOMPARE(reading.status, status);
    QCOMPARE(reading.problem, problem);
    QCOMPARE(reading.needsErrorCause, needsErrorCause);
}

// Each answer byte has four free bits: every combination of valid bytes reads as a status.
void TestPrinterStatusReader::everyValidAnswerIsAStatus() {
    QList<char> valid;
    for (int byte = 0; byte < 256; ++byte) {
        if (PrinterStatusReader::isStatusByte(char(byte)))
            valid.append(char(byte));
    }
    // Four free bits give 2^4 = 16 valid bytes, and the loops below read 16 * 16 * 16 = 4096
    // answers.
    QCOMPARE(valid.size(), 16);
    for (const char printer : valid) {
        for (const char offlineCause : valid) {
            for (const char paper : valid) {
                // Starting from a one-byte array makes each + append a byte; adding the chars
                // alone would be integer arithmetic.
                const QByteArray answers{QByteArray(1, printer) + offlineCause + paper};
                const PrinterStatusReader::Reading reading = PrinterStatusReader::read(answers);
                QVERIFY2(reading.status.has_value(), answers.toHex().constData());
                QCOMPARE(reading.problem, Problem::none);
                // Only the middle byte decides this, whatever the other two say. An open question
                // about the cause is not a problem, which is why none is expected above.
                QCOMPARE(reading.needsErrorCause, (quint8(offlineCause) & 0x40) != 0);
            }
        }
    }
}

void TestPrinterStatusReader::anyInvalidByteSpoilsTheAnswer() {
    for (int position = 0; position < 3; ++position) {
        for (int byte = 0; byte < 256; ++byte) {
            QByteArray answers = QByteArray::fromHex("121212");
            // One position changes while the other two stay at the valid 0x12, so the validity of
            // this byte alone decides whether there is a status.
            answers[position] = char(byte);
            const PrinterStatusReader::Reading reading = PrinterStatusReader::read(answers);
            QCOMPARE(reading.status.has_value(), PrinterStatusReader::isStatusByte(char(byte)));
        }
    }
}

void TestPrinterStatusReader::portStatus_data() {
    QTest::addColumn<int>("lpStatus");
    QTest::addColumn<PrinterStatus>("status");
    // The driver's status byte: 0x08 no error (active low), 0x10 selected, 0x20 paper out.
    QTest::newRow("ready") << 0x18 << PrinterStatus::ready;
    // 0xDF has every bit set except 0x20, so lines other than the three named above must have no
    // influence.
    QTest::newRow("ready, other lines set") << 0xDF << PrinterStatus::ready;
    QTest::newRow("paper out") << 0x38 << PrinterStatus::paperOut;
    // 0x30 lacks the active-low 0x08, which signals an error, but 0x20 is set and paper out takes
    // precedence.
    QTest::newRow("paper out with error") << 0x30 << PrinterStatus::paperOut;
    QTest::newRow("error") << 0x10 << PrinterStatus::error;
    // 0x08 reports no error, yet without 0x10 the printer is not selected and cannot count as
    // ready.
    QTest::newRow("not selected") << 0x08 << PrinterStatus::error;
    QTest::newRow("nothing set") << 0x00 << PrinterStatus::error;
}

void TestPrinterStatusReader::portStatus() {
    QFETCH(int, lpStatus);
    QFETCH(PrinterStatus, status);
    // Tests two steps together: decode turns the raw byte into the form that fromPort takes, so a
    // wrong bit in either shows up here.
    QCOMPARE(PrinterStatusReader::fromPort(LinuxUsbPrinterChannel::decode(lpStatus)), status);
}

// No application object is created; these tests only call functions and compare results, and need
// no event loop.
QTEST_APPLESS_MAIN(TestPrinterStatusReader)
#include "tst_printer_status_reader.moc"
