import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmor.App

// One configured printer: status dot, interface, name, address, paper width and its print, edit and
// delete buttons. A tap elsewhere on the card edits.
Rectangle {
    id: root

    property PrinterItem printer
    property bool discovering: false
    readonly property bool connected: printer !== null && printer.isConnected
    // What the printer last said about itself, when it needs to be seen: a short label and its colour.
    readonly property string status: printer !== null ? printer.status : "unknown"
    readonly property var statusKeys: ({ paperLow: "status_paper_low", paperOut: "status_paper_out",
                                         coverOpen: "status_cover_open", error: "status_error" })
    readonly property bool statusShown: statusKeys[status] !== undefined
    readonly property color statusColor: status === "paperLow" ? TesmorColors.warning : TesmorColors.danger
    // The blink of a connected printer's dot; read by tests and the dot.
    readonly property alias blinkOpacity: blink.value

    signal edit
    signal deleteTapped
    signal test

    implicitHeight: 56
    radius: 12
    color: "white"
    border.color: TesmorColors.line
    border.width: 1
    opacity: connected ? 1.0 : 0.3

    // The dot of a connected printer is lit for 4 s, then blinks twice in the last second; each bubble
    // starts its own. It runs only while it shows: a running animation wakes the hub sixty times a second,
    // so it stops for a printer that is not connected (whose dot does not blink) and while the window is
    // hidden, and the lit part is a pause, which lets the animation timer sleep through it.
    QtObject {
        id: blink
        property real value: 1.0
    }
    SequentialAnimation {
        objectName: "dotBlink"
        running: root.connected && root.Window.visibility !== Window.Hidden
        loops: Animation.Infinite
        PropertyAction { target: blink; property: "value"; value: 1.0 }
        PauseAnimation { duration: 4000 }
        NumberAnimation { target: blink; property: "value"; from: 1.0; to: 0.1; duration: 250 }
        NumberAnimation { target: blink; property: "value"; from: 0.1; to: 1.0; duration: 250 }
        NumberAnimation { target: blink; property: "value"; from: 1.0; to: 0.1; duration: 250 }
        NumberAnimation { target: blink; property: "value"; from: 0.1; to: 1.0; duration: 250 }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.edit()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 10
        spacing: 10

        Item {
            implicitWidth: 16
            implicitHeight: 16

            Rectangle {
                id: dot
                objectName: "statusDot"
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: root.connected ? (root.statusShown ? root.statusColor : TesmorColors.success)
                                      : (root.discovering ? TesmorColors.subtle : TesmorColors.danger)
                opacity: root.connected ? blink.value : 1.0
            }
            BusyIndicator {
                objectName: "dotSpinner"
                anchors.centerIn: parent
                width: 18
                height: 18
                padding: 0
                visible: !root.connected && root.discovering
                running: visible
            }
        }

        Rectangle {
            objectName: "statusBadge"
            visible: root.statusShown
            implicitWidth: statusText.implicitWidth + 10
            implicitHeight: statusText.implicitHeight + 4
            radius: 4
            color: Qt.rgba(root.statusColor.r, root.statusColor.g, root.statusColor.b, 0.1)
            border.color: root.statusColor
            border.width: 1
            Text {
                id: statusText
                objectName: "statusLabel"
                anchors.centerIn: parent
                text: root.statusShown ? Tr.t(root.statusKeys[root.status]) : ""
                color: root.statusColor
                font.family: "Plus Jakarta Sans"
                font.pixelSize: 10
                font.weight: 700
            }
        }

        Text {
            objectName: "interfaceGlyph"
            text: root.printer ? (root.printer.typePrinter === "network" ? "wifi" : root.printer.typePrinter === "usb" ? "usb" : "bluetooth") : ""
            font.family: "Material Icons"
            font.pixelSize: 20
            color: TesmorColors.ink
        }

        Row {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            clip: true

            TesmorText {
                id: nameText
                objectName: "printerName"
                width: Math.min(implicitWidth, parent.width - (mock.visible ? mock.width + 6 : 0) - (address.visible ? address.width + 6 : 0))
                text: root.printer ? root.printer.displayName : ""
                weight: "bold"
                size: 14
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                id: mock
                objectName: "mockBadge"
                visible: root.printer !== null && root.printer.isMock
                y: nameText.baselineOffset - mockText.baselineOffset - 3
                width: mockText.implicitWidth + 8
                height: mockText.implicitHeight + 4
                radius: 4
                color: Qt.rgba(TesmorColors.warning.r, TesmorColors.warning.g, TesmorColors.warning.b, 0.1)
                border.color: TesmorColors.warning
                border.width: 1
                Text {
                    id: mockText
                    anchors.centerIn: parent
                    text: "MOCK"
                    color: TesmorColors.warning
                    font.family: "Plus Jakarta Sans"
                    font.pixelSize: 8
                    font.weight: 700
                }
            }
            TesmorText {
                id: address
                objectName: "address"
                visible: root.printer !== null && root.printer.typePrinter === "network"
                y: nameText.baselineOffset - baselineOffset
                text: root.printer ? root.printer.address : ""
                weight: "regular"
                size: 12
                color: TesmorColors.muted
            }
        }

        TesmorText {
            objectName: "paperSize"
            text: root.printer ? root.printer.paperWidthMm + "mm" : "80mm"
            weight: "regular"
            size: 12
            color: TesmorColors.muted
        }

        Row {
            KXMIconButton {
                objectName: "printButton"
                icon: "print"
                iconColor: TesmorColors.muted
                leftPadding: 8
                onTap: root.test()
            }
            KXMIconButton {
                objectName: "editButton"
                icon: "edit"
                iconColor: TesmorColors.muted
                leftPadding: 8
                onTap: root.edit()
            }
            KXMIconButton {
                objectName: "deleteButton"
                icon: "delete_outline"
                iconColor: TesmorColors.danger
                leftPadding: 8
                onTap: root.deleteTapped()
            }
        }
    }
}
