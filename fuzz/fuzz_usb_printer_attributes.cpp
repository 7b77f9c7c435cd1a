// What a USB printer's sysfs attributes say of it, as the udev directory reads them: the interface's IEEE
// 1284 device ID, the vendor and product identifiers and the serial number. Any bytes give a name or
// nothing, never a crash; identifiers are decimal numbers that fit 16 bits.
#include "fuzz_support.h"

#include <services/local_connection_service/usb_printer_identity.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    const UsbPrinterIdentity::Ieee1284Id id = UsbPrinterIdentity::parseIeee1284Id(bytes);
    FUZZ_CHECK(!id.manufacturer.contains(QLatin1Char(';')) && !id.model.contains(QLatin1Char(';')));
    if (const std::optional<QString> name = UsbPrinterIdentity::printerName(id))
        FUZZ_CHECK(!name->isEmpty());
    if (const std::optional<QString> decimal = UsbPrinterIdentity::decimalFromHex(bytes)) {
        bool ok = false;
        FUZZ_CHECK(decimal->toUInt(&ok) <= 0xffff && ok);
    }
    const QString serial = UsbPrinterIdentity::cleanText(bytes);
    const QString deviceName = UsbPrinterIdentity::deviceName(QStringLiteral("1208"), QStringLiteral("514"),
                                                              serial, QStringLiteral("1-1"));
    if (!serial.isEmpty())
        FUZZ_CHECK(UsbPrinterIdentity::serialOf(deviceName) == serial);
    return 0;
}
