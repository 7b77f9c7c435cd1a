import QtQuick
import QtQuick.Controls
import Tesmor.App

// The page around MainScreen; its title is not shown.
Page {
    padding: 0

    MainScreen {
        anchors.fill: parent
    }
}
