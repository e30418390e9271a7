#pragma once

#include "home_host.h"
#include "homework.h"
#include "time_limit_rule.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <optional>

// Everything the child home screen shows, read in one go by refresh().
struct HomeState {
    bool locked = false;
    QString lockText;
    int usedMinutes = 0;
    int rewardMinutes = 0;
    int penaltyMinutes = 0;
    TimeLimitRule rule;
    QString pairingCode;
    bool online = false;
    bool parentLockedOnline = false;
    bool firewallOpen = true;
    bool hasPin = false;
    Homework homework;
    bool learnEnabled = false;
    bool webFilterApplied = false;

    // The daily limit with today's reward and homework penalty, within 0 … 100000.
    int totalMinutes() const;
    // What is left of today's total, within 0 … total.
    int remainingMinutes() const;
    // Used ÷ total within 0 … 1; 0 without any total.
    double progress() const;
};

// The child role's only screen: how much play time is left, whether the PC is locked and why, which
// applications stay usable, the homework, and the details a parent needs to connect. Quitting and switching
// the role need the parent's PIN. Every text the page shows is computed here; HomePage.qml lays it out.
class HomePage final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomePage)

    Q_PROPERTY(QString childName READ childName NOTIFY stateChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY stateChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY stateChanged)

    Q_PROPERTY(bool homeworkVisible READ homeworkVisible NOTIFY stateChanged)
    Q_PROPERTY(QString homeworkContent READ homeworkContent NOTIFY stateChanged)
    Q_PROPERTY(bool homeworkSubmitted READ homeworkSubmitted NOTIFY stateChanged)
    Q_PROPERTY(QString homeworkWaitingText READ homeworkWaitingText CONSTANT)

    Q_PROPERTY(bool learnVisible READ learnVisible NOTIFY stateChanged)
    Q_PROPERTY(bool lessonsAvailable READ lessonsAvailable CONSTANT)
    Q_PROPERTY(QString learnButtonText READ learnButtonText CONSTANT)

    Q_PROPERTY(QString remainingText READ remainingText NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString progressLevel READ progressLevel NOTIFY stateChanged)
    Q_PROPERTY(QColor progressColor READ progressColor NOTIFY stateChanged)
    Q_PROPERTY(QString usedText READ usedText NOTIFY stateChanged)
    Q_PROPERTY(QString dailyLimitText READ dailyLimitText NOTIFY stateChanged)
    Q_PROPERTY(bool rewardVisible READ rewardVisible NOTIFY stateChanged)
    Q_PROPERTY(QString rewardText READ rewardText NOTIFY stateChanged)
    Q_PROPERTY(bool penaltyVisible READ penaltyVisible NOTIFY stateChanged)
    Q_PROPERTY(QString penaltyText READ penaltyText NOTIFY stateChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)
    Q_PROPERTY(bool windowsVisible READ windowsVisible NOTIFY stateChanged)
    Q_PROPERTY(QString windowsHeading READ windowsHeading NOTIFY stateChanged)
    Q_PROPERTY(QStringList windowChips READ windowChips NOTIFY stateChanged)

    Q_PROPERTY(QString appsHeading READ appsHeading NOTIFY stateChanged)
    Q_PROPERTY(QStringList allowedApps READ allowedApps NOTIFY stateChanged)
    Q_PROPERTY(QString appsEmptyText READ appsEmptyText NOTIFY stateChanged)
    Q_PROPERTY(QString appsFooter READ appsFooter NOTIFY stateChanged)

    Q_PROPERTY(QString lanText READ lanText NOTIFY stateChanged)
    Q_PROPERTY(bool firewallOpen READ firewallOpen NOTIFY stateChanged)
    Q_PROPERTY(QString firewallText READ firewallText NOTIFY stateChanged)
    Q_PROPERTY(bool online READ online NOTIFY stateChanged)
    Q_PROPERTY(bool onlineLockedByParent READ onlineLockedByParent NOTIFY stateChanged)
    Q_PROPERTY(QString onlineLockedText READ onlineLockedText CONSTANT)
    Q_PROPERTY(bool pairingVisible READ pairingVisible NOTIFY stateChanged)
    Q_PROPERTY(bool codeRevealed READ codeRevealed NOTIFY codeRevealedChanged)
    Q_PROPERTY(QString pairingText READ pairingText NOTIFY codeRevealedChanged)
    Q_PROPERTY(QString pairingEyeTooltip READ pairingEyeTooltip NOTIFY codeRevealedChanged)
    Q_PROPERTY(QString pinText READ pinText NOTIFY stateChanged)
    Q_PROPERTY(bool webFilterIsButton READ webFilterIsButton NOTIFY stateChanged)
    Q_PROPERTY(QString webFilterText READ webFilterText NOTIFY stateChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)

    Q_PROPERTY(bool pinDialogOpen READ pinDialogOpen NOTIFY pinDialogOpenChanged)
    Q_PROPERTY(bool pinChecking READ pinChecking NOTIFY pinCheckingChanged)
    Q_PROPERTY(bool exitConfirmOpen READ exitConfirmOpen NOTIFY exitConfirmOpenChanged)
    Q_PROPERTY(bool firewallPromptOpen READ firewallPromptOpen NOTIFY firewallPromptOpenChanged)
    Q_PROPERTY(bool linkRequestOpen READ linkRequestOpen NOTIFY linkRequestChanged)
    Q_PROPERTY(QString linkRequestText READ linkRequestText NOTIFY linkRequestChanged)

    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeError READ noticeError NOTIFY noticeChanged)

