#pragma once

#include "ordered_json_object.h"
#include "printer_role.h"
#include "printer_status.h"
#include "printer_type.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One receipt printer that the hub knows. The printers controller owns every printer for the whole run;
// screens, jobs and messages share the same objects through std::shared_ptr, so a printer is never
// copied (its identity matters) and never freed while anything still refers to it.
class LocalPrinter {
public:
    virtual ~LocalPrinter() = default;
    LocalPrinter(const LocalPrinter&) = delete;
    LocalPrinter& operator=(const LocalPrinter&) = delete;

    std::optional<QString> deviceName;
    bool isBle = false;
    // 1 means 58 mm paper, any other code 80 mm.
    int paperSize = 2;
    PrinterRole role = PrinterRole::na;
    QStringList zoneIDs;
    bool isConnected = false;
    const PrinterType typePrinter;
    std::optional<QString> name;
    bool isMock = false;
    // What the printer last said about itself; kept for the screens only.
    PrinterStatus status = PrinterStatus::unknown;

    // The printer was added by its address (typed by the user, or advertised off the local subnets): it is
    // reached at its own port, a host name is resolved again at each connection, and its online state
    // comes from connecting to it, never from a sweep (PrinterByAddress holds these rules).
    bool byAddress = false;

    // The held connection data with each kind's defaults filled in.
    virtual std::optional<QString> address() const { return m_address; }
    virtual std::optional<QString> macAddress() const { return m_macAddress; }
    virtual std::optional<int> port() const { return m_port; }
    virtual std::optional<QString> vendorId() const { return m_vendorId; }
    virtual std::optional<QString> productId() const { return m_productId; }

    // The identity under which the registry keeps the printer and the client names it.
    virtual QString deviceID() const = 0;
    // The name that log lines use for the printer.
    virtual QString displayName() const = 0;

    // Adds `orders` or `invoices`: a second, different single role makes `both`.
    void setRole(PrinterRole newRole);
    void removeRole(PrinterRole removed);
    // Takes over connection data from a freshly discovered or restored copy of the same printer.
    virtual void updateDataFromLocalLink(const LocalPrinter& other) = 0;

    // Everything the printer JSON is written from, and nothing else: equal fields give equal JSON text,
    // which lets a list's text be kept until one of them changes (EncodedPrinterList).
    struct JsonFields {
        QString deviceID;
        std::optional<QString> deviceName;
        std::optional<QString> address;
        std::optional<QString> macAddress;
        std::optional<int> port;
        std::optional<QString> vendorId;
        std::optional<QString> productId;
        PrinterType typePrinter = PrinterType::network;
        bool isBle = false;
        int paperSize = 2;
        PrinterRole role = PrinterRole::na;
        QStringList zoneIDs;
        std::optional<QString> name;
        // Written only when set, so that the JSON of every other printer stays as it was.
        bool byAddress = false;

        bool operator==(const JsonFields&) const = default;
    };
    JsonFields jsonFields() const;

    // The printer JSON, keys in their fixed order.
    OrderedJsonObject toJson() const;
    static OrderedJsonObject toJson(const JsonFields& fields);

    // Reads printer JSON with the reader that its "typePrinter" chooses: `network` (also when missing or
    // unknown) gives a NetworkPrinter, anything else a UsbPrinter. Throws AppError on a wrongly typed value.
    static std::shared_ptr<LocalPrinter> readPrinterJson(const QJsonObject& object);
    // The printers' JSON as one compact JSON array text, in list order.
    static QByteArray encode(const QList<std::shared_ptr<LocalPrinter>>& printers);
    // Printers from client data: none, a JSON text holding a list, or a list; each element an object or a
    // JSON text holding one. Broken elements are reported and skipped; never throws.
    static QList<std::shared_ptr<LocalPrinter>> decode(const QJsonValue& data);

protected:
    LocalPrinter(PrinterType type, std::optional<QString> deviceName, std::optional<QString> address,
                 std::optional<QString> macAddress, std::optional<int> port, std::optional<QString> vendorId,
                 std::optional<QString> productId, int paperSize, PrinterRole role,
                 std::optional<QString> name);

    std::optional<QString> m_address;
    std::optional<QString> m_macAddress;
    std::optional<int> m_port;
    std::optional<QString> m_vendorId;
    std::optional<QString> m_productId;
};

using LocalPrinterList = QList<std::shared_ptr<LocalPrinter>>;
