import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label on the left and its value on the right; both wrap rather than being cut off. The split is fixed
// (not negotiated by a layout), since wrapping texts have no natural width to negotiate with.
Item {
    id: row
    property string label
    default property alias value: valueColumn.data
    readonly property real labelWidth: Math.round(row.width * 0.42)

    Layout.fillWidth: true
    implicitHeight: Math.max(labelText.implicitHeight, valueColumn.implicitHeight)

    Label {
        id: labelText
        width: row.labelWidth
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: "#5f6368"
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        id: valueColumn
        x: row.labelWidth + 12
        width: row.width - x
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
