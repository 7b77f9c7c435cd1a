import QtQuick
import QtQuick.Controls
import Tesmor.App

// The event log dialog's popup; LogDialog.openDialog opens it.
Popup {
    id: dialog

    readonly property alias dialogState: logState
    readonly property alias list: list
    readonly property alias lineMenu: contextMenu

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
    Rectangle {
        id: panel
        implicitWidth: 590
        implicitHeight: 590
        color: "white"
        radius: 12

        LogDialogState {
            id: logState
            view: list
        }

        // A tap outside the controls takes the focus away from a text selection.
        TapHandler {
            onTapped: panel.forceActiveFocus()
        }

        Text {
            id: title
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            text: Tr.t("event_log")
            color: "black"
            font.family: "BricolageGrotesque"
            font.pixelSize: 21
            font.weight: Font.DemiBold
        }

        Rectangle {
            anchors.top: title.bottom
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            color: TesmorColors.panel
            border.color: TesmorColors.line
            border.width: 1
            radius: 8

            ListView {
                id: list
                objectName: "eventList"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                model: logState.model
                boundsBehavior: Flickable.StopAtBounds

                // Every pointer drags the list; a line is selected with a double tap or a long press, and
                // copied with Ctrl+C or the context menu.
                delegate: TextEdit {
                    id: lineText
                    required property string line
                    width: ListView.view.width
                    text: line
                    readOnly: true
                    selectByMouse: false
                    selectByKeyboard: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    // The shared form style, small, dark grey and monospaced.
                    font: TesmorTextStyles.formTextStyle.withSize(10).withFamily("RobotoMono").font
                    color: TesmorColors.logText
                    selectionColor: TesmorColors.textSelection
                    selectedTextColor: TesmorColors.ink

                    MouseArea {
                        anchors.fill: parent
                        onDoubleClicked: lineText.selectLine()
                        onPressAndHold: lineText.selectLine()
                    }

                    function selectLine() {
                        forceActiveFocus();
                        selectAll();
                    }
                }

                ScrollBar.vertical: ScrollBar {}
            }
            // A right click on a line offers to copy it; the list, not the line, opens the menu.
            MouseArea {
                anchors.fill: list
                acceptedButtons: Qt.RightButton
                onClicked: function (mouse) {
                    const line = list.itemAt(mouse.x + list.contentX, mouse.y + list.contentY) as TextEdit;
                    if (line)
                        contextMenu.openFor(line.selectedText, line.text);
                }
            }
        }

        Menu {
            id: contextMenu

            property string selection
            property string line

            function openFor(selectedText, lineText) {
                selection = selectedText;
                line = lineText;
                popup();
            }

            MenuItem {
                text: "Copy"
                onTriggered: logState.copy(contextMenu.selection, contextMenu.line)
            }
            MenuItem {
                text: "Copy all"
                onTriggered: logState.copyAll()
            }
        }

        KXMCloseButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 12
        }

        TesmorText {
            objectName: "clearButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 20
            text: "CLEAR"
            color: TesmorColors.danger
            weight: "bold"
            size: 12

            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.PointingHandCursor
                onClicked: logState.clear()
            }
        }
    }
}
