import QtQuick
import QtQuick.Controls
import Tesmor.App

// The outlined secondary button; a tap anywhere on it is `onTap`.
Control {
    id: root

    property string text

    signal tap

    implicitWidth: Math.max(120, contentItem.implicitWidth + 48)
    implicitHeight: 44
    padding: 0

    background: Rectangle {
        color: "white"
        radius: 8
        border.color: TesmorColors.line
        border.width: 1
    }

    contentItem: TesmorText {
        text: root.text
        size: 15
        weight: "regular"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.tap()
    }
}
