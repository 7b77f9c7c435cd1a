import QtQuick
import Tesmor.App

// The error reporter's screen-capture wrapper around the application root; it captures nothing.
Item {
    ZorvaneApp {
        anchors.fill: parent
    }
}
