import QtQuick
import Tesmor.App

// A text drawn with TesmorTextStyles.style(weight, color, size); ink colour unless told otherwise.
Text {
    property string weight: "regular"
    property real size: 14

    color: TesmorColors.ink
    font: TesmorTextStyles.style(weight, color, size).font
}
