// StudyView ("VIEW_Study"): the Study sign-in screen, first screen of its tab. The holder of an
// exam's or a patient file's access codes signs in with ConnexionPatient; one exam opens its
// board, a patient file opens the exam list. In demo mode it opens the sample exam. It stays
// alive while covered.
#pragma once

#include "components/ZorvanConnectView.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/RetourExamen.h"

namespace mirelo {

class StudyView : public ZorvanConnectView {
    Q_OBJECT
public:
    explicit StudyView(QWidget *parent = nullptr);

    void procEnableInterface() override;
    void procDisableInterface() override;
    void adapterComposantsGrandeTaille() override;
    void onServiceFault(const FaultEvent &event) override;

    void BTN_Connexion_clickHandler();
    void procLancerTentativeConnexionPatient(const QString &identifiant, const QString &password);
    void onConnexionPatientResult(const RetourExamenPtr &result);
    void procOuvrirUniteExamen(const RetourExamenPtr &result);
    void procOuvrirRecherche(const RetourExamenPtr &result);

    QString headerUrlEnCours() const { return _sHeaderUrlEnCours; }
    CustomDataForViewPtr dataForNextView() const { return _dataForNextView; }

protected:
    QString titleKey() const override;
    void retrySignIn() override;

private:
    QString _sHeaderUrlEnCours;
    CustomDataForViewPtr _dataForNextView;
};

} // namespace mirelo
