import QtQuick
import Tesmor.App

// The two printer lists as the selection screen places them, each list with its own discovery flag so one
// picture can show a printer during a discovery run next to printers after one.
Rectangle {
    id: stage

    property PrinterRoleFilter invoicePrinters
    property PrinterRoleFilter orderPrinters
    property bool invoiceDiscovering: false
    property bool orderDiscovering: false

    color: "white"

    Column {
        x: 24
        y: 24
        width: parent.width - 2 * x
        spacing: 16

        ConfiguredPrintersList {
            width: parent.width
            title: Tr.t("invoice_printer")
            role: "invoices"
            printers: stage.invoicePrinters
            discovering: stage.invoiceDiscovering
            showAddMore: false
            maxListHeight: 145
            scrollable: false
        }

        ConfiguredPrintersList {
            width: parent.width
            title: Tr.t("order_printers")
            role: "orders"
            printers: stage.orderPrinters
            discovering: stage.orderDiscovering
            showAddMore: true
            maxListHeight: 256
            scrollable: true
        }
    }
}
