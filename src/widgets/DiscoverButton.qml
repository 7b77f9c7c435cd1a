import QtQuick
import QtQuick.Controls
import Tesmor.App

// "searching" and a spinner while a discovery runs, otherwise the rescan button.
Item {
    id: root

    property bool discovering: false

    signal discover

    implicitWidth: discovering ? searchingRow.implicitWidth : rescan.implicitWidth
    implicitHeight: 30

    Row {
        id: searchingRow
        objectName: "searching"
        visible: root.discovering
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        TesmorText {
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t("searching")
            // formTextStyle in grey
            weight: "regular"
            size: 12
            color: TesmorColors.muted
        }
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            padding: 0
            running: root.discovering
        }
    }

    RescanButton {
        id: rescan
        objectName: "rescanButton"
        visible: !root.discovering
        anchors.right: parent.right
        onTap: root.discover()
    }
}
