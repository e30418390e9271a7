import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Hôm nay đã dùng … 45 phút": a caption and a figure on one line.
RowLayout {
    id: row
    property string label
    property string value
    property color valueColor: "#202124"
    property bool bold: false

    Layout.fillWidth: true
    spacing: 12

    Label {
        text: row.label
        font.bold: row.bold
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        text: row.value
        color: row.valueColor
        font.bold: row.bold
        horizontalAlignment: Text.AlignRight
    }
}
