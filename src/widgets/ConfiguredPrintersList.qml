import QtQuick
import QtQuick.Layouts
import Tesmor.App

// One role's configured printers: a heading, then a bubble per printer or the empty bubble.
ColumnLayout {
    id: root

    property string title
    property string role: "orders"
    property list<PrinterItem> printers
    // The printer selection view model: assignPrinter, updatePrinterData and removePrinter are called on it.
    property var model
    property bool discovering: false
    property bool showAddMore: false
    property real maxListHeight: 256
    property bool scrollable: true

    spacing: 8

    TesmorText {
        text: root.title
        weight: "semi-bold"
        size: 14
    }
}
