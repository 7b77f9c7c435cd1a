#pragma once

#include "printer_role.h"

#include <QBitArray>
#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>

class EscPosGenerator;
class LocalPrinter;

// The value's name is the job's kind as the client link names it.
namespace PrintingJobTypes {
Q_NAMESPACE

// The kind of a print job; the value's name is its name in the job journal.
enum class PrintingJobType { test, order, invoice };
Q_ENUM_NS(PrintingJobType)

} // namespace PrintingJobTypes

using PrintingJobType = PrintingJobTypes::PrintingJobType;

// The client's data that travels back with a failure notice; the hub does not interpret it.
class PrintingJobMetadata {
public:
    QString clientRef;
    QJsonValue clientData; // any JSON value, null included

    // Items 4 (a text) and 5 (any value) of the raw payload. Reports the failure and gives none when
    // either is missing or item 4 is not a text.
    static std::optional<PrintingJobMetadata> fromRawData(const QJsonValue& raw);
};

// One piece of printer-ready output addressed to one printer: from the client's raw payload (a JSON array
// read by position) or a test page made by the hub.
class PrintingJob {
public:
    QByteArray dataHash; // SHA-256 of the content, compared by value
    QByteArray bytes;
    // The positions of the bytes that the client wrote in their signed form (-128..-1), for the failure
    // notice, which gives every byte back as it came. Empty when there were none.
    QBitArray signedForm;
    QString deviceID;
    bool isManualJob = false;
    std::optional<PrintingJobMetadata> metadata;
    PrintingJobType type = PrintingJobType::test;

    // Reads the payload: [bytes as "27,64,10", deviceID, (unused), manual flag, clientRef, clientData].
    // Each failing step is reported and rethrown, so that no job is made.
    static PrintingJob fromRawData(PrintingJobType type, const QJsonValue& raw);
    // A manual test page job for the printer; the generation time line only when a time is given.
    // Throws EscPosError when the printer's name cannot be printed.
    static PrintingJob createTest(EscPosGenerator& generator, const LocalPrinter& printer,
                                  const std::optional<QString>& generationTime);

    // The byte at `index` as the client wrote it: 0..255, or -128..-1 where it came in its signed form.
    int clientValue(qsizetype index) const {
        const char byte = bytes.at(index);
        if (index < signedForm.size() && signedForm.testBit(index))
            return static_cast<signed char>(byte);
        return static_cast<unsigned char>(byte);
    }
    // Whether a printer with this role may print the job.
    bool printerValidator(PrinterRole role) const;
    // Fills a test job that has no bytes with the test page; anything else stays as it is.
    void setTestData(EscPosGenerator& generator, const LocalPrinter& printer);

    static QByteArray _getDataHash(const QJsonValue& value);
    // The value's text form that the digest is taken over: lists as "[a, b]", objects as "{k: v}", texts
    // without quotes, integers in decimal, true, false and null as words.
    static QString _canonicalText(const QJsonValue& value);

private:
    static QByteArray _testPage(EscPosGenerator& generator, const LocalPrinter& printer,
                                const std::optional<QString>& generationTime);
};
