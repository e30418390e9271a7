import QtQuick
import QtQuick.Controls

// A small rounded tag (an allowed application, a time window).
Rectangle {
    id: chip
    property string text
    property color tint: "#e0f2f1"

    implicitWidth: Math.min(chipLabel.implicitWidth + 24, parent ? parent.width : 1000)
    implicitHeight: chipLabel.implicitHeight + 12
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: chip.tint
    border.color: Qt.darker(chip.tint, 1.15)

    Label {
        id: chipLabel
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideMiddle
        text: chip.text
        color: "#004d40"
    }
}