public:
    // What a dialog ended with: an answer, or nothing when it was closed by a click outside it.
    enum class Answer { none, no, yes };

    // Reveals last at most this long.
    static constexpr int kRevealMs = 30 * 1000;
    static constexpr int kRefreshMs = 3 * 1000;
    static constexpr int kNoticeMs = 3 * 1000;

    explicit HomePage(HomeHost& host, QObject* parent = nullptr);
    ~HomePage() override;

    // Duration text: "0 phút", "45 phút", "2 giờ", "1 giờ 5 phút".
    static QString _hm(int minutes);

    // Reads everything, registers the tray's exit check and the link-request prompt, and starts the 3-second
    // refresh. The first-frame firewall question comes from screenShown().
    void start();
    // Ends the screen's own activity (refresh, timers, link prompt) and lets go of the services, before they
    // are shut down. Operations still waiting end without touching anything.
    void stop();
    bool isActive() const { return m_host != nullptr; }
    // Called by the page once its first frame is up.
    Q_INVOKABLE void screenShown();

    // Toolbar and buttons.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openFirewall();
    Q_INVOKABLE void hideToTray();
    Q_INVOKABLE void switchRole();
    Q_INVOKABLE void exitApp();
    Q_INVOKABLE void submitHomework();
    Q_INVOKABLE void openLessons();
    Q_INVOKABLE void firewallRowPressed();
    Q_INVOKABLE void setOnline(bool online);
    Q_INVOKABLE void togglePairing() { _togglePairing(); }
    Q_INVOKABLE void clearWebFilter();

    // Dialog answers.
    Q_INVOKABLE void submitPin(const QString& pin);
    Q_INVOKABLE void cancelPin();
    Q_INVOKABLE void dismissPin();
    Q_INVOKABLE void answerExit(bool quit);
    Q_INVOKABLE void answerFirewallPrompt(bool open);
    Q_INVOKABLE void answerLinkRequest(bool approve);
    Q_INVOKABLE void dismissNotice();

    // The operations behind the buttons, awaitable for tests.
    QCoro::Task<void> _refresh();
    QCoro::Task<bool> _confirmExitWithPin();
    QCoro::Task<void> _exitApp();
    QCoro::Task<void> _switchRole();
    QCoro::Task<void> _submitHomework();
    QCoro::Task<void> _maybePromptFirewall();
    QCoro::Task<void> _setOnline(bool online);
    QCoro::Task<void> _openFirewallFromRow();
    QCoro::Task<void> _clearWebFilter();
    void _togglePairing();
    void _snack(const QString& text, bool error = false, int durationMs = kNoticeMs);
    // Shows the question for a LAN link request and brings the window to the front.
    void _promptLinkRequest(const QVariantMap& payload);

    // Replaces the whole state at once.
    void applyState(const HomeState& state);
    const HomeState& state() const { return m_state; }
    QTimer& _hideTimer() { return m_hideTimer; }
    const QTimer& _refreshTimer() const { return m_refreshTimer; }
    // How long the last notice stays (ms).
    int noticeDurationMs() const { return m_noticeMs; }

    QString childName() const;
    bool locked() const { return m_state.locked; }
    QString statusTitle() const;
    QString statusText() const;
    QColor statusColor() const;
    bool homeworkVisible() const { return m_state.homework.isActive(); }
    QString homeworkContent() const { return m_state.homework.content; }
    bool homeworkSubmitted() const { return m_state.homework.isSubmitted(); }
    QString homeworkWaitingText() const;
    bool learnVisible() const { return m_state.learnEnabled; }
    bool lessonsAvailable() const { return false; }
    QString learnButtonText() const;
    QString remainingText() const { return _hm(m_state.remainingMinutes()); }
    double progress() const { return m_state.progress(); }
    QString progressLevel() const;
    QColor progressColor() const;
    QString usedText() const { return _hm(m_state.usedMinutes); }
    QString dailyLimitText() const { return _hm(m_state.rule.dailyLimitMinutes); }
    bool rewardVisible() const { return m_state.rewardMinutes >= 1; }
    QString rewardText() const;
    bool penaltyVisible() const { return m_state.penaltyMinutes > 0; }
    QString penaltyText() const;
    QString totalText() const { return _hm(m_state.totalMinutes()); }
    bool windowsVisible() const;
    QString windowsHeading() const;
    QStringList windowChips() const;
    QString appsHeading() const;
    QStringList allowedApps() const { return m_state.rule.allowedApps; }
    QString appsEmptyText() const;
    QString appsFooter() const;
    QString lanText() const;
    bool firewallOpen() const { return m_state.firewallOpen; }
    QString firewallText() const;
    bool online() const { return m_state.online; }
    bool onlineLockedByParent() const { return m_state.parentLockedOnline; }
    QString onlineLockedText() const { return QStringLiteral("Bố mẹ đang quản lý"); }
    bool pairingVisible() const { return m_state.online; }
    bool codeRevealed() const { return m_codeRevealed; }
    QString pairingText() const;
    QString pairingEyeTooltip() const;
    QString pinText() const;
    bool webFilterIsButton() const { return m_state.webFilterApplied && !m_state.locked; }
    QString webFilterText() const;
    QString versionText() const;

    bool pinDialogOpen() const { return m_pinDialogOpen; }
    bool pinChecking() const { return m_pinChecking; }
    bool exitConfirmOpen() const { return m_exitConfirmOpen; }
    bool firewallPromptOpen() const { return m_firewallPromptOpen; }
    bool linkRequestOpen() const { return !m_linkRequests.isEmpty(); }
    QString linkRequestText() const;
    QVariantMap currentLinkRequest() const;

    bool noticeVisible() const { return m_noticeVisible; }
    QString noticeText() const { return m_noticeText; }
    bool noticeError() const { return m_noticeError; }

