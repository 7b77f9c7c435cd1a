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

    // The view model reaches the printer selection screen from here: a component sees no outer ids.
    Binding {
        target: content.item
        property: "model"
        value: screenState.model
        when: screenState.initialized && content.status === Loader.Ready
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
