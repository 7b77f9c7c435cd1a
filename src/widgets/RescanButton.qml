import QtQuick
import Tesmor.App

// Starts a new discovery run.
KXMIconButton {
    icon: "refresh"
    leftPadding: 0
}
