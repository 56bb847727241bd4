/*
 * Runs the sign-in from the button to the opened list. The click handler also serves Return in the
 * password field; in demo mode it pushes the search view directly, otherwise it starts an attempt
 * that disables the controls and sends the call. The answer comes back in
 * onConnexionMedecinResult, a fault in onServiceCallFault. An accepted answer goes on to
 * procOuvrirRecherche, which builds the payload for the search view. The values given to the
 * second constructor are what a subclass varies.
 */
#include "views/DoctorView.h"

#include "components/CaptionTextInput.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "services/soap/Fault.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/Promise.h"
#include "utils/ServiceManager.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/SearchPayload.h"

#include <QPushButton>

namespace mirelo {

using namespace Qt::StringLiterals;

DoctorView::DoctorView(QWidget *parent)
    : DoctorView(u"VIEW_Doctor"_s, false, u"MODE_PRESCRIPTEUR"_s, u"SIGNIN_TITLE_DOCTOR"_s, parent) {}

DoctorView::DoctorView(const QString &viewName, bool radiologue, const QString &modeRecherche,
                       const QString &titleKey, QWidget *parent)
    : ZorvanConnectView(parent)
    , m_radiologue(radiologue)
    , m_modeRecherche(modeRecherche)
    , m_titleKey(titleKey) {
    setObjectName(viewName);
    connect(BTN_Connexion, &QPushButton::clicked, this, &DoctorView::BTN_Connexion_clickHandler);
    connect(TXT_Password, &QLineEdit::returnPressed, this, &DoctorView::BTN_Connexion_clickHandler);
    // Comes after m_titleKey is set, as titleKey() returns that member. A virtual call made during
    // this constructor does not reach a subclass's override.
    retranslate();
}

void DoctorView::procEnableInterface() {
    setControlsEnabled(true);
}

void DoctorView::procDisableInterface() {
    setControlsEnabled(false);
}

void DoctorView::adapterComposantsGrandeTaille() {
    applyLargeLayout();
}

void DoctorView::BTN_Connexion_clickHandler() {
    // In demo mode neither field is read and no call is made; the payload carries only the
    // first-call flag.
    if (!AppSettings::bDemoMode()) {
        procLancerTentativeConnexion(TXT_Identifiant->text(), TXT_Password->text());
        return;
    }
    auto payload = SearchPayload::create();
    payload->set_firstCall(true);
    if (navigator())
        navigator()->pushView(u"VIEW_StudySearch"_s, QVariant::fromValue<RecordPtr>(payload), TRANS_Push);
}

void DoctorView::procLancerTentativeConnexion(const QString &identifiant, const QString &password) {
    // Leaves before the controls are disabled: no call goes out, so no answer would follow.
    if (credentialsMissing(identifiant, password))
        return;
    procDisableInterface();
    // Asked for at each attempt, so a retry uses the address that holds at that moment.
    const QString base = signInBaseAddress();
    ServiceMedecin *service = ServiceManager::getServiceMedecin(base);
    const PendingCallPtr call = service->ConnexionMedecin(identifiant, password, m_radiologue);
    Promise::fromCall(call, this)
        .then<RetourMed>(this, [this](const RetourMedPtr &r) { onConnexionMedecinResult(r); })
        .onFault(this, [this](const Fault &f) { onServiceCallFault(f); });
}

void DoctorView::onConnexionMedecinResult(const RetourMedPtr &result) {
    signInAnswered();
    // Every result that arrives makes the protocol fallback available again.
    _tryOtherProtocole = true;
    // A missing result or a missing code does not equal RET_OK and so ends in the refusal below.
    if (result && result->m_CodeRet() == u"RET_OK"_s) {
        const OptText message = result->m_sExceptionMsg();
        procOuvrirRecherche(result);
        // The server's word to the doctor shows on the screen he lands on, once it is shown:
        // over this screen it would be covered at once by the exam list.
        if (message && !message->isEmpty()) {
            // Read after the push, so it can be the new screen. Three cases: no other screen, the
            // message shows here; already active, it shows there now; otherwise it waits for the
            // first activation. The single-shot connection keeps it from showing again at each
            // return, and the text is copied because the result may be gone by then.
            View *landed = navigator() ? navigator()->activeView() : nullptr;
            if (!landed || landed == this)
                Toast::spawn(this, *message);
            else if (landed->isActive())
                Toast::spawn(landed, *message);
            else
                connect(
                    landed, &View::viewActivate, landed,
                    [landed, text = *message] { Toast::spawn(landed, text); }, Qt::SingleShotConnection);
        }
        // The controls stay disabled until the screen is active again.
        return;
    }
    showSignInRefused(result != nullptr, result ? result->m_CodeRet() : OptText(),
                      result ? result->m_sExceptionMsg() : OptText());
}

// The result must not be null: it is read without a test, which the caller has already made.
void DoctorView::procOuvrirRecherche(const RetourMedPtr &result) {
    emit saveStateRequested();
    TXT_Password->setText(u""_s);
    TXT_Password->SwitchToWatermarkIfNeeded();
    auto payload = SearchPayload::create();
    payload->set_firstCall(true);
    payload->set_modeRecherche(m_modeRecherche);
    payload->set_infosMedecin(result->m_rechMed());
    setData(QVariant::fromValue<RecordPtr>(payload));
    if (navigator())
        navigator()->pushView(u"VIEW_StudySearch"_s, QVariant::fromValue<RecordPtr>(payload), TRANS_Push);
}

void DoctorView::onServiceFault(const FaultEvent &event) {
    handleSignInFault(event, u"ServiceMedecin"_s);
}

// Reads the fields again, so the retry sends what they hold now.
void DoctorView::retrySignIn() {
    procLancerTentativeConnexion(TXT_Identifiant->text(), TXT_Password->text());
}

} // namespace mirelo
