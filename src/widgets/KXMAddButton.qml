import QtQuick
import Tesmor.App

// The "add" icon button; the control that holds it handles the tap.
KXMIconButton {
    icon: "add"
    iconColor: "#8237ED"
    leftPadding: 0
    tapEnabled: false
}
