// ZorvanConnectView: the base of the three sign-in screens. Owns the identifier and password
// fields and the common controls, sets the language and enables the controls on every
// activation, adapts its sizes to the two reference tablets, reports a failed call, turns a
// result code into a message and holds the flag of the one-shot protocol fallback.
#pragma once

#include "components/IZorvanView.h"
#include "shell/View.h"
#include "valueObjects/Record.h"

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mirelo {

class CaptionTextInput;
class SlideTransition;

class ZorvanConnectView : public View, public IZorvanView {
    Q_OBJECT
public:
    // The one-shot protocol fallback repeats the sign-in this long after the fault.
    static constexpr int kRetryDelayMs = 1000;

    explicit ZorvanConnectView(QWidget *parent = nullptr);

    // Empty in the base; each screen gives them their content.
    void procEnableInterface() override {}
    void procDisableInterface() override {}
    void adapterComposantsGrandeTaille() override {}
    void onServiceFault(const FaultEvent &) override {}

    void adapterTaillesComposants() override;
    void viewActivateHandler() override;
    void onServiceCallFault(const Fault &fault) override;

    // Text for a result code other than "RET_OK"; only "RET_ERR" lets the server's message through.
    static QString fnGetMessageErreurConnexionExamen(const QString &code, const OptText &message = {});

    // Exact match of one of the two reference tablets, either orientation.
    static bool isReferenceScreen(int width, int height, int dpi);

    bool tryOtherProtocole() const { return _tryOtherProtocole; }
    QString currentState() const { return m_currentState; }
    bool isBusy() const;
    bool hasLargeLayout() const { return m_largeLayout; }
    // The pending fallback retry (single shot, kRetryDelayMs).
    QTimer *retryTimer() const { return m_retryTimer; }
    // The scheme the fallback's retry tries (true: https), until an answer over it stores it.
    std::optional<bool> retryScheme() const { return m_retryTls; }
    // The person is being asked whether to sign in without encryption.
    bool awaitingConsent() const { return m_awaitingConsent; }

    // The shell routes service faults here.
    void serviceFault(const FaultEvent &event) final;

protected:
    void onViewActivate() final;
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Gives the wrapping warning the height its lines need.
    void fitWarning();

    // The texts that differ between the screens.
    virtual QString titleKey() const = 0;
    // The sign-in with the texts the fields hold now; the fallback's retry calls it.
    virtual void retrySignIn() = 0;
    // The base address of a sign-in that starts now: the scheme of bSSLFirst, or the one the
    // fallback's retry tries, then "://" and sServerURL. Remembers both for the answer.
    QString signInBaseAddress();
    // The scheme of the sign-in last started, followed by "://".
    QString signInScheme() const;
    // An answer of the server arrived (any result code): the scheme it came over is the right
    // one. Stores the retry's scheme, remembers an address that answered over https, and closes
    // the alert of the first attempt.
    void signInAnswered();
    // Starts the fallback when the fault allows it: only when the connection could not be made.
    // From http the retry over https is automatic; from https it waits for the person's
    // consent, and is never offered for an address that once answered over https.
    bool startProtocolFallback(const FaultEvent &event);
    // A fault of the sign-in service: the fallback when it applies, else the service's error
    // message, and the controls back.
    void handleSignInFault(const FaultEvent &event, const QString &serviceName);
    // An identifier and a password are both needed; tells the user when one is missing.
    bool credentialsMissing(const QString &identifiant, const QString &password);
    // A refused sign-in (no answer at all when answered is false): the alert with the message
    // for the server's code, and the controls back.
    void showSignInRefused(bool answered, const OptText &code, const OptText &message);

    // Shared parts of procEnableInterface / procDisableInterface / adapterComposantsGrandeTaille.
    void setControlsEnabled(bool enabled);
    void applyLargeLayout();

    CaptionTextInput *TXT_Identifiant = nullptr;
    CaptionTextInput *TXT_Password = nullptr;
    QPushButton *BTN_Connexion = nullptr;
    QProgressBar *CURSOR_sablier = nullptr;
    QLabel *LABEL_Warning = nullptr;
    QWidget *GRP_fond = nullptr;
    QLabel *IMG_halo = nullptr;
    QLabel *IMG_logoOstrel = nullptr;
    QLabel *IMG_ruban = nullptr;
    QLabel *m_title = nullptr;
    SlideTransition *TRANS_Push = nullptr;

    bool _tryOtherProtocole = true;

private:
    void placeHalo();
    void askConsentToDowngrade();
    void settingChanged(const QString &name);

    QString m_currentState = QStringLiteral("Start");
    QTimer *m_retryTimer = nullptr;
    bool m_largeLayout = false;
    // The sign-in last started: its scheme and server address.
    std::optional<bool> m_callTls;
    QString m_callServer;
    std::optional<bool> m_retryTls;
    bool m_awaitingConsent = false;
    // The text of the alert shown for the attempt that the retry repeats.
    QString m_firstAttemptAlert;
};

} // namespace mirelo
