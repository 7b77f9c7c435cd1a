import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmor.App

// The confirmation dialog's popup; AreYouSureDialog.openDialog opens it.
Popup {
    id: dialog

    property string title
    property string message
    property var acceptCallback

    anchors.centerIn: parent
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 100
        }
    }

    // The popup sizes itself to this one child; its own content item holds it.
    Item {
        implicitWidth: panel.width
        implicitHeight: panel.height

        Rectangle {
            id: panel
            width: 480
            height: column.implicitHeight + 64
            color: "white"
            radius: 12

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.margins: 32
                spacing: 16

                TesmorText {
                    objectName: "title"
                    Layout.alignment: Qt.AlignHCenter
                    text: dialog.title
                    weight: "bold"
                    size: 18
                }
                TesmorText {
                    objectName: "message"
                    Layout.fillWidth: true
                    text: dialog.message
                    weight: "regular"
                    size: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 0

                    Item {
                        Layout.fillWidth: true
                    }
                    TZOutlinedButton {
                        objectName: "cancelButton"
                        text: Tr.t("cancel")
                        onTap: DialogStack.closeTop()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    PrimaryButton {
                        objectName: "acceptButton"
                        text: Tr.t("accept")
                        action: function () {
                            AreYouSureDialog.accept(dialog.acceptCallback);
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }

        KXMCloseButton {
            objectName: "closeButton"
            x: 12
            y: 12
        }
    }
}
