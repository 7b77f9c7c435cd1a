import QtQuick
import QtQuick.Controls
import Tesmor.App

// The printer selection screen: what the hub is for, the client connection, and the printers of each
// role. Drawn from the view model; it holds nothing itself.
Rectangle {
    id: root

    property PrinterSelectionModel model

    color: "white"

    Flickable {
        id: page
        objectName: "page"
        anchors.fill: parent
        contentWidth: width
        // Room below the lists so the version line never covers the last printer.
        contentHeight: content.implicitHeight + 2 * content.y + versionLine.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            x: 24
            y: 16
            width: page.width - 2 * x
            spacing: 16

            Item {
                width: parent.width
                height: Math.max(headerText.implicitHeight, illustration.height)

                Column {
                    id: headerText
                    anchors.left: parent.left
                    anchors.right: illustration.left
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    Text {
                        objectName: "heading"
                        width: parent.width
                        text: Tr.t("printer_linking")
                        color: TesmorColors.ink
                        font.family: "BricolageGrotesque"
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                    }
                    TesmorText {
                        objectName: "description"
                        width: parent.width
                        text: Tr.t("printer_linking_desc")
                        size: 12
                        color: TesmorColors.muted
                        wrapMode: Text.Wrap
                    }
                    Row {
                        spacing: 8
                        KXMConnectionStatusIndicator {
                            objectName: "connectionStatus"
                            anchors.verticalCenter: parent.verticalCenter
                            connected: root.model ? root.model.webSocketConnected : false
                        }
                        KXMIconButton {
                            objectName: "recentJobsButton"
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "receipt"
                            onTap: RecentJobsDialog.openDialog(this)
                        }
                    }
                }

                Image {
                    id: illustration
                    objectName: "illustration"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 128
                    height: 128
                    source: "qrc:/assets/images/management-printing.png"
                    fillMode: Image.PreserveAspectFit
                    mipmap: true

                    TapHandler {
                        onTapped: if (root.model) root.model.onImageTapped()
                    }
                }
            }

            ConfiguredPrintersList {
                objectName: "invoiceList"
                width: parent.width
                title: Tr.t("invoice_printer")
                role: "invoices"
                printers: root.model ? root.model.invoicePrinters : null
                model: root.model
                discovering: root.model ? root.model.discovering : false
                showAddMore: false
                maxListHeight: 145
                scrollable: false
            }

            ConfiguredPrintersList {
                objectName: "orderList"
                width: parent.width
                title: Tr.t("order_printers")
                role: "orders"
                printers: root.model ? root.model.orderPrinters : null
                model: root.model
                discovering: root.model ? root.model.discovering : false
                showAddMore: true
                maxListHeight: 256
                scrollable: true
            }
        }
    }

    TesmorText {
        id: versionLine
        objectName: "versionLine"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        visible: root.model !== null && root.model.appVersion !== ""
        text: "Tesmor Printers v" + (root.model ? root.model.appVersion : "")
        size: 10
        color: TesmorColors.faint
    }

    Rectangle {
        objectName: "devModeBadge"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 8
        // Clear of the page's scroll bar.
        anchors.rightMargin: 16
        visible: root.model !== null && root.model.isDevMode
        width: devModeText.implicitWidth + 12
        height: devModeText.implicitHeight + 4
        radius: 4
        color: "transparent"
        border.color: TesmorColors.warning
        border.width: 1

        TesmorText {
            id: devModeText
            objectName: "devModeText"
            anchors.centerIn: parent
            text: "DEV MODE"
            weight: "bold"
            size: 12
            color: TesmorColors.warning
        }
    }
}
