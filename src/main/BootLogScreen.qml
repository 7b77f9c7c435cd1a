import QtQuick
import Tesmor.App

// The boot log: one green monospace line per start-up step, on near black.
Rectangle {
    color: TesmorColors.console

    ListView {
        objectName: "bootLogLines"
        anchors.fill: parent
        clip: true
        model: BootLog.lines
        delegate: Text {
            required property string modelData
            width: ListView.view.width
            text: modelData
            color: TesmorColors.consoleText
            font.family: "monospace"
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
}
