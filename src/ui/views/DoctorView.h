// DoctorView ("VIEW_Doctor"): the sign-in of a prescribing doctor, first screen of the Doctor
// tab. Signs in with ConnexionMedecin and opens the exam list of this doctor; in demo mode it
// opens the sample list. RadiologistView is the same screen for a radiologist. It stays alive
// while covered.
#pragma once

#include "components/ZorvanConnectView.h"
#include "valueObjects/RetourMed.h"

namespace mirelo {

class DoctorView : public ZorvanConnectView {
    Q_OBJECT
public:
    explicit DoctorView(QWidget *parent = nullptr);

    void procEnableInterface() override;
    void procDisableInterface() override;
    void adapterComposantsGrandeTaille() override;
    void onServiceFault(const FaultEvent &event) override;

    void BTN_Connexion_clickHandler();
    void procLancerTentativeConnexion(const QString &identifiant, const QString &password);
    void onConnexionMedecinResult(const RetourMedPtr &result);
    void procOuvrirRecherche(const RetourMedPtr &result);

    // What differs between the doctor's and the radiologist's screen.
    bool bRadiologue() const { return m_radiologue; }
    QString modeRecherche() const { return m_modeRecherche; }

protected:
    DoctorView(const QString &viewName, bool radiologue, const QString &modeRecherche,
               const QString &titleKey, QWidget *parent);
    QString titleKey() const override { return m_titleKey; }
    void retrySignIn() override;

private:
    bool m_radiologue;
    QString m_modeRecherche;
    QString m_titleKey;
};

} // namespace mirelo
