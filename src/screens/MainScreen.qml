import QtQuick
import Tesmor.App

// The loading screen until the print service is initialised, then the printer selection screen.
Item {
    id: root

    MainScreenState {
        id: screenState
    }

    Loader {
        id: content
        objectName: "mainScreenContent"
        anchors.fill: parent
        sourceComponent: screenState.initialized ? printerSelection : loading
    }

    // The view model reaches the printer selection screen from here: a component sees no outer ids. The
    // target is none while the loader still holds the loading screen.
    Binding {
        target: content.item as PrinterSelectionView
        property: "model"
        value: screenState.model
    }

    Component {
        id: loading
        LoadingScreen {}
    }

    Component {
        id: printerSelection
        PrinterSelectionView {}
    }
}
