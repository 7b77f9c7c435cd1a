import QtQuick
import Tesmor.App

// The "add" icon button; the control that holds it handles the tap.
KXMIconButton {
    icon: "add"
    iconColor: TesmorColors.accent
    leftPadding: 0
    tapEnabled: false
}
