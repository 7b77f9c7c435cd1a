import QtQuick
import Tesmor.App

// The add button beside a list's heading; a tap asks to add a printer for `role`.
KXMAddButton {
    id: root

    property string role

    signal tapRole(string role)

    tapEnabled: true
    onTap: root.tapRole(root.role)
}
