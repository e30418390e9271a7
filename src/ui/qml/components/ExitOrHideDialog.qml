import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// "Đóng Quendoral?": keep running hidden in the tray, or quit.
Dialog {
    id: dialog
    property var choice

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 420)
    modal: true
    closePolicy: Popup.NoAutoClose
    title: choice ? choice.title : ""

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8

        Label {
            text: dialog.choice ? dialog.choice.text : ""
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        CheckBox {
            id: hiddenBox
            text: dialog.choice ? dialog.choice.checkboxText : ""
            checked: dialog.choice ? dialog.choice.runHidden : false
            enabled: dialog.choice ? dialog.choice.checkboxEnabled : false
            Layout.fillWidth: true
            onToggled: dialog.choice.runHidden = checked
        }
        Label {
            text: dialog.choice ? dialog.choice.checkboxSubtitle : ""
            color: "#5f6368"
            font.pixelSize: 13
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 8
        }
        Label {
            visible: dialog.choice ? dialog.choice.warningVisible : false
            text: dialog.choice ? dialog.choice.warningText : ""
            color: "#c62828"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Hủy"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.choice.cancel()
        }
        Button {
            text: dialog.choice ? dialog.choice.mainButtonText : ""
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.choice.accept()
        }
    }

    Connections {
        target: dialog.choice
        function onOpenChanged() {
            if (dialog.choice.open)
                dialog.open()
            else
                dialog.close()
        }
        function onChanged() { hiddenBox.checked = dialog.choice.runHidden }
    }
}
