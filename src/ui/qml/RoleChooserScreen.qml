import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quendoral 1.0
import "components"

Page {
    id: root
    property RoleChooserState pageState
    readonly property RoleChooserState chooser: pageState

    background: Rectangle { color: "#f1f5f4" }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            width: Math.min(420, flick.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (flick.height - implicitHeight) / 2)
            spacing: 14

            Image {
                source: "image://icons/shield"
                sourceSize.width: 96
                sourceSize.height: 96
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: "Quendoral for Windows"
                font.pixelSize: 26
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: root.chooser.versionText
                color: "#80868b"
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: -8
            }
            Label {
                text: "Máy này là:"
                font.pixelSize: 17
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 16
            }
            RoleButton {
                title: "Tôi là Phụ huynh"
                subtitle: "Điều khiển máy trẻ qua LAN"
                enabled: !root.chooser.busy
                colour: "#1565c0"
                onClicked: root.chooser.pickParent()
            }
            RoleButton {
                title: "Tôi là Trẻ em"
                subtitle: "Máy này sẽ được phụ huynh quản lý"
                enabled: !root.chooser.busy
                colour: "#00897b"
                onClicked: root.chooser.pickChild()
            }
            BusyIndicator {
                running: root.chooser.busy
                visible: running
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                visible: root.chooser.errorText !== ""
                text: root.chooser.errorText
                color: "#c62828"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
        }
    }
}
