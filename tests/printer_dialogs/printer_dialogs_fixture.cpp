/*
 * Gives QML tests a hand on the printer registry and the services around it: they add, plug in,
 * change and retire printers, and read back what was stored or sent. Changes go through the
 * environment's controller or its USB printer directory, and the items handed to QML come from the
 * one PrinterListModel that both role filters also show. Discovery is started in the connection
 * service and lasts until the gated scanner is opened. The selection model and the fixture keep
 * references to the environment, so it has to outlive both.
 */
#include "printer_dialogs_fixture.h"

#include <core/enum_names.h>
#include <models/network_printer.h>
#include <models/printer_role.h>
#include <models/usb_printer.h>
#include <services/local_connection_service/usb_printer_identity.h>
#include <widgets/printer_item.h>
#include <widgets/printer_list_model.h>
#include <widgets/printer_role_filter.h>

#include <QCoroSignal>

namespace {

// Null and undefined from QML both mean "no name". An empty string is neither and stays a name
// that is set but empty.
std::optional<QString> optionalText(const QVariant& value) {
    return value.isNull() || !value.isValid() ? std::nullopt : std::optional<QString>(value.toString());
}

} // namespace

// `gated` is read once, when the run starts. The signal is not remembered: an `opened` sent before
// the run waits for it does not end that run.
QCoro::Task<void> GatedNetworkScanner::discover(PrintersController&) {
    if (gated)
        co_await qCoro(this, &GatedNetworkScanner::opened);
}

SelectionModelStandIn::SelectionModelStandIn(PrintingTestEnvironment& environment)
    : m_environment(environment), m_orderPrinters(new PrinterRoleFilter(this)),
      m_invoicePrinters(new PrinterRoleFilter(this)) {
    // Both filters sit on the same list model, so a role change moves a printer between them
    // without any work here. The filters are children of this object and go with it.
    PrinterListModel* printers = PrinterListModel::of(m_environment.printService());
    m_orderPrinters->setRole(QStringLiteral("orders"));
    m_orderPrinters->setSourceModel(printers);
    m_invoicePrinters->setRole(QStringLiteral("invoices"));
    m_invoicePrinters->setSourceModel(printers);
    // As the real model: the lists follow the registry, `discovering` the local connection service.
    connect(&m_environment.connection(), &LocalConnectionService::discoveringChanged, this,
            &SelectionModelStandIn::discoveringChanged);
}

bool SelectionModelStandIn::discovering() const {
    return m_environment.connection().discovering();
}

// Does nothing for a null item. The lists are not touched here; they change when the registry
// reports the new role.
void SelectionModelStandIn::assignPrinter(PrinterItem* printer, const QString& role) {
    if (!printer)
        return;
    m_environment.controller().assignPrinter(*printer->printer(), PrinterRoleExtension::parse(role));
}

void SelectionModelStandIn::removePrinter(PrinterItem* printer, const QString& role) {
    if (!printer)
        return;
    m_environment.controller().removePrinter(*printer->printer(), PrinterRoleExtension::parse(role));
}

void SelectionModelStandIn::updatePrinterData(PrinterItem* printer, const QVariant& name, int paperSize) {
    if (!printer)
        return;
    m_environment.controller().updatePrinterData(*printer->printer(), optionalText(name), paperSize);
}

PrinterDialogsFixture::PrinterDialogsFixture(PrintingTestEnvironment& environment,
                                             SelectionModelStandIn& model,
                                             std::shared_ptr<GatedNetworkScanner> scanner)
    : m_environment(environment), m_model(model), m_scanner(std::move(scanner)) {
    // Closes the gate for the runs to come; any discovery before this point ended at once. The
    // parameter has been moved from, so only the member may be used.
    m_scanner->gated = true;
}

PrinterItem* PrinterDialogsFixture::addNetwork(const QString& address, const QString& mac,
                                               const QVariant& name, bool connected, int paperSize) {
    auto printer =
        std::make_shared<NetworkPrinter>(address.isEmpty() ? std::nullopt : std::optional(address),
                                         std::nullopt, std::optional(mac), optionalText(name), paperSize);
    printer->isConnected = connected;
    m_environment.controller().addPrinter(printer);
    // Looked up again by device ID, because the registry may already know the printer and keep its
    // older object instead of the one made here.
    return printers().itemFor(m_environment.controller().getPrinter(printer->deviceID()));
}

