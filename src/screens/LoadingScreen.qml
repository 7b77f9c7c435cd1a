import QtQuick
import QtQuick.Controls

// The wordmark and a spinner on white, while the print service starts.
Rectangle {
    color: "white"

    Column {
        anchors.centerIn: parent
        spacing: 8

        Image {
            objectName: "wordmark"
            width: 220
            source: "qrc:/assets/images/tesmor-wordmark.png"
            fillMode: Image.PreserveAspectFit
            mipmap: true
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
        }
    }
}
