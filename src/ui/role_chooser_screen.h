#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// What the role chooser needs from the program's start-up.
class RoleChooserHost {
public:
    virtual ~RoleChooserHost() = default;
    // Stores the role: the child role is mirrored machine-wide, the parent role erases the mirror.
    virtual QCoro::Task<void> storeRole(bool child) = 0;
    // Starts the child services and the tray icon; throws when the services cannot start.
    virtual QCoro::Task<void> startChild() = 0;
    // Replace the chooser; the chooser is destroyed on the way.
    virtual void showParentScreen() = 0;
    virtual void showChildShell() = 0;
};

// The first screen on a machine without a role: "Tôi là Phụ huynh" or "Tôi là Trẻ em".
class RoleChooserScreen final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoleChooserScreen)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    explicit RoleChooserScreen(RoleChooserHost& host, QObject* parent = nullptr);

    Q_INVOKABLE void pickParent();
    Q_INVOKABLE void pickChild();
    QCoro::Task<void> _pickParent();
    QCoro::Task<void> _pickChild();

    QString versionText() const;
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }

Q_SIGNALS:
    void busyChanged();
    void errorTextChanged();

private:
    void setBusy(bool busy);
    void setErrorText(const QString& text);
    QCoro::Task<void> detached(bool child);

    RoleChooserHost* m_host;
    bool m_busy = false;
    QString m_errorText;
};
