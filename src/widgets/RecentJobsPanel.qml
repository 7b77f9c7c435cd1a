import QtQuick
import QtQuick.Controls
import Tesmor.App

// The recent jobs dialog's popup; RecentJobsDialog.openDialog opens it. The journal's newest jobs on the
// left, the selected job's receipt on the right, and its reprint.
Popup {
    id: dialog

    property RecentJobsModel jobs: RecentJobsModel {}
    readonly property alias list: list

    readonly property var outcomes: ["", "printed", "failed", "duplicate", "rejected", "interrupted", "pending"]

    anchors.centerIn: parent
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}

    // The popup sizes itself to this one child; its own content item holds it.
    Rectangle {
        id: panel
        implicitWidth: 590
        implicitHeight: 590
        color: "white"
        radius: 12

        Text {
            id: title
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            text: Tr.t("recent_jobs")
            color: "black"
            font.family: "BricolageGrotesque"
            font.pixelSize: 21
            font.weight: Font.DemiBold
        }

        KXMCloseButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 12
        }

        ComboBox {
            id: filter
            objectName: "outcomeFilter"
            anchors.top: title.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.leftMargin: 16
            width: 250
            model: dialog.outcomes.map(outcome => outcome === "" ? Tr.t("all_outcomes") : Tr.t("outcome_" + outcome))
            onActivated: index => dialog.jobs.outcomeFilter = dialog.outcomes[index]
        }

        Rectangle {
            id: listFrame
            anchors.top: filter.bottom
            anchors.topMargin: 8
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 16
            width: 300
            color: TesmorColors.panel
            border.color: TesmorColors.line
            border.width: 1
            radius: 8

            ListView {
                id: list
                objectName: "jobList"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: dialog.jobs
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: dialog.jobs.selectedRow

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string time
                    required property string type
                    required property string printer
                    required property string outcome
                    required property string clientRef
                    required property bool saved
                    // The list's model: a delegate reaches outer objects only through its view.
                    readonly property RecentJobsModel jobs: ListView.view ? ListView.view.model as RecentJobsModel : null
                    // The colour of the outcome, as the list shows it.
                    readonly property color outcomeColor: ({
                            "printed": TesmorColors.success,
                            "failed": TesmorColors.danger,
                            "duplicate": TesmorColors.muted,
                            "rejected": TesmorColors.warning,
                            "interrupted": TesmorColors.interrupted,
                            "pending": TesmorColors.pending
                        })[outcome] || TesmorColors.muted

                    width: ListView.view.width
                    height: 44
                    radius: 6
                    color: ListView.isCurrentItem ? TesmorColors.selectedRow : "transparent"

                    Rectangle {
                        id: outcomeDot
                        anchors.left: parent.left
                        anchors.leftMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: row.outcomeColor
                    }
                    Column {
                        anchors.left: outcomeDot.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        TesmorText {
                            width: parent.width
                            text: row.time + "  " + Tr.t("job_type_" + row.type) + "  " + row.printer
                            size: 11
                            elide: Text.ElideRight
                        }
                        Row {
                            spacing: 8
                            TesmorText {
                                objectName: "outcomeText"
                                text: Tr.t("outcome_" + row.outcome)
                                size: 11
                                weight: "bold"
                                color: row.outcomeColor
                            }
                            TesmorText {
                                text: row.clientRef
                                size: 11
                                color: TesmorColors.detail
                            }
                            // The journal's file cannot be written for now: the row waits in memory.
                            TesmorText {
                                objectName: "notSavedMarker"
                                visible: !row.saved
                                text: Tr.t("job_not_saved")
                                size: 11
                                color: TesmorColors.warning
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: row.jobs.select(row.index)
                    }
                }

                ScrollBar.vertical: ScrollBar {}
            }

            TesmorText {
                anchors.centerIn: parent
                visible: list.count === 0
                text: dialog.jobs.journalAvailable ? Tr.t("no_jobs") : Tr.t("journal_unavailable")
                size: 12
                color: TesmorColors.muted
            }
        }

        Rectangle {
            id: previewFrame
            anchors.top: title.bottom
            anchors.topMargin: 8
            anchors.left: listFrame.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: reprintButton.top
            anchors.bottomMargin: 12
            color: TesmorColors.subtle
            radius: 8

            Flickable {
                id: previewScroll
                anchors.fill: parent
                anchors.margins: 6
                clip: true
                contentWidth: width
                contentHeight: preview.paintedHeight
                boundsBehavior: Flickable.StopAtBounds

                Image {
                    id: preview
                    objectName: "preview"
                    width: previewScroll.width
                    fillMode: Image.PreserveAspectFit
                    source: dialog.jobs.previewSource
                    smooth: true
                    mipmap: true
                }

                ScrollBar.vertical: ScrollBar {}
            }

            TesmorText {
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                visible: dialog.jobs.previewSource === ""
                text: Tr.t("select_a_job")
                size: 12
                color: TesmorColors.muted
                wrapMode: Text.Wrap
            }
        }

        PrimaryButton {
            id: reprintButton
            objectName: "reprintButton"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            anchors.left: listFrame.right
            anchors.leftMargin: 12
            enabled: dialog.jobs.canReprint
            opacity: enabled ? 1 : 0.4
            text: Tr.t("reprint")
            action: () => dialog.jobs.reprint()
        }
    }
}
