import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmor.App

// The filled button: `action` runs on a press, and while it runs the button shows a spinner and ignores
// presses. `action` may return a promise; the button waits for it.
Control {
    id: root

    property string text
    property var action
    readonly property alias busy: buttonState.waiting

    implicitWidth: Math.max(120, label.implicitWidth + 48)
    implicitHeight: 44
    padding: 0

    PrimaryButtonState {
        id: buttonState
    }

    background: Rectangle {
        objectName: "_buttonDecoration"
        color: TesmorColors.ink
        radius: 8
    }

    // A plain child, not the content item: the label's width sizes the button also while the spinner shows.
    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "_buttonCounter"
            Layout.fillWidth: true
        }
        Item {
            objectName: "_buttonLabel"
            implicitWidth: buttonState.waiting ? spinner.width : label.implicitWidth
            implicitHeight: Math.max(spinner.height, label.implicitHeight)

            BusyIndicator {
                id: spinner
                objectName: "spinner"
                anchors.centerIn: parent
                width: 24
                height: 24
                padding: 2
                visible: buttonState.waiting
                running: visible
                Material.accent: "white"
            }
            TesmorText {
                id: label
                objectName: "label"
                anchors.centerIn: parent
                visible: !buttonState.waiting
                text: root.text
                color: "white"
                size: 16
                weight: "semi-bold"
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: buttonState.press(root.action)
    }
}