PrinterItem* PrinterDialogsFixture::addUsb(const QString& deviceName, const QVariant& name, bool connected,
                                           const QString& productId) {
    // A made-up product identifier is the name's hash modulo 60000, so at most 59999, which fits
    // the 16 bits of a USB identifier. The same name gives the same identifier within a run.
    auto printer = std::make_shared<UsbPrinter>(
        std::optional(deviceName), optionalText(name),
        productId.isEmpty() ? QString::number(qHash(deviceName) % 60000) : productId, PrinterRole::na,
        QStringLiteral("1208"));
    printer->isConnected = connected;
    m_environment.controller().addPrinter(printer);
    return printers().itemFor(m_environment.controller().getPrinter(printer->deviceID()));
}

PrinterItem* PrinterDialogsFixture::plugUsb(const QString& productId, const QString& serial,
                                            const QString& manufacturer, const QString& model,
                                            const QString& devicePath, const QString& port) {
    const QString vendorId = QStringLiteral("1208");
    // Worked out from the same parts as the plugged device, as it is the key under which the item
    // is found. The lookup follows plug directly, so the registry must have taken the device in by
    // the time plug returns.
    const QString deviceName = UsbPrinterIdentity::deviceName(vendorId, productId, serial, port);
    m_environment.usbPrinters().plug(
        UsbPrinterDevice{deviceName, devicePath, vendorId, productId, serial, manufacturer, model});
    return printers().itemFor(m_environment.controller().getPrinter(deviceName));
}

void PrinterDialogsFixture::unplugUsb(PrinterItem* printer) {
    // Only a printer with a device name can be pulled out; others and a null item are left alone.
    if (printer && printer->printer()->deviceName)
        m_environment.usbPrinters().unplug(*printer->printer()->deviceName);
}

void PrinterDialogsFixture::assign(PrinterItem* printer, const QString& role) {
    m_model.assignPrinter(printer, role);
}

void PrinterDialogsFixture::setStatus(PrinterItem* printer, const QString& status) {
    for (const PrinterStatus value :
         {PrinterStatus::unknown, PrinterStatus::ready, PrinterStatus::paperLow, PrinterStatus::paperOut,
          PrinterStatus::coverOpen, PrinterStatus::error, PrinterStatus::notAnswering}) {
        // A text that matches no name leaves the status as it was, though the signal below is
        // still sent. A new status has to be added to the list above to be usable from QML.
        if (enumName(value) == status)
            printer->printer()->status = value;
    }
    // As the status monitor tells of a change.
    Q_EMIT m_environment.printService().printerStatus.statusChanged(printer->deviceID());
}

void PrinterDialogsFixture::retireAll() {
    for (const UsbPrinterDevice& device : m_environment.usbPrinters().present())
        m_environment.usbPrinters().unplug(device.deviceName);
    // Without log lines or stored lists: each printer is told changed as the registry tells it.
    PrintersController& controller = m_environment.controller();
    // keys() returns a list of its own, so the loop does not depend on what the slots of
    // printerChanged do to the registry. The printers stay registered, without role and offline.
    for (const QString& id : controller.printersByID().keys()) {
        const auto printer = controller.printersByID().value(id);
        // Both fields are set before the one signal that reports them, so a listener never sees
        // half of the change.
        printer->role = PrinterRole::na;
        printer->isConnected = false;
        Q_EMIT controller.printerChanged(id, PrintersController::PrinterChange::role |
                                                 PrintersController::PrinterChange::connected);
    }
}

PrinterListModel& PrinterDialogsFixture::printers() const {
    return *PrinterListModel::of(m_environment.printService());
}

QString PrinterDialogsFixture::roleOf(PrinterItem* printer) const {
    return printer ? PrinterRoleExtension::name(printer->printer()->role) : QString();
}

QVariant PrinterDialogsFixture::nameOf(PrinterItem* printer) const {
    // A variant holding nullptr arrives in QML as null; an empty variant would arrive as undefined
    // and fail a comparison with null.
    if (!printer || !printer->printer()->name)
        return QVariant::fromValue(nullptr);
    return *printer->printer()->name;
}

int PrinterDialogsFixture::paperSizeOf(PrinterItem* printer) const {
    return printer ? printer->printer()->paperSize : 0;
}

QVariant PrinterDialogsFixture::stored(const QString& key) const {
    return m_environment.store().value(key).toStringList();
}

int PrinterDialogsFixture::printerListsSent() const {
    return m_environment.webSocket().printerListsSent;
}

int PrinterDialogsFixture::testPrintsSent() const {
    // The fixture never empties this list, not even in retireAll, so a test should compare with
    // the count it took beforehand.
    return int(m_environment.connector().sent.size());
}

void PrinterDialogsFixture::startDiscovery() {
    // Not waited for: the run is held at the scanner's gate until endDiscovery, which the same
    // test has to call.
    m_environment.connection().discover();
}

void PrinterDialogsFixture::endDiscovery() {
    m_scanner->open();
}

bool PrinterDialogsFixture::discovering() const {
    return m_environment.connection().discovering();
}
