import QtQuick
import Tesmor.App

// The loading screen until the print service is initialised, then the printer selection screen.
Item {
    id: root

    MainScreenState {
        id: screenState
    }

    Loader {
        objectName: "mainScreenContent"
        anchors.fill: parent
        sourceComponent: screenState.initialized ? printerSelection : loading
    }

    Component {
        id: loading
        LoadingScreen {}
    }

    Component {
        id: printerSelection
        PrinterSelectionView {
            model: screenState.model
        }
    }
}
