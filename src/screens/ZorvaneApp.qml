import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tesmor.App

// The root of the hub's screens: a strip standing in for the system title bar, then the page.
Rectangle {
    id: root

    readonly property string title: "Tesmor Printers"

    color: "white"
    Material.theme: Material.Light
    Material.primary: Material.DeepPurple
    Material.accent: Material.DeepPurple

    Component.onCompleted: Tr.loadPreferredLocale()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "titleStrip"
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.preferredHeight: AppWindow.titleBarHeight
            spacing: 0

            WindowMoveArea {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            CloseWindowButton {}
        }

        // The page is built once the texts of the resolved locale are loaded.
        Loader {
            id: scaffold
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: Tr.loaded
            sourceComponent: ZorvaneScaffold {}
        }
        // A component sees no outer ids: the title reaches the page from here.
        Binding {
            target: scaffold.item
            property: "title"
            value: root.title
            when: scaffold.status === Loader.Ready
        }
    }
}
