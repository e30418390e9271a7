import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quendoral 1.0

ApplicationWindow {
    id: window

    required property AppShellState shell
    required property TrayServiceState tray

    title: "Quendoral"
    minimumWidth: 440
    minimumHeight: 620
    width: 470
    height: 800
    visible: true

    Material.theme: Material.Light
    Material.primary: "#00695c"
    Material.accent: "#00897b"
    // Material capitalises button texts; Vietnamese reads badly in capitals, and the texts are written as
    // they should appear.
    font.capitalization: Font.MixedCase

    Loader {
        id: pages
        anchors.fill: parent
        focus: true
    }

    function showPage() {
        if (window.shell.pageUrl.toString() === "")
            pages.source = ""
        else
            pages.setSource(window.shell.pageUrl, { "pageState": window.shell.pageState })
    }

    Connections {
        target: window.shell
        function onPageChanged() { window.showPage() }
    }

    Component.onCompleted: showPage()
}
