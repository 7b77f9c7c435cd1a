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
        color: root.hovered ? TesmorColors.line : TesmorColors.hover

        Text {
            anchors.centerIn: parent
            text: "close"
            color: TesmorColors.ink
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
