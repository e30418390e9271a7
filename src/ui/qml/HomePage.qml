import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quendoral 1.0
import "components"

Page {
    id: root
    property HomePageState pageState
    readonly property HomePageState home: pageState

    background: Rectangle { color: "#f1f5f4" }

    header: ToolBar {
        Material.background: Material.primary
        Material.foreground: "#ffffff"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            spacing: 0

            Image {
                source: "image://icons/shield"
                sourceSize.width: 26
                sourceSize.height: 26
                Layout.rightMargin: 10
            }
            Label {
                text: "Quendoral"
                color: "#ffffff"
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            IconToolButton { iconName: "refresh"; onClicked: root.home.refresh() }
            IconToolButton {
                iconName: "security"
                tip: "Mở Firewall (cho phụ huynh kết nối)"
                onClicked: root.home.openFirewall()
            }
            IconToolButton {
                iconName: "minimize"
                tip: "Thu nhỏ xuống khay"
                onClicked: root.home.hideToTray()
            }
            IconToolButton {
                iconName: "swap"
                tip: "Đổi vai trò (cần PIN)"
                onClicked: root.home.switchRole()
            }
            IconToolButton {
                iconName: "power"
                tip: "Thoát hẳn app (cần PIN phụ huynh)"
                onClicked: root.home.exitApp()
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: cards.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: cards
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 12

            // Name
            Card {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label { text: "Tên bé"; color: "#5f6368"; font.pixelSize: 13 }
                        Label {
                            text: root.home.childName
                            font.pixelSize: 20
                            font.weight: Font.Medium
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    Image {
                        source: "image://icons/lock/5f6368"
                        sourceSize.width: 16
                        sourceSize.height: 16
                    }
                    Label { text: "Bố mẹ đổi"; color: "#5f6368"; font.pixelSize: 13 }
                }
            }

            // Status
            Card {
                color: root.home.statusColor
                spacing: 4
                Label {
                    text: root.home.statusTitle
                    color: "#ffffff"
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    text: root.home.statusText
                    color: "#ffffff"
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            // Homework
            Card {
                visible: root.home.homeworkVisible
                color: "#fff8e1"
                Label {
                    text: "📝 Bài tập về nhà"
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Label {
                    text: root.home.homeworkContent
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    visible: root.home.homeworkSubmitted
                    text: root.home.homeworkWaitingText
                    color: "#8d6e00"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                WrapButton {
                    visible: !root.home.homeworkSubmitted
                    text: "Con đã làm xong"
                    highlighted: true
                    Layout.fillWidth: true
                    onClicked: root.home.submitHomework()
                }
            }

            // Learning
            Card {
                visible: root.home.learnVisible
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Image {
                        source: "image://icons/school/00695c"
                        sourceSize.width: 32
                        sourceSize.height: 32
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            text: "Học để được chơi"
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Label {
                            text: "Làm bài tập — được cộng phút chơi!"
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
                WrapButton {
                    text: root.home.learnButtonText
                    enabled: root.home.lessonsAvailable
                    Layout.fillWidth: true
                    onClicked: root.home.openLessons()
                }
            }

            // Play time
            Card {
                Label {
                    text: "⏱️ Thời gian chơi hôm nay"
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Label {
                        text: root.home.remainingText
                        color: root.home.progressColor
                        font.pixelSize: 32
                        font.weight: Font.Bold
                    }
                    Label {
                        text: "còn lại"
                        color: root.home.progressColor
                        font.pixelSize: 17
                        Layout.alignment: Qt.AlignBottom
                        Layout.bottomMargin: 5
                        Layout.fillWidth: true
                    }
                }
                ProgressBar {
                    value: root.home.progress
                    Material.accent: root.home.progressColor
                    Layout.fillWidth: true
                }
                FigureRow { label: "Hôm nay đã dùng"; value: root.home.usedText }
                FigureRow { label: "Bố mẹ cho mỗi ngày"; value: root.home.dailyLimitText }
                FigureRow {
                    visible: root.home.rewardVisible
                    label: "Được cộng thêm"
                    value: root.home.rewardText
                    valueColor: "#2e7d32"
                }
                FigureRow {
                    visible: root.home.penaltyVisible
                    label: "Trừ do bài tập trễ"
                    value: root.home.penaltyText
                    valueColor: "#c62828"
                }
                Rectangle { height: 1; color: "#dadce0"; Layout.fillWidth: true }
                FigureRow { label: "Tổng cộng hôm nay"; value: root.home.totalText; bold: true }
                Label {
                    visible: root.home.windowsVisible
                    text: root.home.windowsHeading
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                }
                Flow {
                    visible: root.home.windowsVisible
                    spacing: 6
                    Layout.fillWidth: true
                    Repeater {
                        model: root.home.windowChips
                        Chip { text: modelData; tint: "#e8eaf6" }
                    }
                }
            }

            // Applications
            Card {
                Label {
                    text: root.home.appsHeading
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    visible: root.home.appsEmptyText !== ""
                    text: root.home.appsEmptyText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Flow {
                    visible: root.home.allowedApps.length > 0
                    spacing: 6
                    Layout.fillWidth: true
                    Repeater {
                        model: root.home.allowedApps
                        Chip { text: modelData }
                    }
                }
                Label {
                    visible: root.home.appsFooter !== ""
                    text: root.home.appsFooter
                    color: "#5f6368"
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            // Connection details
            Card {
                spacing: 10
                InfoRow {
                    label: "Kết nối LAN"
                    ValueLabel { text: root.home.lanText }
                }
                InfoRow {
                    label: "Firewall (cho phụ huynh)"
                    ValueLabel { visible: root.home.firewallOpen; text: root.home.firewallText }
                    WrapButton {
                        visible: !root.home.firewallOpen
                        text: root.home.firewallText
                        flat: true
                        textColor: "#c62828"
                        Layout.fillWidth: true
                        onClicked: root.home.firewallRowPressed()
                    }
                }
                InfoRow {
                    label: "Chế độ Online (điều khiển từ xa)"
                    RowLayout {
                        visible: root.home.onlineLockedByParent
                        spacing: 6
                        Layout.alignment: Qt.AlignRight
                        Image {
                            source: "image://icons/lock/5f6368"
                            sourceSize.width: 16
                            sourceSize.height: 16
                        }
                        Label { text: root.home.onlineLockedText; wrapMode: Text.Wrap }
                    }
                    Switch {
                        id: onlineSwitch
                        visible: !root.home.onlineLockedByParent
                        checked: root.home.online
                        Layout.alignment: Qt.AlignRight
                        onToggled: root.home.setOnline(checked)
                        Connections {
                            target: root.home
                            function onStateChanged() { onlineSwitch.checked = root.home.online }
                        }
                    }
                }
                InfoRow {
                    visible: root.home.pairingVisible
                    label: "Mã ghép (đọc cho bố mẹ)"
                    RowLayout {
                        spacing: 2
                        Layout.alignment: Qt.AlignRight
                        TextEdit {
                            text: root.home.pairingText
                            readOnly: true
                            selectByMouse: root.home.codeRevealed
                            font.pixelSize: 20
                            font.weight: Font.Bold
                            font.letterSpacing: 2
                            color: "#202124"
                            selectionColor: "#80cbc4"
                        }
                        IconToolButton {
                            iconName: root.home.codeRevealed ? "eye_off" : "eye"
                            tint: "00695c"
                            tip: root.home.pairingEyeTooltip
                            onClicked: root.home.togglePairing()
                        }
                    }
                }
                InfoRow {
                    label: "Mật khẩu bảo vệ"
                    ValueLabel { text: root.home.pinText }
                }
                InfoRow {
                    label: "Lọc web (chỉ khi khóa)"
                    ValueLabel { visible: !root.home.webFilterIsButton; text: root.home.webFilterText }
                    WrapButton {
                        visible: root.home.webFilterIsButton
                        text: root.home.webFilterText
                        flat: true
                        textColor: "#b26a00"
                        Layout.fillWidth: true
                        onClicked: root.home.clearWebFilter()
                    }
                }
                Rectangle { height: 1; color: "#dadce0"; Layout.fillWidth: true }
                InfoRow {
                    label: "Phiên bản"
                    ValueLabel { text: root.home.versionText }
                }
            }
        }
    }

    Notice {
        text: root.home.noticeText
        error: root.home.noticeError
        shown: root.home.noticeVisible
        onDismissed: root.home.dismissNotice()
    }

    PinDialog { home: root.home }

    Dialog {
        id: exitDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        modal: true
        title: "Thoát hẳn Quendoral?"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        ColumnLayout {
            width: exitDialog.availableWidth
            Label {
                text: "Máy này sẽ KHÔNG còn được giám sát: hết chặn app, ngừng đếm giờ, phụ huynh không điều khiển được nữa cho tới khi mở lại app."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Hủy"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: root.home.answerExit(false)
            }
            Button {
                text: "Thoát hẳn"
                highlighted: true
                Material.accent: "#c62828"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: root.home.answerExit(true)
            }
        }
        onClosed: root.home.answerExit(false)
        Connections {
            target: root.home
            function onExitConfirmOpenChanged() {
                if (root.home.exitConfirmOpen) exitDialog.open(); else exitDialog.close()
            }
        }
    }

    Dialog {
        id: firewallDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        modal: true
        title: "Mở Firewall để phụ huynh kết nối?"
        closePolicy: Popup.NoAutoClose

        ColumnLayout {
            width: firewallDialog.availableWidth
            Label {
                text: "Quendoral cần mở cổng 7291/7292 trên Windows Firewall để máy phụ huynh kết nối qua Wi‑Fi/LAN.\n\nBấm \"Mở Firewall\" → Windows sẽ hiện cửa sổ xin quyền, bạn bấm \"Yes\"."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Để sau"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: root.home.answerFirewallPrompt(false)
            }
            Button {
                text: "Mở Firewall"
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: root.home.answerFirewallPrompt(true)
            }
        }
        Connections {
            target: root.home
            function onFirewallPromptOpenChanged() {
                if (root.home.firewallPromptOpen) firewallDialog.open(); else firewallDialog.close()
            }
        }
    }

    Dialog {
        id: linkDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        modal: true
        title: "Máy phụ huynh xin kết nối"
        closePolicy: Popup.CloseOnEscape

        ColumnLayout {
            width: linkDialog.availableWidth
            Label {
                text: root.home.linkRequestText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Từ chối"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: root.home.answerLinkRequest(false)
            }
            Button {
                text: "Đồng ý"
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: root.home.answerLinkRequest(true)
            }
        }
        // Escape leaves the request unanswered; the parent may ask again.
        onClosed: if (root.home.linkRequestOpen) root.home.answerLinkRequest(false)
        Connections {
            target: root.home
            function onLinkRequestChanged() {
                if (root.home.linkRequestOpen) linkDialog.open(); else linkDialog.close()
            }
        }
    }

    Component.onCompleted: Qt.callLater(function() { if (root.home) root.home.screenShown() })
}
