import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The floating notice at the bottom of a screen: green with a tick for news, red with a mark for errors.
Rectangle {
    id: notice
    property string text
    property bool error: false
    property bool shown: false
    signal dismissed()

    width: Math.min(parent.width - 32, 460)
    height: row.implicitHeight + 24
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 16
    radius: 8
    color: error ? "#c62828" : "#2e7d32"
    opacity: shown ? 1 : 0
    visible: opacity > 0
    z: 10
    Behavior on opacity { NumberAnimation { duration: 150 } }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 10

        Image {
            source: "image://icons/" + (notice.error ? "error" : "check") + "/ffffff"
            sourceSize.width: 22
            sourceSize.height: 22
            Layout.alignment: Qt.AlignVCenter
        }
        Label {
            text: notice.text
            color: "#ffffff"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: notice.dismissed()
    }
}
