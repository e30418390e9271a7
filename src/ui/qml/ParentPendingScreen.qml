import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quendoral 1.0
import "components"

Page {
    id: root
    property ParentPendingState pageState
    readonly property ParentPendingState screen: pageState

    background: Rectangle { color: "#f1f5f4" }

    header: ToolBar {
        Material.background: "#1565c0"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            Image {
                source: "image://icons/shield"
                sourceSize.width: 26
                sourceSize.height: 26
                Layout.rightMargin: 4
            }
            Label {
                text: "Quendoral — Phụ huynh"
                color: "#ffffff"
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            width: Math.min(420, flick.width - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            spacing: 16

            Card {
                Label {
                    text: root.screen.title
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    text: root.screen.message
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    text: root.screen.hint
                    color: "#5f6368"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            WrapButton {
                text: "Chọn lại vai trò"
                Layout.fillWidth: true
                onClicked: root.screen.chooseAgain()
            }
            Label {
                text: root.screen.versionText
                color: "#80868b"
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
        }
    }

    ExitOrHideDialog { choice: root.screen.closeDialog }
}
