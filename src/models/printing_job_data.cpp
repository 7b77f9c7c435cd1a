/*
 * Builds print jobs, either from a client's raw JSON payload or from a test page made here, and
 * gives each a content digest. The payload is read by position: bytes, device ID and manual flag
 * must be readable or the whole job fails, while unreadable metadata is only reported and left
 * out. The digest is taken over a canonical text of the JSON, and a test page is first turned into
 * a list of numbers so that it takes the same path.
 */
#include "printing_job_data.h"

#include "local_printer.h"

#include <core/app_error.h>
#include <core/error_log.h>
#include <escpos_generator.h>
#include <stack_trace.h>

#include <QBitArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QStringView>
#include <QVariant>

#include <exception>
#include <utility>

namespace {

// Throws on a short payload instead of letting the array return an undefined value. With 4 items,
// index 4 throws, while a null at index 3 is returned as it is.
QJsonValue item(const QJsonValue& raw, qsizetype index) {
    if (!raw.isArray())
        throw AppError(QStringLiteral("The printing job payload is not a list"));
    const QJsonArray items = raw.toArray();
    if (index >= items.size())
        throw AppError(
            QStringLiteral("Item %1 is missing: the payload has %2 items").arg(index).arg(items.size()));
    return items.at(index);
}

QString textItem(const QJsonValue& raw, qsizetype index) {
    const QJsonValue value = item(raw, index);
    if (!value.isString())
        throw AppError(QStringLiteral("Item %1 is not a text").arg(index));
    return value.toString();
}

// A POS sends bytes as 0..255 or, for 128..255, in their signed form -128..-1; both go out as the same
// byte. Anything else is no byte, and silently cutting it down would print something never sent.
constexpr int lowestByte = -128;
constexpr int highestByte = 255;

struct ParsedBytes {
    QByteArray bytes;
    QBitArray signedForm;
};

// Reads "27,-128,64" as the bytes 1B 80 40 with bit 1 set in the signed form. Spaces around a
// number are accepted, but an empty text or a trailing comma leaves an empty piece, which does not
// parse and throws.
ParsedBytes parseBytes(const QString& text) {
    // Views, not split strings: a job can carry hundreds of kilobytes.
    const QList<QStringView> pieces = QStringView(text).split(QLatin1Char(','));
    ParsedBytes parsed;
    parsed.bytes.reserve(pieces.size());
    for (const QStringView piece : pieces) {
        bool ok = false;
        const int value = piece.trimmed().toInt(&ok, 10);
        if (!ok)
            throw AppError(QStringLiteral("Invalid byte value \"%1\"").arg(piece.left(20)));
        if (value < lowestByte || value > highestByte)
            throw AppError(QStringLiteral("Byte value %1 is out of range (%2..%3)")
                               .arg(value)
                               .arg(lowestByte)
                               .arg(highestByte));
        if (value < 0) {
            // Sized at the first negative value, so a job without any keeps an empty bit array.
            if (parsed.signedForm.isEmpty())
                parsed.signedForm.resize(pieces.size());
            // The size before the append is the index of this byte, so the bit has to be set
            // first.
            parsed.signedForm.setBit(parsed.bytes.size());
        }
        // Keeps the low eight bits: -1 and 255 both become FF, and only the signed form tells them
        // apart.
        parsed.bytes.append(char(value));
    }
    return parsed;
}

// Runs one reading step; its failure is reported with the step's message and passed on.
template <class F> auto readStep(const QString& message, F&& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        ErrorLog::report(message + errorText(e), e, StackTrace::current());
        // Rethrows the original exception, so the caller still sees its own type and message
        // without the step's prefix.
        throw;
    }
}

QString numberText(const QJsonValue& value) {
    const QVariant variant = value.toVariant();
    // Integers skip the double conversion, which would round values beyond 2^53.
    if (variant.typeId() == QMetaType::LongLong)
        return QString::number(variant.toLongLong());
    // A number written with a fraction or exponent stays distinct from the integer of the same value.
    QString text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // A double that prints as "3" becomes "3.0", while "2.5" and "1e+30" stay as they are; the 'n'
    // test keeps "inf" and "nan" from getting the suffix.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

// Appends to one shared string while recursing, so nested values need no joining. QJsonObject
// iterates its keys in sorted order, so the order the client wrote them in does not change the
// digest: {"b":[1,null],"a":"x"} gives "{a: x, b: [1, null]}".
void appendCanonical(QString& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QJsonValue& element : value.toArray()) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            appendCanonical(out, element);
        }
        out += QLatin1Char(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += QLatin1Char('{');
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += it.key();
            out += QStringLiteral(": ");
            appendCanonical(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    case QJsonValue::String:
        out += value.toString();
        return;
    case QJsonValue::Double:
        out += numberText(value);
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += QStringLiteral("null");
        return;
    }
}

