import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quendoral 1.0
import "components"

Page {
    id: root
    property StartFailedState pageState
    readonly property StartFailedState screen: pageState

    background: Rectangle { color: "#f1f5f4" }

    ColumnLayout {
        width: Math.min(420, root.width - 48)
        anchors.centerIn: parent
        spacing: 16

        Image {
            source: "image://icons/error/c62828"
            sourceSize.width: 64
            sourceSize.height: 64
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: root.screen.title
            font.pixelSize: 22
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: root.screen.message
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        WrapButton {
            text: "Thử lại"
            highlighted: true
            enabled: !root.screen.busy
            Layout.fillWidth: true
            onClicked: root.screen.retry()
        }
    }
}
