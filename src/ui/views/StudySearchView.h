// StudySearchView ("VIEW_StudySearch"): the exam list of a signed-in doctor, radiologist or
// patient-file holder. Searches once at its first activation, again on Search or on a return
// from the search form with _refreshSearch set, and opens a tapped exam on the study board.
// In demo mode it shows the sample list and every row opens the sample exam.
#pragma once

#include "shell/View.h"
#include "valueObjects/Criteria.h"
#include "valueObjects/ExamForList.h"
#include "valueObjects/ExamRows.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RecherchePatient.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;

class QGridLayout;
class QLocale;

namespace mirelo {

struct Fault;
class ExamListHeader;
class ExamListModel;
class StudyItemListRenderer;
class SlideTransition;

class StudySearchView : public View {
    Q_OBJECT
public:
    explicit StudySearchView(QWidget *parent = nullptr);
    // Opens the exam of a row of the list, as a tap on it does (Enter, a reader's press action).
    void openExamAt(int row);

    // The rows of one search result, in the order received (built in the core: ExamRows).
    static QList<ExamForListPtr> createOptimizedList(const QList<ExamenMedPtr> &exams) {
        return ExamRows::build(exams);
    }
    // The criteria sent to RechercherExamens, built from the form's criteria.
    static RechercheExamenCriteriaPtr buildSearchCriteria(const Criteria &criteria);
    // The noon rule: the hour of the day becomes 12 in local time, the rest of the time stays.
    static QDateTime changeDatesForUTC(const QDateTime &date);
    // Message for a result code other than "RET_OK"; only "RET_ERR" lets the server's message through.
    static QString fnGetMessageErreurConnexionExamen(const QString &code, const OptText &message = {});

    QString titleView() const { return _titleView; }
    const QList<ExamForListPtr> &examList() const { return _examList; }
    int nbExam() const { return _nbExam; }
    bool criteriaSelected() const { return _criteriaSelected; }
    QString modeRecherche() const { return _modeRecherche; }
    RechercheMedecinPtr infosMedecin() const { return _infosMedecin; }
    OptText sInfosDossier() const { return _sInfosDossier; }
    CriteriaPtr criteria() const { return _criteria; }
    QString headerUrlEnCours() const { return _sHeaderUrlEnCours; }
    bool isBusy() const;

    void VIEW_StudySearch_viewActivateHandler();
    void procRecuperationExamen(bool firstCall);
    void onRechercherExamenResult(const ResuRechercheExamensPtr &result);
    void onRechercherExamenFault(const Fault &fault);
    void ExamList_clickHandler();
    void procLancerTentativeConnexionExamen(const QString &numeroExamen, const QString &dateNaissance,
                                            const QString &idExamen);
    void onConnexionExamenResult(const RetourExamenPtr &result);
    void onConnexionExamenFault(const Fault &fault);
    void procOuvrirUniteExamen(const RetourExamenPtr &result);
    void BTN_Search_clickHandler();
    void BTN_Criteria_clickHandler();
    void BTN_Back_clickHandler();
    void procEnableInterface();
    void procDisableInterface();

    // Whether the title has a row of its own above the buttons (narrow screens, large texts).
    bool titleHasOwnRow() const { return m_titleOwnRow; }
    // Fault events routed by the shell only make the screen usable again.
    void serviceFault(const FaultEvent &event) override;
    // The list when it has rows, else the first control.
    QWidget *focusTarget() const override;

protected:
    void onViewActivate() override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void retranslate() override;

private:
    // The server session is gone: says so and leads back to the sign-in screen.
    void sessionEnded();
    // Puts the title beside the buttons, or above them when it would not fit there.
    void placeTitle();
    // Rows in columns under their captions on the wide screen of a large tablet.
    void placeRowsInColumns();
    void setRows(const QList<ExamForListPtr> &rows);
    // The title, the rows and their dates again in the language now shown.
    void followLanguage();
    QString fnTitle() const;
    void updateCriteriaSelected();
    QString chooseScheme();

    QString _titleView;
    QList<ExamForListPtr> _examList;
    // What the rows were built from, so that they can be built again in another language: the
    // server's records of the last search, or the demo list.
    QList<ExamenMedPtr> m_rowSources;
    bool m_rowsFromDemo = false;
    int _nbExam = 0;
    bool _criteriaSelected = false;
    // The payload's mode and identity were read (at the first activation of this instance).
    bool m_payloadRead = false;
    QGridLayout *m_header = nullptr;
    QWidget *m_actionBar = nullptr;
    bool m_titleOwnRow = false;
    bool m_titleLaidOut = false;
    // Restored after a restart, and no search has succeeded since.
    bool m_restored = false;
    QString _modeRecherche;
    RecherchePatientPtr _infosPatient;
    RechercheMedecinPtr _infosMedecin;
    OptText _sInfosDossier;
    CriteriaPtr _criteria;
    QString _sHeaderUrlEnCours;

    QLabel *m_title = nullptr;
    QLabel *LAB_nbExam = nullptr;
    QPushButton *BTN_Back = nullptr;
    QPushButton *BTN_Criteria = nullptr;
    QPushButton *BTN_Search = nullptr;
    QProgressBar *CURSOR_sablier_image1;
    QListView *ExamList = nullptr;
    ExamListModel *m_model = nullptr;
    StudyItemListRenderer *m_renderer = nullptr;
    ExamListHeader *m_columnHeader = nullptr;
    SlideTransition *TRANS_Push = nullptr;
    SlideTransition *TRANS_Back = nullptr;
};

} // namespace mirelo
