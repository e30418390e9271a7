import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// "Nhập PIN phụ huynh": asks the parent's PIN. The state object decides; this only shows the question.
Dialog {
    id: dialog
    property var home

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 380)
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    header: RowLayout {
        spacing: 10
        Item { width: 14 }
        Image {
            source: "image://icons/lock/00695c"
            sourceSize.width: 24
            sourceSize.height: 24
            Layout.topMargin: 20
        }
        Label {
            text: "Nhập PIN phụ huynh"
            font.pixelSize: 20
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.rightMargin: 24
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12

        Label {
            text: "Thao tác này cần bố mẹ xác nhận."
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: pinField
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            placeholderText: "Nhập PIN rồi bấm Enter"
            enabled: !dialog.home.pinChecking
            onAccepted: dialog.home.submitPin(text)
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Hủy"
            flat: true
            enabled: !dialog.home.pinChecking
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.home.cancelPin()
        }
        Button {
            text: "Xác nhận"
            flat: true
            enabled: !dialog.home.pinChecking
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.home.submitPin(pinField.text)
        }
    }

    onOpened: {
        pinField.text = ""
        pinField.forceActiveFocus()
    }
    // A click outside (or Escape) gives no answer; after a button the state is already closed and this does
    // nothing.
    onClosed: dialog.home.dismissPin()

    Connections {
        target: dialog.home
        function onPinDialogOpenChanged() {
            if (dialog.home.pinDialogOpen)
                dialog.open()
            else
                dialog.close()
        }
    }
}
