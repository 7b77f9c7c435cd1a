import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmor.App

// The add printers dialog's popup; AddPrinters.openDialog opens it.
Popup {
    id: dialog

    property string role
    property var saveCallback
    readonly property alias dialogState: dialogState

    anchors.centerIn: parent
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}

    // Hands the printer over, then closes with true.
    function _save(printer) {
        const callback = dialog.saveCallback;
        if (typeof callback === "function")
            callback(printer);
        DialogStack.closeTop(true);
    }

    // One printer that may take receipts on its raw port, with the button that tries it.
    component RawPortHintRow: RowLayout {
        id: hintRow

        required property var modelData
        required property int index

        signal tried(string address, string name)

        objectName: "rawPortHint" + index
        Layout.fillWidth: true
        spacing: 8
        TesmorText {
            Layout.fillWidth: true
            text: hintRow.modelData.text
            weight: "regular"
            size: 12
            color: TesmorColors.muted
            wrapMode: Text.Wrap
        }
        TZOutlinedButton {
            objectName: "tryRawPortButton"
            text: hintRow.modelData.action
            onTap: hintRow.tried(hintRow.modelData.address, hintRow.modelData.name)
        }
    }

    AddPrintersState {
        id: dialogState
        role: dialog.role
    }

    onAboutToHide: dialogState.close()

    // The popup sizes itself to this one child; its own content item holds it.
    Item {
        implicitWidth: panel.width
        implicitHeight: panel.height

        Rectangle {
            id: panel
            width: Math.min(600, dialog.parent ? dialog.parent.width - 40 : 600)
            height: column.implicitHeight + 64
            color: "white"
            radius: 12

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 32
                spacing: 8

                Text {
                    objectName: "title"
                    Layout.alignment: Qt.AlignHCenter
                    text: Tr.t("add_printer")
                    color: "black"
                    font.family: "BricolageGrotesque"
                    font.weight: 600
                    font.pixelSize: 21
                }
                TesmorText {
                    Layout.fillWidth: true
                    text: Tr.t("add_printer_desc")
                    weight: "regular"
                    size: 12
                    color: TesmorColors.muted
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                TabBar {
                    id: tabs
                    objectName: "tabs"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    currentIndex: 0
                    // Network and USB printers alike; each USB row says USB.
                    TabButton {
                        text: Tr.t("printers_found")
                        font: TesmorTextStyles.style("semi-bold", TesmorColors.ink, 12).font
                    }
                }
                // Rebuilt with every repaint: an editing row ends and its paper size choice is dropped.
                Loader {
                    id: content
                    objectName: "content"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 250
                    property int generation: dialogState.generation
                    onGenerationChanged: {
                        active = false;
                        active = true;
                    }
                    sourceComponent: PrintersList {}
                    // A component sees no outer ids: the offered printers and the save reach the list here.
                    onLoaded: {
                        const list = content.item as PrintersList;
                        list.printers = Qt.binding(function () {
                            return dialogState.printers;
                        });
                        list.save.connect(dialog._save);
                    }
                }
                AddByAddressForm {
                    objectName: "addByAddress"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    busy: dialogState.addingByAddress
                    message: dialogState.addressMessage
                    failed: dialogState.addressFailed
                    portProblem: dialogState.addressPortProblem
                    onSubmit: (address, port) => dialogState.addByAddress(address, port)
                }
                // Printers advertised for IPP or LPD only: never printed to there, but their raw port
                // may take receipts, which a tap tries. A delegate sees no outer ids: its tap reaches the
                // dialog's state here.
                Repeater {
                    objectName: "rawPortHints"
                    model: dialogState.rawPortHints
                    delegate: RawPortHintRow {}
                    onItemAdded: function (index, item) {
                        (item as RawPortHintRow).tried.connect(dialogState.tryRawPort);
                    }
                }
                TesmorText {
                    objectName: "rawPortMessage"
                    Layout.fillWidth: true
                    visible: dialogState.rawPortMessage !== ""
                    text: dialogState.rawPortMessage
                    weight: "regular"
                    size: 12
                    color: TesmorColors.muted
                    wrapMode: Text.Wrap
                }
            }
        }

        KXMCloseButton {
            objectName: "closeButton"
            x: 12
            y: 12
        }
        DiscoverButton {
            objectName: "discoverButton"
            x: panel.width - width - 12
            y: 12
            discovering: dialogState.discovering
            onDiscover: dialogState.discover()
        }
    }
}
