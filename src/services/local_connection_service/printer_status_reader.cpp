/*
 * Turns the bytes a printer sends back, or the flags of its USB port, into one PrinterStatus. A
 * caller sends the first requests and passes the answers to read; if the reading asks for the
 * error cause, it sends that request too and calls read again with all four bytes. The fourth byte
 * is checked for validity but does not change the status.
 */
#include "printer_status_reader.h"

namespace {

// DLE EOT 1: printer status.
constexpr quint8 offline = 0x08;
// DLE EOT 2: offline cause.
constexpr quint8 coverOpen = 0x04;
constexpr quint8 feedButton = 0x08;
constexpr quint8 stoppedByPaperEnd = 0x20;
constexpr quint8 errorOccurred = 0x40;
// DLE EOT 4: roll paper sensor (each condition is reported by two bits; either counts).
constexpr quint8 paperNearEnd = 0x0C;
constexpr quint8 paperEnd = 0x60;

} // namespace

QByteArray PrinterStatusReader::firstRequests() {
    return QByteArrayLiteral("\x10\x04\x01\x10\x04\x02\x10\x04\x04");
}

QByteArray PrinterStatusReader::errorCauseRequest() {
    return QByteArrayLiteral("\x10\x04\x03");
}

bool PrinterStatusReader::isStatusByte(char byte) {
    const auto value = quint8(byte);
    // 0x12 and 0x16 pass; 0x13 fails because bit 0 is set, and 0x00 because bits 1 and 4 are
    // clear.
    return (value & 0x12) == 0x12 && (value & 0x81) == 0;
}

PrinterStatusReader::Reading PrinterStatusReader::read(QByteArrayView answers) {
    if (answers.isEmpty())
        return {std::nullopt, Problem::noAnswer, false};
    // Checked before the length, so a single stray byte is reported as notStatusByte rather than
    // missingBytes.
    for (const char byte : answers) {
        if (!isStatusByte(byte))
            return {std::nullopt, Problem::notStatusByte, false};
    }
    if (answers.size() < firstAnswerLength)
        return {std::nullopt, Problem::missingBytes, false};

    const auto printer = quint8(answers[0]);
    const auto offlineCause = quint8(answers[1]);
    const auto paper = quint8(answers[2]);
    // Answers 0x1A 0x12 0x12 are an error: off line, with no cause given. A second byte of 0x1A
    // names the feed button, so that is no error.
    const bool error =
        (offlineCause & errorOccurred) != 0 ||
        // Off line for none of the reasons the printer names.
        ((printer & offline) != 0 && (offlineCause & (coverOpen | feedButton | stoppedByPaperEnd)) == 0 &&
         (paper & paperEnd) == 0);
    const bool hasErrorCause = answers.size() == firstAnswerLength + 1;
    // A fourth byte counts only when the second has the error bit; otherwise nothing had called
    // for it.
    if (answers.size() > firstAnswerLength + 1 || (hasErrorCause && (offlineCause & errorOccurred) == 0))
        return {std::nullopt, Problem::extraBytes, false};

    Reading reading;
    // The first match wins: a second byte of 0x36 has both the cover and paper end bits and gives
    // coverOpen.
    if ((offlineCause & coverOpen) != 0)
        reading.status = PrinterStatus::coverOpen;
    else if ((offlineCause & stoppedByPaperEnd) != 0 || (paper & paperEnd) != 0)
        reading.status = PrinterStatus::paperOut;
    else if (error)
        reading.status = PrinterStatus::error;
    else if ((paper & paperNearEnd) != 0)
        reading.status = PrinterStatus::paperLow;
    else
        reading.status = PrinterStatus::ready;
    // The error bit is still set on the second reading, so the fourth byte must end the asking.
    reading.needsErrorCause = (offlineCause & errorOccurred) != 0 && !hasErrorCause;
    return reading;
}

PrinterStatus PrinterStatusReader::fromPort(const UsbPortStatus& port) {
    if (port.paperOut)
        return PrinterStatus::paperOut;
    if (port.error || !port.selected)
        return PrinterStatus::error;
    return PrinterStatus::ready;
}

QString PrinterStatusReader::problemName(Problem problem) {
    switch (problem) {
    case Problem::noAnswer:
        return QStringLiteral("no answer");
    case Problem::missingBytes:
        return QStringLiteral("missing bytes");
    case Problem::extraBytes:
        return QStringLiteral("extra bytes");
    case Problem::notStatusByte:
        return QStringLiteral("not a status byte");
    case Problem::none:
        break;
    }
    return QStringLiteral("none");
}
