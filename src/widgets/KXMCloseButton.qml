import QtQuick
import Tesmor.App

// The close control of a dialog's top-left corner: closes the top-most dialog, with no result.
Item {
    id: root

    readonly property alias hovered: area.containsMouse

    implicitWidth: 32
    implicitHeight: 32

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: root.hovered ? "#E0E0E0" : "#F5F5F5"

        Text {
            anchors.centerIn: parent
            text: "close"
            color: "#0B051D"
            font.family: "Material Icons"
            font.pixelSize: 18
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: DialogStack.closeTop()
    }
}
