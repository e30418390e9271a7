#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class ExitOrHideDialog;
class TrayService;

class ParentPendingHost {
public:
    virtual ~ParentPendingHost() = default;
    // Forgets the stored role and shows the role chooser; the parent screen is destroyed on the way.
    virtual QCoro::Task<void> backToRoleChooser() = 0;
};

// What the parent role shows in this version: the parent console (finding, linking and controlling child
// PCs) is not part of it yet, and the screen says so instead of pretending. It already behaves as the
// console will around it: a tray icon that quits without a PIN, and the close question.
class ParentPendingScreen final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ParentPendingScreen)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(ExitOrHideDialog* closeDialog READ closeDialog CONSTANT)
public:
    ParentPendingScreen(ParentPendingHost& host, TrayService& tray, QObject* parent = nullptr);

    // Installs the parent's tray and close question.
    void start();
    Q_INVOKABLE void chooseAgain();
    QCoro::Task<void> _chooseAgain();

    static QString title() { return QStringLiteral("Máy Phụ huynh"); }
    static QString message();
    static QString hint();
    QString versionText() const;
    ExitOrHideDialog* closeDialog() const { return m_closeDialog; }

private:
    ParentPendingHost* m_host;
    TrayService* m_tray;
    ExitOrHideDialog* m_closeDialog;
};
