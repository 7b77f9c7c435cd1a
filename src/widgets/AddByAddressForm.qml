import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmor.App

// The add printers dialog's way to a printer the sweep cannot find: an address (IPv4 or host name) and a
// port, tried at once; the line under the fields says how the attempt ended.
ColumnLayout {
    id: form

    property bool busy
    property string message
    property bool failed
    // The failure is about the port, not the address: the port field is marked instead.
    property bool portProblem

    signal submit(string address, string port)

    spacing: 4

    function _submit() {
        if (!form.busy)
            form.submit(addressField.text, portField.text);
    }

    TesmorText {
        Layout.fillWidth: true
        text: Tr.t("add_address_title")
        weight: "medium"
        size: 12
        color: TesmorColors.muted
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        TextField {
            id: addressField
            objectName: "addressField"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            enabled: !form.busy
            placeholderText: Tr.t("add_address_field")
            placeholderTextColor: TesmorColors.muted
            font: TesmorTextStyles.style("medium", TesmorColors.ink, 14).font
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhUrlCharactersOnly
            background: Rectangle {
                radius: 8
                border.width: 1
                border.color: form.failed && !form.portProblem ? TesmorColors.danger : addressField.activeFocus ? TesmorColors.accent : TesmorColors.line
            }
            onAccepted: form._submit()
        }
        TextField {
            id: portField
            objectName: "portField"
            Layout.preferredWidth: 90
            Layout.preferredHeight: 40
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            enabled: !form.busy
            placeholderText: "9100"
            placeholderTextColor: TesmorColors.muted
            font: TesmorTextStyles.style("medium", TesmorColors.ink, 14).font
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 5
            Accessible.name: Tr.t("add_address_port_field")
            background: Rectangle {
                radius: 8
                border.width: 1
                border.color: form.failed && form.portProblem ? TesmorColors.danger : portField.activeFocus ? TesmorColors.accent : TesmorColors.line
            }
            onAccepted: form._submit()
        }
        TZOutlinedButton {
            objectName: "connectButton"
            Layout.preferredHeight: 40
            text: form.busy ? "…" : Tr.t("add_address_connect")
            enabled: !form.busy
            onTap: form._submit()
        }
    }
    TesmorText {
        objectName: "addressMessage"
        Layout.fillWidth: true
        visible: text.length > 0
        text: form.busy ? Tr.t("add_address_connecting", addressField.text.trim()) : form.message
        weight: "regular"
        size: 12
        color: form.busy ? TesmorColors.muted : form.failed ? TesmorColors.danger : TesmorColors.success
        wrapMode: Text.Wrap
    }
}
