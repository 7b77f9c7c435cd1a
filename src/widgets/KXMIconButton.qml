import QtQuick
import Tesmor.App

// A Material icon in a small bordered square, shaded while the pointer is over it. `onTap` runs on a tap
// anywhere on the square; with tapEnabled false the tap goes to the control underneath instead.
Item {
    id: root

    property string icon
    property color iconColor: TesmorColors.ink
    property real leftPadding: 0
    property bool tapEnabled: true
    readonly property alias hovered: area.containsMouse

    signal tap

    implicitWidth: leftPadding + square.width
    implicitHeight: square.height

    Rectangle {
        id: square
        objectName: "square"
        x: root.leftPadding
        width: 30
        height: 30
        radius: 6
        color: root.hovered ? TesmorColors.subtle : "white"
        border.color: TesmorColors.line
        border.width: 1

        Text {
            anchors.centerIn: parent
            text: root.icon
            color: root.iconColor
            font.family: "Material Icons"
            font.pixelSize: 18
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            acceptedButtons: root.tapEnabled ? Qt.LeftButton : Qt.NoButton
            onClicked: root.tap()
        }
    }
}
