import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmor.App

// The printer configuration dialog's popup; UpdatePrinters.openDialog opens it. Nothing reaches the printer
// before "save" or an accepted removal.
Popup {
    id: dialog

    property PrinterItem printer
    property string role
    property var removeCallback
    property var updateCallback
    readonly property alias dialogState: dialogState

    anchors.centerIn: parent
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}

    UpdatePrintersState {
        id: dialogState
        printer: dialog.printer
    }

    function _save() {
        const callback = dialog.updateCallback;
        if (typeof callback === "function")
            callback(dialog.printer, dialogState.name, dialogState.paperSize);
        DialogStack.closeTop();
    }

    // Closes the confirmation; the confirmation then closes this dialog.
    function _removePrinter() {
        const callback = dialog.removeCallback;
        if (typeof callback === "function")
            callback(dialog.printer, dialog.role);
        DialogStack.closeTop();
    }

    function _showRemovalConfirmationDialog() {
        AreYouSureDialog.openDialog(panel, Tr.t("remove_printer_title"),
                                    Tr.t("remove_printer_msg", PrinterActions.roleLabel(panel, dialog.role)),
                                    dialog._removePrinter);
    }

    // The popup sizes itself to this one child; its own content item holds it.
    Item {
        implicitWidth: panel.width
        implicitHeight: panel.height

        Rectangle {
            id: panel
            width: 480
            height: Math.min(column.implicitHeight + 64, dialog.parent ? dialog.parent.height - 40 : 600)
            color: "white"
            radius: 12

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 32
                spacing: 12

                TesmorText {
                    objectName: "title"
                    Layout.alignment: Qt.AlignHCenter
                    text: Tr.t("printer_configuration")
                    weight: "bold"
                    size: 18
                }

                Flickable {
                    id: middle
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: middleColumn.implicitHeight
                    contentHeight: middleColumn.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    ColumnLayout {
                        id: middleColumn
                        width: middle.width
                        spacing: 8

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            TesmorText {
                                text: Tr.t("printer_name_hint")
                                weight: "regular"
                                size: 14
                                color: TesmorColors.muted
                            }
                            TextField {
                                id: nameField
                                objectName: "nameField"
                                Layout.fillWidth: true
                                text: dialogState.nameText
                                maximumLength: 25
                                horizontalAlignment: TextInput.AlignRight
                                font: TesmorTextStyles.style("medium", TesmorColors.ink, 16).font
                                background: Item {}
                                onTextEdited: dialogState.setPendingName(text)
                            }
                            Text {
                                text: "edit"
                                color: TesmorColors.accent
                                font.family: "Material Icons"
                                font.pixelSize: 18
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: TesmorColors.line
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            TesmorText {
                                Layout.fillWidth: true
                                text: Tr.t("paper_size")
                                weight: "regular"
                                size: 14
                                color: TesmorColors.muted
                            }
                            ComboBox {
                                id: paperSize
                                objectName: "paperSizeSelector"
                                implicitWidth: 110
                                flat: true
                                textRole: "text"
                                valueRole: "value"
                                model: [{ value: "1", text: "58mm" }, { value: "3", text: "80mm" }]
                                currentIndex: dialogState.paperChoiceIndex
                                font: TesmorTextStyles.style("medium", TesmorColors.ink, 16).font
                                contentItem: Text {
                                    rightPadding: 28
                                    text: paperSize.displayText
                                    font: paperSize.font
                                    color: TesmorColors.ink
                                    horizontalAlignment: Text.AlignRight
                                    verticalAlignment: Text.AlignVCenter
                                }
                                indicator: Text {
                                    x: paperSize.width - width
                                    y: (paperSize.height - height) / 2
                                    text: "keyboard_arrow_down"
                                    color: TesmorColors.accent
                                    font.family: "Material Icons"
                                    font.pixelSize: 22
                                }
                                background: Item {}
                                onActivated: dialogState.updatePaperSize(currentValue)
                            }
                        }

                        Rectangle {
                            objectName: "infoBox"
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            implicitHeight: infoColumn.implicitHeight + 24
                            radius: 10
                            color: TesmorColors.panel
                            border.color: TesmorColors.subtle
                            border.width: 1

                            Column {
                                id: infoColumn
                                x: 14
                                y: 12
                                width: parent.width - 28
                                spacing: 8

                                Repeater {
                                    objectName: "infoRows"
                                    model: dialogState.infoRows
                                    // _buildInfoRow(caption, value, valueColor)
                                    delegate: Item {
                                        id: infoRow
                                        // A row of the information box: {caption, value, status}.
                                        required property var modelData
                                        readonly property string caption: modelData.caption
                                        readonly property string value: modelData.value
                                        // The colour of what the value says; plain values in ink.
                                        readonly property color valueColor: ({
                                                "online": TesmorColors.success,
                                                "ready": TesmorColors.success,
                                                "paperLow": TesmorColors.warning,
                                                "offline": TesmorColors.danger,
                                                "paperOut": TesmorColors.danger,
                                                "coverOpen": TesmorColors.danger,
                                                "error": TesmorColors.danger
                                            })[modelData.status] || TesmorColors.ink
                                        objectName: "infoRow"
                                        width: parent ? parent.width : 0
                                        height: Math.max(captionText.implicitHeight, valueText.implicitHeight)
                                        TesmorText {
                                            id: captionText
                                            text: infoRow.caption
                                            weight: "regular"
                                            size: 14
                                            color: TesmorColors.muted
                                        }
                                        TesmorText {
                                            id: valueText
                                            anchors.right: parent.right
                                            text: infoRow.value
                                            weight: "medium"
                                            size: 14
                                            color: infoRow.valueColor
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                AbstractButton {
                    id: forget
                    objectName: "forgetButton"
                    Layout.alignment: Qt.AlignHCenter
                    padding: 6
                    contentItem: TesmorText {
                        text: Tr.t("forget_printer")
                        weight: "bold"
                        size: 14
                        color: TesmorColors.removal
                    }
                    onClicked: dialog._showRemovalConfirmationDialog()
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Item { Layout.fillWidth: true }
                    TZOutlinedButton {
                        objectName: "cancelButton"
                        text: Tr.t("cancel")
                        onTap: DialogStack.closeTop()
                    }
                    Item { Layout.fillWidth: true }
                    PrimaryButton {
                        objectName: "saveButton"
                        text: Tr.t("save")
                        action: function () {
                            dialog._save();
                        }
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }

        KXMCloseButton {
            objectName: "closeButton"
            x: 12
            y: 12
        }
        KXMIconButton {
            objectName: "printButton"
            x: panel.width - width - 12
            y: 12
            icon: "print"
            iconColor: TesmorColors.muted
            leftPadding: 0
            onTap: PrinterActions.testPrint(panel, dialog.printer)
        }
    }
}