Q_SIGNALS:
    void stateChanged();
    void codeRevealedChanged();
    void pinDialogOpenChanged();
    void pinCheckingChanged();
    void exitConfirmOpenChanged();
    void firewallPromptOpenChanged();
    void linkRequestChanged();
    void noticeChanged();
    // Internal: how an open dialog ended.
    void pinDialogFinished(int answer);
    void exitConfirmFinished(int answer);
    void firewallPromptFinished(int answer);

private:
    QCoro::Task<void> _refreshLoopTick();
    QCoro::Task<void> _checkPinAndClose(QString pin);
    QCoro::Task<void> _approveLink(QString parentIp);
    void setPinDialogOpen(bool open);
    void setExitConfirmOpen(bool open);
    void setFirewallPromptOpen(bool open);
    // Runs a button's operation to its end; an error is logged, never thrown at the event loop.
    void detach(QCoro::Task<void> task);

    HomeHost* m_host;
    HomeState m_state;
    bool m_codeRevealed = false;
    QTimer m_hideTimer;
    QTimer m_refreshTimer;
    bool m_started = false;
    bool m_firewallAsked = false;
    bool m_pinDialogOpen = false;
    bool m_pinChecking = false;
    bool m_exitConfirmOpen = false;
    bool m_firewallPromptOpen = false;
    QList<QVariantMap> m_linkRequests;
    bool m_noticeVisible = false;
    QString m_noticeText;
    bool m_noticeError = false;
    int m_noticeMs = kNoticeMs;
    QTimer m_noticeTimer;
};
