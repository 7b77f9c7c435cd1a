#pragma once

#include <models/printer_status.h>
#include <platform/usb_printer_port.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Reads a receipt printer's answers to the real-time status requests (DLE EOT n), which a printer answers
// on the printing connection with one byte each, whatever else it is doing. A pure function of the bytes
// that came back: the asking and the waiting are the connector's.
class PrinterStatusReader {
public:
    // Why bytes that came back are not a status; the name goes into the log.
    enum class Problem { none, noAnswer, missingBytes, extraBytes, notStatusByte };

    struct Reading {
        // None when the bytes are not a complete, valid answer.
        std::optional<PrinterStatus> status;
        Problem problem = Problem::none;
        // The answers report an error: ask errorCauseRequest() and read the answers again with its byte
        // appended.
        bool needsErrorCause = false;
    };

    // DLE EOT 1 (printer), 2 (offline cause) and 4 (roll paper sensor), in that order.
    static QByteArray firstRequests();
    static constexpr qsizetype firstAnswerLength = 3;
    // DLE EOT 3 (error cause), asked only when the offline cause reports an error.
    static QByteArray errorCauseRequest();

    // Bits 1 and 4 set, bits 0 and 7 clear: anything else is not an answer.
    static bool isStatusByte(char byte);
    // The answers to firstRequests(), optionally followed by the answer to errorCauseRequest().
    static Reading read(QByteArrayView answers);
    // A USB printer's port status, for printers whose answers cannot be read. A printer that is not
    // selected (off line) without saying why counts as an error.
    static PrinterStatus fromPort(const UsbPortStatus& port);
    static QString problemName(Problem problem);
};
