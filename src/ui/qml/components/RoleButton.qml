import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One of the role chooser's two large buttons: a title and a line under it.
Button {
    id: button
    property string title
    property string subtitle
    property color colour: "#00897b"

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 36

    background: Rectangle {
        radius: 12
        color: button.down ? Qt.darker(button.colour, 1.2)
                           : button.hovered ? Qt.lighter(button.colour, 1.1) : button.colour
        opacity: button.enabled ? 1 : 0.5
        border.color: Qt.darker(button.colour, 1.25)
        border.width: 1
    }

    contentItem: ColumnLayout {
        id: content
        spacing: 4
        Label {
            text: button.title
            color: "#ffffff"
            font.pixelSize: 19
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: button.subtitle
            color: "#e0f2f1"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
