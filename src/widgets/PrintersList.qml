import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmor.App

// The printers offered by the add printers dialog. A tap on a row edits it: name, paper width, confirm.
Item {
    id: root

    property PrinterRoleFilter printers
    readonly property alias listState: listState

    signal save(PrinterItem printer)

    PrintersListState {
        id: listState
    }

    TesmorText {
        objectName: "noPrinters"
        anchors.centerIn: parent
        visible: root.printers === null || root.printers.count === 0
        text: "No se encontraron impresoras"
        weight: "regular"
        size: 14
        color: TesmorColors.muted
    }

    ListView {
        id: rows
        objectName: "rows"
        width: parent.width
        height: Math.min(contentHeight, parent.height)
        visible: root.printers !== null && root.printers.count > 0
        clip: true
        spacing: 8
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: root.printers

        delegate: Rectangle {
            id: row

            required property PrinterItem printer
            required property string displayName
            required property int index
            // The list around the row: a delegate reaches outer objects only through its view.
            readonly property PrintersList list: ListView.view ? ListView.view.parent as PrintersList : null
            readonly property PrintersListState listState: list ? list.listState : null
            readonly property bool editing: row.listState !== null && row.listState.selectedPrinter === row.printer

            objectName: "row" + index
            width: ListView.view.width
            height: 52
            radius: 10
            clip: true
            color: hover.containsMouse && !editing ? TesmorColors.hover : "white"
            border.color: TesmorColors.line
            border.width: 1

            // The new content slides in: editing from the right edge, viewing from the left.
            onEditingChanged: {
                if (editing) {
                    slide.target = editingContent;
                    slide.from = row.width;
                } else {
                    slide.target = viewingContent;
                    slide.from = -row.width;
                }
                slide.restart();
            }
            NumberAnimation {
                id: slide
                property: "x"
                to: 0
                duration: 300
                easing.type: Easing.OutCubic
            }

            MouseArea {
                id: hover
                anchors.fill: parent
                hoverEnabled: true
                enabled: !row.editing
                onClicked: row.listState.select(row.printer)
            }

            RowLayout {
                id: viewingContent
                objectName: "viewing"
                width: row.width
                height: row.height
                visible: !row.editing
                spacing: 8

                Text {
                    objectName: "interfaceGlyph"
                    Layout.leftMargin: 16
                    text: row.printer.typePrinter === "usb" ? "usb" : "wifi"
                    font.family: "Material Icons"
                    font.pixelSize: 20
                    color: TesmorColors.ink
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    TesmorText {
                        objectName: "displayName"
                        Layout.fillWidth: true
                        text: row.displayName
                        weight: "bold"
                        size: 14
                        color: "black"
                        elide: Text.ElideRight
                    }
                    // Says USB, and tells two printers of one model apart.
                    TesmorText {
                        objectName: "usbLabel"
                        Layout.fillWidth: true
                        visible: row.printer.typePrinter === "usb"
                        text: row.printer.usbSerial !== "" ? Tr.t("usb_row_serial", row.printer.usbSerial) : row.printer.usbPort !== "" ? Tr.t("usb_row_port", row.printer.usbPort) : Tr.t("usb")
                        weight: "regular"
                        size: 11
                        color: TesmorColors.muted
                        elide: Text.ElideRight
                    }
                }
                TestPrinterButton {
                    objectName: "testButton"
                    Layout.rightMargin: 12
                    printer: row.printer
                }
            }

            RowLayout {
                id: editingContent
                objectName: "editing"
                width: row.width
                height: row.height
                visible: row.editing
                spacing: 8

                KXMIconButton {
                    objectName: "backButton"
                    Layout.leftMargin: 10
                    icon: "chevron_left"
                    iconColor: TesmorColors.accent
                    leftPadding: 0
                    onTap: row.listState.back()
                }
                TextField {
                    id: nameField
                    objectName: "nameField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 2
                    Layout.preferredHeight: 40
                    topPadding: 0
                    bottomPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    text: row.editing ? row.printer.name : ""
                    placeholderText: Tr.t("printer_name_hint")
                    placeholderTextColor: TesmorColors.muted
                    font: TesmorTextStyles.style("medium", TesmorColors.ink, 14).font
                    background: Rectangle {
                        radius: 8
                        border.width: 1
                        border.color: nameField.activeFocus ? TesmorColors.accent : TesmorColors.line
                    }
                    onTextEdited: row.listState.setName(row.printer, text)
                }
                ComboBox {
                    id: paperSize
                    objectName: "paperSizeSelector"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 40
                    textRole: "text"
                    valueRole: "value"
                    model: [{ value: "1", text: "58mm" }, { value: "3", text: "80mm" }]
                    // Bound to the editing state too: the selector finds no choice while it is being made, so
                    // its index comes again when the row goes into editing.
                    currentIndex: row.editing ? indexOfValue(String(row.listState.selectedPaperSize)) : -1
                    font: TesmorTextStyles.style("medium", TesmorColors.ink, 14).font
                    indicator: Text {
                        x: paperSize.width - width - 8
                        y: (paperSize.height - height) / 2
                        text: "keyboard_arrow_down"
                        color: TesmorColors.accent
                        font.family: "Material Icons"
                        font.pixelSize: 20
                    }
                    background: Rectangle {
                        radius: 8
                        border.width: 1
                        border.color: paperSize.activeFocus ? TesmorColors.accent : TesmorColors.line
                    }
                    onActivated: row.listState.choosePaperSize(currentValue)
                }
                KXMIconButton {
                    objectName: "confirmButton"
                    Layout.rightMargin: 10
                    icon: "check"
                    iconColor: TesmorColors.accent
                    leftPadding: 0
                    onTap: {
                        const printer = row.listState.applyPaperSize();
                        if (printer)
                            row.list.save(printer);
                        row.listState.back();
                    }
                }
            }
        }
    }
}
