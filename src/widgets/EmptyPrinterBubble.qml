import QtQuick
import QtQuick.Layouts
import Tesmor.App

// Stands for a role without printers; a tap anywhere on the card asks to add one.
Rectangle {
    id: root

    property string role

    signal tapRole(string role)

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: "white"
    border.color: TesmorColors.line
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 4

        TesmorText {
            text: Tr.t("no_configured_printers")
            weight: "regular"
            size: 12
            color: TesmorColors.muted
        }
        RowLayout {
            Layout.fillWidth: true
            TesmorText {
                Layout.fillWidth: true
                text: Tr.t("tap_to_add")
                weight: "semi-bold"
                size: 12
            }
            KXMAddButton {}
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapRole(root.role)
    }
}