// The bytes as the numbers 0..255, the form the digest of a test page is taken over.
QJsonArray toJsonArray(const QByteArray& bytes) {
    QJsonArray array;
    // The cast is needed where char is signed: byte 9B would otherwise enter the list as -101
    // instead of 155.
    for (const char byte : bytes)
        array.append(static_cast<unsigned char>(byte));
    return array;
}

} // namespace

std::optional<PrintingJobMetadata> PrintingJobMetadata::fromRawData(const QJsonValue& raw) {
    try {
        PrintingJobMetadata metadata;
        metadata.clientRef = textItem(raw, 4);
        // If this item is missing, the throw discards the client reference read above as well, so
        // metadata is either complete or absent.
        metadata.clientData = item(raw, 5);
        return metadata;
    } catch (const std::exception& e) {
        ErrorLog::report(QStringLiteral("PrintingJobMetadata.fromRawData: unable to parse priting metadata"),
                         e, StackTrace::current());
        return std::nullopt;
    }
}

PrintingJob PrintingJob::fromRawData(PrintingJobType type, const QJsonValue& raw) {
    PrintingJob job;
    ParsedBytes parsed = readStep(QStringLiteral("PrintingJobData.fromRawData: Error parsing bytes: "),
                                  [&] { return parseBytes(textItem(raw, 0)); });
    job.bytes = std::move(parsed.bytes);
    job.signedForm = std::move(parsed.signedForm);
    job.deviceID = readStep(QStringLiteral("PrintingJobData.fromRawData: Error parsing device id: "),
                            [&] { return textItem(raw, 1); });
    // Only a JSON true makes a manual job. A 1, a "true" or a null gives false without an error,
    // but a payload with fewer than four items throws.
    job.isManualJob = readStep(QStringLiteral("PrintingJobData.fromRawData: Error  device id: "),
                               [&] { return item(raw, 3) == QJsonValue(true); });
    // Covers the whole payload, not just the bytes, so the same bytes sent to another device or
    // with another client reference give a different digest.
    job.dataHash = _getDataHash(raw);
    job.metadata = PrintingJobMetadata::fromRawData(raw);
    job.type = type;
    return job;
}

PrintingJob PrintingJob::createTest(EscPosGenerator& generator, const LocalPrinter& printer,
                                    const std::optional<QString>& generationTime) {
    PrintingJob job;
    job.bytes = _testPage(generator, printer, generationTime);
    // Covers the page bytes alone, as in "[27, 64]". A generation time is printed on the page, so
    // it changes the digest too.
    job.dataHash = _getDataHash(toJsonArray(job.bytes));
    job.deviceID = printer.deviceID();
    job.isManualJob = true;
    job.type = PrintingJobType::test;
    return job;
}

bool PrintingJob::printerValidator(PrinterRole role) const {
    switch (type) {
    case PrintingJobType::order:
        return PrinterRoleExtension::canPrintOrders(role);
    case PrintingJobType::invoice:
        return PrinterRoleExtension::canPrintInvoices(role);
    case PrintingJobType::test:
        // A test page may go to a printer of any role, `na` included.
        return true;
    }
    return false;
}

void PrintingJob::setTestData(EscPosGenerator& generator, const LocalPrinter& printer) {
    if (type != PrintingJobType::test || !bytes.isEmpty())
        return;
    // Only the bytes are filled in; the digest stays as it was. Once they are there, the check
    // above turns a repeated call into a no-op.
    bytes += _testPage(generator, printer, std::nullopt);
}

QByteArray PrintingJob::_getDataHash(const QJsonValue& value) {
    // The result is the 32 raw digest bytes, not hexadecimal text.
    return QCryptographicHash::hash(_canonicalText(value).toUtf8(), QCryptographicHash::Sha256);
}

QString PrintingJob::_canonicalText(const QJsonValue& value) {
    QString text;
    appendCanonical(text, value);
    return text;
}

QByteArray PrintingJob::_testPage(EscPosGenerator& generator, const LocalPrinter& printer,
                                  const std::optional<QString>& generationTime) {
    const LineStyle title{.align = TextAlign::center, .font = TextFont::b, .width = 3, .height = 2};
    QByteArray page = generator.text(QStringLiteral("Printing test"), title);
    page += generator.emptyLines(1);
    page += generator.text(QStringLiteral("Printer: ") + printer.displayName());
    if (printer.typePrinter == PrinterType::network) {
        page += generator.text(QStringLiteral("Interface: Local network"));
        // An unknown MAC or IP address prints its label with nothing after it, so the line count
        // stays the same.
        page += generator.text(QStringLiteral("MAC: ") + printer.macAddress().value_or(QString()));
        page += generator.text(QStringLiteral("IP: ") + printer.address().value_or(QString()));
    } else {
        page += generator.text(QStringLiteral("Interface: USB"));
        page +=
            generator.text(QStringLiteral("Device:  ") + printer.deviceName.value_or(QStringLiteral(" - ")));
    }
    if (generationTime) {
        page += generator.emptyLines(1);
        page += generator.text(QStringLiteral("GenerationTime:  ") + *generationTime);
    }
    return page;
}
