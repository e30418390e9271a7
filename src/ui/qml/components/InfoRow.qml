import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A label on the left and its value on the right; both wrap rather than being cut off.
RowLayout {
    id: row
    property string label
    default property alias value: valueColumn.data

    Layout.fillWidth: true
    spacing: 12

    Label {
        text: row.label
        color: "#5f6368"
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignVCenter
    }

    ColumnLayout {
        id: valueColumn
        spacing: 4
        Layout.fillWidth: true
        Layout.preferredWidth: 1.25
        Layout.alignment: Qt.AlignVCenter
    }
}
