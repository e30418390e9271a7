import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A value text in an InfoRow or a figure row: right-aligned and wrapping.
Label {
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignRight
    Layout.fillWidth: true
}
