#pragma once

#include "local_printer.h"

// A printer reached over USB, identified by its vendor and product identifiers. The first printer of a
// model has the deviceID "<vendor>-<product>"; each further printer of that model is given one of its own,
// "<vendor>-<product>-<n>" (n from 2), which the printer JSON's "deviceID" carries into the preferences, so
// it outlives a replug into another port and a restart.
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
    // Gives the printer the deviceID of a further printer of its model, "<vendor>-<product>-<n>"; false
    // (and nothing changes) when `id` is not of that form for the printer's own identifiers.
    bool setDistinctDeviceID(const QString& id);
    bool hasDistinctDeviceID() const { return m_distinctDeviceID.has_value(); }
    // "1208-514-<n>" for n from 2: the deviceID a further printer of the model 1208-514 is given.
    static QString distinctDeviceID(const QString& vendorId, const QString& productId, int n);
    QString displayName() const override;
    // Takes over the identifiers that the copy has, the device name of a connected copy, and always its
    // online flag; the printer keeps its own deviceID.
    void updateDataFromLocalLink(const LocalPrinter& other) override;

private:
    std::optional<QString> m_distinctDeviceID;
};
