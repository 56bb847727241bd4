/*
 * Signs the holder of access codes in and chooses the next screen from the server's answer. The
 * button and the Return key lead to one handler, which opens the sample exam in demo mode and
 * otherwise starts a ConnexionPatient call with the controls disabled. An accepted answer opens
 * either the study board or the exam list; a null or refused one is shown by the base class. The
 * address scheme stored when the call starts is used again when the board is opened, so an attempt
 * has to come before that step.
 */
#include "views/StudyView.h"

#include "components/CaptionTextInput.h"
#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/soap/Fault.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/Promise.h"
#include "utils/ServiceManager.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/Utils.h"

#include <QPushButton>

namespace mirelo {

using namespace Qt::StringLiterals;

StudyView::StudyView(QWidget *parent)
    : ZorvanConnectView(parent) {
    setObjectName(u"VIEW_Study"_s);
    connect(BTN_Connexion, &QPushButton::clicked, this, &StudyView::BTN_Connexion_clickHandler);
    connect(TXT_Password, &QLineEdit::returnPressed, this, &StudyView::BTN_Connexion_clickHandler);
    retranslate();
}

QString StudyView::titleKey() const {
    return u"SIGNIN_TITLE_STUDY"_s;
}

void StudyView::procEnableInterface() {
    setControlsEnabled(true);
}

void StudyView::procDisableInterface() {
    setControlsEnabled(false);
}

void StudyView::adapterComposantsGrandeTaille() {
    applyLargeLayout();
}

void StudyView::BTN_Connexion_clickHandler() {
    // Demo mode ends here: the typed codes are neither read nor checked, and no call is made.
    if (!AppSettings::bDemoMode()) {
        procLancerTentativeConnexionPatient(TXT_Identifiant->text(), TXT_Password->text());
        return;
    }
    _dataForNextView = CustomDataForView::create(Utils::buildExamDemo(),
                                                 CustomContext::create(0, tabBarVisible(), u"samples"_s));
    // Without a navigator nothing is pushed, but the payload stays readable through
    // dataForNextView().
    if (navigator())
        navigator()->pushView(u"VIEW_StudyBoard"_s, QVariant::fromValue<RecordPtr>(_dataForNextView),
                              TRANS_Push);
}

void StudyView::procLancerTentativeConnexionPatient(const QString &identifiant, const QString &password) {
    if (credentialsMissing(identifiant, password))
        return;
    // Disabled only after the check for missing codes, so that its early return leaves the screen
    // usable.
    procDisableInterface();
    const QString base = signInBaseAddress();
    _sHeaderUrlEnCours = signInScheme();
    ServiceConnexion *service = ServiceManager::getServiceConnexion(base);
    const PendingCallPtr call =
        service->ConnexionPatient(identifiant, password, AppSettings::bBookmarksOnly(), u""_s);
    Promise::fromCall(call, this)
        .then<RetourExamen>(this, [this](const RetourExamenPtr &r) { onConnexionPatientResult(r); })
        .onFault(this, [this](const Fault &f) { onServiceCallFault(f); });
}

void StudyView::onConnexionPatientResult(const RetourExamenPtr &result) {
    signInAnswered();
    if (result && result->m_CodeRet() == u"RET_OK"_s) {
        // Either flag is enough to go straight to the board; with both false the answer stands for
        // a patient file and opens the list.
        if (result->m_bConnexionExamen() || result->m_bExamenUniqueEnModeDossier()) {
            const OptText message = result->m_sExceptionMsg();
            // A message that comes with an accepted answer replaces the exam's report text, and
            // must do so before the board receives the exam. An absent or empty message leaves the
            // report as it is.
            if (message && !message->isEmpty() && result->m_Examen())
                result->m_Examen()->set_m_sContenuCompteRendu(message);
            procOuvrirUniteExamen(result);
        } else {
            procOuvrirRecherche(result);
        }
        // This screen stays alive under the pushed one, so it has to be usable again when the user
        // comes back.
        procEnableInterface();
        return;
    }
    // A null result is reported as a refusal with an empty code and message, which also avoids
    // reading through the null pointer.
    showSignInRefused(result != nullptr, result ? result->m_CodeRet() : OptText(),
                      result ? result->m_sExceptionMsg() : OptText());
}

void StudyView::procOuvrirUniteExamen(const RetourExamenPtr &result) {
    // The identifier is kept and only the password is emptied, since this screen lives on beneath
    // the board.
    TXT_Password->setText(u""_s);
    TXT_Password->SwitchToWatermarkIfNeeded();
    _dataForNextView = CustomDataForView::create(
        result->m_Examen(),
        CustomContext::create(0, tabBarVisible(), _sHeaderUrlEnCours + AppSettings::sServerURL()));
    if (navigator())
        navigator()->pushView(u"VIEW_StudyBoard"_s, QVariant::fromValue<RecordPtr>(_dataForNextView),
                              TRANS_Push);
}

void StudyView::procOuvrirRecherche(const RetourExamenPtr &result) {
    auto payload = SearchPayload::create();
    payload->set_firstCall(true);
    payload->set_modeRecherche(u"MODE_DOSSIER"_s);
    // The identifier comes from the server's answer, not from the text typed in the field.
    payload->set_sInfosDossier(result->m_sIdentifiant());
    setData(QVariant::fromValue<RecordPtr>(payload));
    if (navigator())
        navigator()->pushView(u"VIEW_StudySearch"_s, QVariant::fromValue<RecordPtr>(payload), TRANS_Push);
}

void StudyView::onServiceFault(const FaultEvent &event) {
    handleSignInFault(event, u"ServiceConnexion"_s);
}

void StudyView::retrySignIn() {
    // Reads the fields again, so a retry sends what they hold now, and goes past the demo mode
    // test of the button's handler.
    procLancerTentativeConnexionPatient(TXT_Identifiant->text(), TXT_Password->text());
}

} // namespace mirelo
