import QtQuick
import Tesmor.App

// Prints a test page on `printer` without waiting for it.
KXMIconButton {
    id: root

    property PrinterItem printer

    icon: "print"
    iconColor: TesmorColors.muted
    leftPadding: 8
    onTap: PrinterActions.testPrint(root, root.printer)
}
