import QtQuick
import QtQuick.Layouts
import Tesmor.App

// One role's configured printers: a heading, then a bubble per printer or the empty bubble. It changes
// nothing itself: the view model's operations do, and the screen rebuilds the list when told.
ColumnLayout {
    id: root

    property string title
    property string role: "orders"
    property PrinterRoleFilter printers
    // The printer selection view model: assignPrinter, updatePrinterData and removePrinter are called on it.
    property var model
    property bool discovering: false
    property bool showAddMore: false
    property real maxListHeight: 256
    property bool scrollable: true

    spacing: 8

    function _onTapEmpty() {
        AddPrinters.openDialog(root, root.role, function (printer) {
            root.model.assignPrinter(printer, root.role);
        });
    }

    function _showPrinterInfoDialog(printer) {
        UpdatePrinters.openDialog(root, function (p, role) {
            root.model.removePrinter(p, role);
        }, function (p, name, paperSize) {
            root.model.updatePrinterData(p, name, paperSize);
        }, printer, root.role);
    }

    function _confirmRemoval(printer) {
        AreYouSureDialog.openDialog(root, Tr.t("remove_printer_title"),
                                    Tr.t("remove_printer_msg", PrinterActions.roleLabel(root, root.role)),
                                    function () {
                                        root.model.removePrinter(printer, root.role);
                                    });
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        TesmorText {
            objectName: "listTitle"
            text: root.title
            weight: "semi-bold"
            size: 14
        }
        AddMorePrintersButton {
            objectName: "addMoreButton"
            visible: root.showAddMore
            role: root.role
            onTapRole: root._onTapEmpty()
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: 30
        }
    }

    Flickable {
        id: bubbles
        objectName: "bubbles"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(bubbleColumn.implicitHeight, root.maxListHeight)
        visible: root.printers !== null && root.printers.count > 0
        contentHeight: bubbleColumn.implicitHeight
        // Not scrollable: bubbles beyond the height limit are cut off.
        interactive: root.scrollable
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: bubbleColumn
            width: bubbles.width
            spacing: 8

            Repeater {
                id: bubbleRepeater
                objectName: "bubbleRepeater"
                model: root.printers
                delegate: ConfiguredPrinterBubble {
                    required printer
                    width: parent ? parent.width : 0
                }
                // A delegate sees only its own row: the list's state and actions reach each bubble here.
                onItemAdded: function (index, item) {
                    const bubble = item as ConfiguredPrinterBubble;
                    bubble.discovering = Qt.binding(function () {
                        return root.discovering;
                    });
                    bubble.edit.connect(function () {
                        root._showPrinterInfoDialog(bubble.printer);
                    });
                    bubble.deleteTapped.connect(function () {
                        root._confirmRemoval(bubble.printer);
                    });
                    bubble.test.connect(function () {
                        PrinterActions.testPrint(root, bubble.printer);
                    });
                }
            }
        }
    }

    EmptyPrinterBubble {
        objectName: "emptyBubble"
        Layout.fillWidth: true
        visible: root.printers === null || root.printers.count === 0
        role: root.role
        onTapRole: root._onTapEmpty()
    }
}
