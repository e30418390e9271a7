import QtQuick
import QtQuick.Controls

// A toolbar button showing one of the drawn icons, with an optional tooltip.
ToolButton {
    id: button
    property string iconName
    property string tip
    property string tint: "ffffff"

    icon.source: "image://icons/" + iconName + "/" + tint
    icon.width: 24
    icon.height: 24
    icon.color: "#" + tint
    display: AbstractButton.IconOnly

    ToolTip.visible: tip !== "" && (hovered || pressed)
    ToolTip.delay: 400
    ToolTip.text: tip
}
