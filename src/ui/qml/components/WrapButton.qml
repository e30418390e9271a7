import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A button whose text wraps onto a second line instead of being cut off in a narrow window.
Button {
    id: button
    property color textColor: button.highlighted ? "#ffffff" : Material.foreground

    contentItem: Label {
        text: button.text
        font: button.font
        color: button.enabled ? button.textColor : Qt.rgba(0, 0, 0, 0.38)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
