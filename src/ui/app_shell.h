#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QQmlApplicationEngine;
class QQuickWindow;

// The main window's model: which screen is shown and that screen's state object. The start-up decides; the
// window (Main.qml) follows.
class AppShell final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppShell)
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageChanged)
    Q_PROPERTY(QObject* pageState READ pageState NOTIFY pageChanged)
public:
    static constexpr int kMinimumWidth = 440;
    static constexpr int kMinimumHeight = 620;
    static constexpr int kDefaultWidth = 470;
    static constexpr int kDefaultHeight = 800;

    explicit AppShell(QObject* parent = nullptr);
    ~AppShell() override;

    // Registers the screens' types, the icon images and the Material style, then loads the main window.
    // nullptr when the window could not be created.
    QQuickWindow* load(QQmlApplicationEngine& engine);
    // Before any QML engine exists: the Quick Controls style of every window.
    static void useMaterialStyle();

    // Shows a screen, taking ownership of its state object ("chooser", "home", "parent", "failed"). The
    // screen shown before is deleted once the window has let go of it.
    void show(const QString& page, QObject* state);
    QString page() const { return m_page; }
    QUrl pageUrl() const;
    QObject* pageState() const { return m_state; }

Q_SIGNALS:
    void pageChanged();

private:
    QString m_page;
    QPointer<QObject> m_state;
};
