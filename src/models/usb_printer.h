#pragma once

#include "local_printer.h"

// A printer reached over USB, identified by its vendor and product identifiers.
class UsbPrinter : public LocalPrinter {
public:
    UsbPrinter(std::optional<QString> deviceName, std::optional<QString> name,
               std::optional<QString> productId, PrinterRole role, std::optional<QString> vendorId,
               int paperSize = 2);

    // Throws AppError when a value has the wrong type.
    static std::shared_ptr<UsbPrinter> fromJson(const QJsonObject& object);

    std::optional<QString> vendorId() const override { return m_vendorId.value_or(QStringLiteral("0")); }
    std::optional<QString> productId() const override { return m_productId.value_or(QStringLiteral("0")); }

    QString deviceID() const override;
    QString displayName() const override;
    // Takes over the identifiers that the copy has, the device name of a connected copy, and always its
    // online flag.
    void updateDataFromLocalLink(const LocalPrinter& other) override;
};
