import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A white rounded card whose children are laid out in a column.
Pane {
    id: card
    default property alias content: column.data
    property color color: "#ffffff"
    spacing: 8

    Layout.fillWidth: true
    padding: 16
    Material.elevation: 1
    Material.background: color

    background: Rectangle {
        radius: 12
        color: card.color
        border.color: Qt.darker(card.color, 1.08)
        border.width: 1
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: card.spacing
    }
}
