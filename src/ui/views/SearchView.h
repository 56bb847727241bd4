// SearchView ("VIEW_Search"): the search form of an exam list. It owns no criteria: it edits in
// place the Criteria object the list pushed it with, and its Search button marks that object for
// a new search before going back.
#pragma once

#include "shell/View.h"
#include "valueObjects/Criteria.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace mirelo {

class DateTextSpinner;
class SlideTransition;

class SearchView : public View {
    Q_OBJECT
public:
    explicit SearchView(QWidget *parent = nullptr);

    CriteriaPtr criteria() const { return _criteria; }
    // "state_modeNormal" or "state_modeDossier".
    QString currentState() const { return m_currentState; }
    QStringList locale() const { return _locale; }
    QString inputFormat() const { return _inputFormat; }
    // Whether the captions are on the line above their fields (a narrow screen or large texts).
    bool captionsAbove() const { return m_captionsAbove; }

    void VIEW_Search_viewActivateHandler();
    void BTN_Search_clickHandler();
    void BTN_Back_clickHandler();
    void dateTextSpinnerBirthDate_changeHandler();
    void dateTextSpinnerStudyStart_changeHandler();
    void dateTextSpinnerStudyEnd_changeHandler();

protected:
    void onViewActivate() override;
    void retranslate() override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyFormWidths();
    void applyDateOrder(bool activating);
    void setCurrentState(const QString &state);
    void bindCriteria();
    void showCriteria();

    CriteriaPtr _criteria;
    QStringList _locale;
    QString _inputFormat;
    QString m_currentState = QStringLiteral("state_modeNormal");

    QLabel *m_title = nullptr;
    QPushButton *BTN_Back = nullptr;
    QPushButton *BTN_Search = nullptr;
    QScrollArea *scroller_searchView = nullptr;
    QWidget *group_patientName = nullptr;
    QWidget *group_patientStudyNumber = nullptr;
    QWidget *group_patientStudyModality = nullptr;
    bool m_captionsAbove = false;
    QLabel *label_patientName = nullptr;
    QLineEdit *TXT_patientName = nullptr;
    DateTextSpinner *dateBirthDate = nullptr;
    DateTextSpinner *dateStudyStart = nullptr;
    DateTextSpinner *dateStudyEnd = nullptr;
    QLabel *label_patientStudyNumber = nullptr;
    QLineEdit *TXT_patientStudyNumber = nullptr;
    QLabel *label_patientStudyModality = nullptr;
    QLineEdit *TXT_patientStudyModality = nullptr;
    SlideTransition *TRANS_Back = nullptr;
};

} // namespace mirelo
