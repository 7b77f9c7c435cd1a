import QtQuick
import Tesmor.App

// Whether the point-of-sale client is connected; a tap opens the event log.
Rectangle {
    id: root

    property bool connected: false
    readonly property color tint: connected ? TesmorColors.success : TesmorColors.danger

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: connected ? TesmorColors.successTint : TesmorColors.dangerTint

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: root.tint
        }
        TesmorText {
            objectName: "statusText"
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t(root.connected ? "connected_to_tesmor" : "no_connection_to_tesmor")
            weight: "medium"
            size: 12
            color: root.tint
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "info_outline"
            color: root.tint
            font.family: "Material Icons"
            font.pixelSize: 14
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: LogDialog.openDialog(root)
    }
}
