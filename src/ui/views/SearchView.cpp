/*
 * Shows the exam search form and edits the criteria record it was pushed with in place. The first
 * activation that brings a payload takes the record from the view's data, or rebuilds it from
 * named values, and binds it to the controls. From then on typing, ticks and date changes are
 * written straight into the record, and its change signal refills the controls through
 * showCriteria. The record's mode decides whether the patient name and birth date are shown, and
 * the language decides the order of day and month. Search checks the ticked dates, flags the
 * record for a new search and pops the view; Back pops it without the flag.
 */
#include "views/SearchView.h"

#include "components/DateTextSpinner.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "utils/WidgetStyle.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// The one mode value the form tests for; any other value gives the normal form.
const QString kModeDossier = u"MODE_DOSSIER"_s;

// The caption width before scaling: applyFormWidths passes it through devicePixels and
// scaledPixels, both to decide whether a caption fits beside its field and to set its width there.
constexpr int kCaptionWidth = 150;

// A caption and its input, centred and lined up with the date fields' rows.
QWidget *fieldRow(QWidget *parent, const QString &name, QLabel *label, QLineEdit *input) {
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    // applyFormWidths gets this layout back with a cast to QBoxLayout and hands it to
    // DateTextSpinner::placeCaption, so the row has to keep a layout of that type.
    auto *layout = new QBoxLayout(QBoxLayout::LeftToRight, row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The same spacing enters the width test in applyFormWidths; a different value here would make
    // that test wrong for these rows.
    layout->setSpacing(DateTextSpinner::kSpacing);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // This stretch and the equal one at the end share the spare width, which keeps the pair
    // centred when the row is wider than its content.
    layout->addStretch(1);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addWidget(input, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return row;
}

} // namespace

// The criteria are still null while the form is built, since the payload is read at activation.
// That is why the handlers connected below test _criteria before they write.
SearchView::SearchView(QWidget *parent)
    : View(parent) {
    setObjectName(u"VIEW_Search"_s);
    setTabBarVisible(false);

    TRANS_Back = new SlideTransition(SlideTransition::Direction::Right, this);
    TRANS_Back->setObjectName(u"TRANS_Back"_s);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(u"LABEL_Title"_s);
    m_title->setAlignment(Qt::AlignCenter);
    WidgetStyle::setPixelFont(m_title, 16, true);
    WidgetStyle::shrinkToFit(m_title);
    BTN_Back = new QPushButton(this);
    BTN_Back->setObjectName(u"BTN_Back"_s);
    if (DeviceInfo::current().isLargeScreen()) {
        WidgetStyle::setPixelFont(m_title, WidgetStyle::devicePixels(16), true);
        WidgetStyle::setPixelFont(BTN_Back, WidgetStyle::devicePixels(12));
    }

    // A plain QWidget subclass does not paint a style sheet background by itself; without this
    // attribute the rule for #VIEW_Search would have no effect on the view.
    setAttribute(Qt::WA_StyledBackground);
    // The selectors go by object name, so a control renamed with setObjectName loses its look
    // unless its rule is renamed too.
    setStyleSheet(Palette::styleSheet(u"#VIEW_Search { background: @paper; }"_s +
                                      WidgetStyle::actionBarStyleSheet() +
                                      u"#scroller_searchView, #SearchForm { background: @paper; }"
                                      "#SearchForm QLabel { color: @paperInk; }"
                                      "#BTN_Search { color: @white; font-weight: bold; border: 2px solid "
                                      "@primaryBorder; border-radius: 8px; "
                                      "background: @primaryButton; padding: 8px 28px; }"_s));
    QWidget *bar = WidgetStyle::actionBar(this);
    auto *header = new QHBoxLayout(bar);
    header->setContentsMargins(8, 4, 8, 4);
    BTN_Back->setParent(bar);
    m_title->setParent(bar);
    header->addWidget(BTN_Back);
    header->addWidget(m_title, 1);
    header->addSpacing(BTN_Back->sizeHint().width());

    scroller_searchView = new QScrollArea(this);
    scroller_searchView->setObjectName(u"scroller_searchView"_s);
    // The form takes the width of the scroller's viewport, which applyFormWidths relies on when it
    // derives the room for the fields from the scroller's width.
    scroller_searchView->setWidgetResizable(true);
    scroller_searchView->setFrameShape(QFrame::NoFrame);
    // Created without a parent because scroller_searchView->setWidget takes ownership of it
    // further down.
    auto *form = new QWidget;
    form->setObjectName(u"SearchForm"_s);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setSpacing(WidgetStyle::devicePixels(14));
    if (DeviceInfo::current().isLargeScreen()) {
        // Read at arm's length: the form's texts, and with them its fields, grow with the device
        // class; the captions and fields stay a centred column.
        formLayout->setContentsMargins(24, 24, 24, 24);
    }

    label_patientName = new QLabel(form);
    label_patientName->setTextFormat(Qt::PlainText);
    label_patientName->setObjectName(u"label_patientName"_s);
    TXT_patientName = new QLineEdit(form);
    TXT_patientName->setObjectName(u"TXT_patientName"_s);
    // The row's layout adopts the caption and the input as children of the row. Hiding the group
    // therefore hides both, which is how setCurrentState removes the patient name.
    group_patientName = fieldRow(form, u"group_patientName"_s, label_patientName, TXT_patientName);

    dateBirthDate = new DateTextSpinner(form);
    dateBirthDate->setObjectName(u"dateBirthDate"_s);
    dateStudyStart = new DateTextSpinner(form);
    dateStudyStart->setObjectName(u"dateStudyStart"_s);
    dateStudyEnd = new DateTextSpinner(form);
    dateStudyEnd->setObjectName(u"dateStudyEnd"_s);

    label_patientStudyNumber = new QLabel(form);
    label_patientStudyNumber->setTextFormat(Qt::PlainText);
    label_patientStudyNumber->setObjectName(u"label_patientStudyNumber"_s);
    TXT_patientStudyNumber = new QLineEdit(form);
    TXT_patientStudyNumber->setObjectName(u"TXT_patientStudyNumber"_s);
    label_patientStudyModality = new QLabel(form);
    label_patientStudyModality->setTextFormat(Qt::PlainText);
    label_patientStudyModality->setObjectName(u"label_patientStudyModality"_s);
    TXT_patientStudyModality = new QLineEdit(form);
    TXT_patientStudyModality->setObjectName(u"TXT_patientStudyModality"_s);

    BTN_Search = new QPushButton(form);
    BTN_Search->setObjectName(u"BTN_Search"_s);

    formLayout->addWidget(group_patientName);
    formLayout->addWidget(dateBirthDate);
    formLayout->addWidget(dateStudyStart);
    formLayout->addWidget(dateStudyEnd);
    group_patientStudyNumber =
        fieldRow(form, u"group_patientStudyNumber"_s, label_patientStudyNumber, TXT_patientStudyNumber);
    formLayout->addWidget(group_patientStudyNumber);
    group_patientStudyModality =
        fieldRow(form, u"group_patientStudyModality"_s, label_patientStudyModality, TXT_patientStudyModality);
    formLayout->addWidget(group_patientStudyModality);
    formLayout->addSpacing(10);
    formLayout->addWidget(BTN_Search, 0, Qt::AlignHCenter);
    formLayout->addStretch(1);
    scroller_searchView->setWidget(form);
    // findChildren searches recursively, so the controls inside the rows and inside the date
    // fields are reached as well. It has to run after they have all been created: one added later
    // would keep its own text size.
    if (DeviceInfo::current().isLargeScreen()) {
        // Each control is given its size: one the style sheet's polish keeps.
        for (QWidget *w : form->findChildren<QWidget *>())
            WidgetStyle::setPixelSize(w, WidgetStyle::devicePixels(12));
    }
    // A first pass with the scroller's provisional width; resizeEvent repeats it once the view has
    // its real size.
    applyFormWidths();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroller_searchView, 1);

    // The text inputs write into the criteria while the user types.
    connect(TXT_patientName, &QLineEdit::textEdited, this, [this](const QString &t) {
        // textEdited fires for the user's typing and not for setText, so when showCriteria refills
        // the field nothing is written back from here.
        if (_criteria)
            _criteria->set__patientName(t);
    });
    connect(TXT_patientStudyNumber, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (_criteria)
            _criteria->set__studyNumber(t);
    });
    connect(TXT_patientStudyModality, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (_criteria)
            _criteria->set__studyModality(t);
    });
    // Check boxes write their flag back; "change" brings the date and its text back.
    connect(dateBirthDate, &DateTextSpinner::checkedChanged, this, [this](bool c) {
        if (_criteria)
            _criteria->set__patientBirthDateChecked(c);
    });
    connect(dateStudyStart, &DateTextSpinner::checkedChanged, this, [this](bool c) {
        if (_criteria)
            _criteria->set__studyDateStartChecked(c);
    });
    connect(dateStudyEnd, &DateTextSpinner::checkedChanged, this, [this](bool c) {
        if (_criteria)
            _criteria->set__studyDateEndChecked(c);
    });
    connect(dateBirthDate, &DateTextSpinner::change, this,
            &SearchView::dateTextSpinnerBirthDate_changeHandler);
    connect(dateStudyStart, &DateTextSpinner::change, this,
            &SearchView::dateTextSpinnerStudyStart_changeHandler);
    connect(dateStudyEnd, &DateTextSpinner::change, this, &SearchView::dateTextSpinnerStudyEnd_changeHandler);
    connect(BTN_Search, &QPushButton::clicked, this, &SearchView::BTN_Search_clickHandler);
    connect(BTN_Back, &QPushButton::clicked, this, &SearchView::BTN_Back_clickHandler);
    // A change of language reaches applyDateOrder through retranslate, so the date texts change
    // their order together with the captions.
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, &SearchView::retranslate);

    // Has to come after all controls exist, as it writes to nearly each of them. It also sets the
    // first date format; there is no earlier one yet, so no text is converted.
    retranslate();
}

void SearchView::onViewActivate() {
    VIEW_Search_viewActivateHandler();
}

// Runs at construction, at each resize and at each font change, and derives everything anew from
// the current width. If a caption took 150 pixels, the spacing 10 and the controls 200, then 360
// available pixels would keep them side by side and 359 would put every caption above its fields.
void SearchView::applyFormWidths() {
    // Captions and fields line up with the date rows, at the system's text size. When a caption
    // and its fields do not fit side by side (large system texts on a phone), every caption goes
    // on the line above its fields, and the fields narrow to the screen if they must, so that the
    // form never scrolls sideways.
    const QMargins margins = scroller_searchView->widget()->layout()->contentsMargins();
    const QScrollBar *vertical = scroller_searchView->verticalScrollBar();
    // The room for one row: the scroller's width less the vertical scroll bar, counted while it is
    // visible, and less the form's side margins.
    const int available = scroller_searchView->width() - (vertical->isVisible() ? vertical->width() : 0) -
                          margins.left() - margins.right();
    const bool above = available < WidgetStyle::scaledPixels(WidgetStyle::devicePixels(kCaptionWidth)) +
                                       DateTextSpinner::kSpacing + DateTextSpinner::controlsWidth();
    // Side by side, the controls keep their natural width, as QWIDGETSIZE_MAX sets no practical
    // limit. With the captions above, they may take no more than the available width.
    const int limit = above ? available : QWIDGETSIZE_MAX;
    const int controls = DateTextSpinner::controlsWidth(limit);
    m_captionsAbove = above;
    for (const auto &[row, caption] : {std::pair{group_patientName, label_patientName},
                                       std::pair{group_patientStudyNumber, label_patientStudyNumber},
                                       std::pair{group_patientStudyModality, label_patientStudyModality}})
        DateTextSpinner::placeCaption(qobject_cast<QBoxLayout *>(row->layout()), caption, above);
    // The date fields lay out their own captions, so they are given the same decision and the same
    // limit as the three text rows; otherwise the columns would no longer line up.
    for (DateTextSpinner *field : {dateBirthDate, dateStudyStart, dateStudyEnd}) {
        field->setCaptionAbove(above);
        field->setControlsLimit(limit);
    }
    // Above its field, a caption gets the width of the controls beneath it, so that both occupy
    // the same column; beside it, the scaled fixed width used in the test.
    const int caption =
        above ? controls : WidgetStyle::scaledPixels(WidgetStyle::devicePixels(kCaptionWidth));
    for (QLabel *label :
         {label_patientName, label_patientStudyNumber, label_patientStudyModality,
          dateBirthDate->labelWidget(), dateStudyStart->labelWidget(), dateStudyEnd->labelWidget()})
        label->setFixedWidth(caption);
    for (QLineEdit *input : {TXT_patientName, TXT_patientStudyNumber, TXT_patientStudyModality})
        input->setFixedWidth(controls);
}

void SearchView::changeEvent(QEvent *event) {
    View::changeEvent(event);
    // Both the caption width and the controls' width depend on the text size, so a new font can
    // turn a row that fitted into one that does not.
    if (event->type() == QEvent::FontChange)
        applyFormWidths();
}

void SearchView::resizeEvent(QResizeEvent *event) {
    View::resizeEvent(event);
    applyFormWidths();
}

void SearchView::retranslate() {
    m_title->setText(LocalizedStrings::text("SEARCH_FORM_TITLE"));
    BTN_Back->setText(LocalizedStrings::text("BUTTON_BACK"));
    BTN_Search->setText(LocalizedStrings::text("BUTTON_SEARCH"));
    label_patientName->setText(LocalizedStrings::text("SEARCH_FORM_PATIENT_NAME"));
    dateBirthDate->setLabel(LocalizedStrings::text("SEARCH_FORM_BIRTH_DATE"));
    dateStudyStart->setLabel(LocalizedStrings::text("SEARCH_FORM_STUDY_START"));
    dateStudyEnd->setLabel(LocalizedStrings::text("SEARCH_FORM_STUDY_END"));
    label_patientStudyNumber->setText(LocalizedStrings::text("SEARCH_FORM_STUDY_NUMBER"));
    label_patientStudyModality->setText(LocalizedStrings::text("SEARCH_FORM_MODALITY"));
    // Passing false marks this as no activation: a ticked date whose text is empty stays empty.
    applyDateOrder(false);
}

// Runs at every activation, but takes over the payload just once. With _criteria set, the binding
// is skipped and the mode and the dates alone are brought up to date.
void SearchView::VIEW_Search_viewActivateHandler() {
    scroller_searchView->setVisible(true);
    const QVariant payload = data();
    if (payload.isValid()) {
        if (!_criteria) {
            // The cast gives null when the payload is not a Criteria record, which leads to the
            // rebuilding below.
            _criteria = recordCast<Criteria>(payload.value<RecordPtr>());
            if (!_criteria) {
                // A payload brought back from the saved state as named values: rebuild the record.
                _criteria = Criteria::create();
                const QVariantMap map = payload.toMap();
                const RecordDescriptor &d = Criteria::staticDescriptor();
                // Names the descriptor does not know are skipped, and the result of each write is
                // discarded, so one unusable entry does not stop the others from being restored.
                for (auto it = map.cbegin(); it != map.cend(); ++it)
                    if (d.indexOf(it.key()) >= 0)
                        (void)d.write(*_criteria, it.key(), it.value());
                // From here on the view's payload and _criteria are the same record, instead of a
                // map that the edits would not reach.
                setData(QVariant::fromValue<RecordPtr>(_criteria));
            }
            // Binding comes after the values are restored, so the controls are filled once from
            // the complete record and not at each write.
            bindCriteria();
        }
        if (_criteria) {
            if (_criteria->_modeRecherche() == kModeDossier)
                setCurrentState(u"state_modeDossier"_s);
            else
                setCurrentState(u"state_modeNormal"_s);
        }
    }
    // Stands outside the payload test so that the date fields get their locale, format and
    // placeholder even when the view has no criteria.
    applyDateOrder(true);
}

// Keeps the previous format, picks the new one, rewrites the texts in the record and then sets up
// the three fields. On a change from English to French, a text that starts with 03/25 is read as
// month 3, day 25 and written again starting with 25/03.
void SearchView::applyDateOrder(bool activating) {
    // One date order per language, the same for what the form shows, what the user types and
    // what is read back: the ticked dates are written anew in it at every activation, and on a
    // language change every date text that reads in the old order is written in the new one.
    const QString before = _inputFormat;
    _locale = LocalizedStrings::localeChain();
    // Only fr_FR at the head of the chain gives the day first. Any other locale, or an empty
    // chain, for which value(0) is an empty string, gives the month first.
    _inputFormat = _locale.value(0) == u"fr_FR"_s ? u"DD/MM/YYYY"_s : u"MM/DD/YYYY"_s;
    if (_criteria) {
        Criteria &c = *_criteria;
        const bool dossier = c._modeRecherche() == kModeDossier;
        // A ticked date is written from the stored date: at activation even if its text is empty,
        // on a language change if there is a text. Otherwise the text itself is read in the old
        // format and rewritten if the format changed and it gives a valid date; a text that cannot
        // be read stays as typed.
        auto rewrite = [&](bool checked, const QDateTime &date, const OptText &text, auto write) {
            const QString shown = text.value_or(QString());
            if (checked && (activating || !shown.isEmpty()))
                write(DateTextSpinner::formatDate(date.date(), _inputFormat));
            else if (!before.isEmpty() && before != _inputFormat)
                if (const QDate read = DateTextSpinner::readDate(shown, before); read.isValid())
                    write(DateTextSpinner::formatDate(read, _inputFormat));
        };
        // In the dossier mode the birth date is hidden, so its text is left alone.
        if (!dossier)
            rewrite(c._patientBirthDateChecked(), c._patientBirthDate(), c._patientBirthDateAsString(),
                    [&](const QString &t) { c.set__patientBirthDateAsString(t); });
        rewrite(c._studyDateStartChecked(), c._studyDateStart(), c._studyDateStartAsString(),
                [&](const QString &t) { c.set__studyDateStartAsString(t); });
        rewrite(c._studyDateEndChecked(), c._studyDateEnd(), c._studyDateEndAsString(),
                [&](const QString &t) { c.set__studyDateEndAsString(t); });
    }
    for (DateTextSpinner *field : {dateBirthDate, dateStudyStart, dateStudyEnd}) {
        field->setLocale(_locale);
        field->setInputFormat(_inputFormat);
        field->setPlaceholder(LocalizedStrings::text("SEARCH_FORM_DATE_PLACEHOLDER"));
    }
}

// Each call adds a connection, so it must run once per record; the activation handler sees to that
// by calling it just when _criteria was null. With this view as context, the connection ends with
// the view even if the record lives on.
void SearchView::bindCriteria() {
    if (!_criteria)
        return;
    showCriteria();
    // The controls follow every change of the criteria, whoever makes it.
    connect(_criteria->notifier(), &RecordNotifier::propertyChanged, this, [this] { showCriteria(); });
}

// Needs a non-null _criteria, which both paths from bindCriteria ensure. It may run in the middle
// of a handler, as soon as a setter reports a change.
void SearchView::showCriteria() {
    const Criteria &c = *_criteria;
    // setText on a QLineEdit moves the cursor to the end. Typing comes back here through the
    // record's change signal, so without the comparison a letter inserted in the middle of a name
    // would throw the cursor to its end.
    auto setText = [](QLineEdit *edit, const OptText &text) {
        const QString t = text.value_or(QString());
        if (edit->text() != t)
            edit->setText(t);
    };
    setText(TXT_patientName, c._patientName());
    setText(TXT_patientStudyNumber, c._studyNumber());
    setText(TXT_patientStudyModality, c._studyModality());
    dateBirthDate->setSelectedDate(c._patientBirthDate());
    dateBirthDate->setDateAsString(c._patientBirthDateAsString().value_or(QString()));
    dateBirthDate->setChecked(c._patientBirthDateChecked());
    dateStudyStart->setSelectedDate(c._studyDateStart());
    dateStudyStart->setDateAsString(c._studyDateStartAsString().value_or(QString()));
    dateStudyStart->setChecked(c._studyDateStartChecked());
    dateStudyEnd->setSelectedDate(c._studyDateEnd());
    dateStudyEnd->setDateAsString(c._studyDateEndAsString().value_or(QString()));
    dateStudyEnd->setChecked(c._studyDateEndChecked());
}

// Any state other than state_modeDossier counts as normal. The study dates, number and modality
// stay visible in both.
void SearchView::setCurrentState(const QString &state) {
    m_currentState = state;
    const bool normal = state != u"state_modeDossier"_s;
    group_patientName->setVisible(normal);
    dateBirthDate->setVisible(normal);
}

void SearchView::dateTextSpinnerBirthDate_changeHandler() {
    if (!_criteria)
        return;
    // Both values are read before the first write, which makes the form show the criteria again.
    const QDateTime date = dateBirthDate->selectedDate();
    const QString text = dateBirthDate->dateAsString();
    _criteria->set__patientBirthDate(date);
    // The first write may already have put the record's previous text back into the field; this
    // one brings back what the user entered.
    _criteria->set__patientBirthDateAsString(text);
}

void SearchView::dateTextSpinnerStudyStart_changeHandler() {
    if (!_criteria)
        return;
    // Both values are read before the first write, which makes the form show the criteria again.
    const QDateTime date = dateStudyStart->selectedDate();
    const QString text = dateStudyStart->dateAsString();
    _criteria->set__studyDateStart(date);
    _criteria->set__studyDateStartAsString(text);
}

void SearchView::dateTextSpinnerStudyEnd_changeHandler() {
    if (!_criteria)
        return;
    // Both values are read before the first write, which makes the form show the criteria again.
    const QDateTime date = dateStudyEnd->selectedDate();
    const QString text = dateStudyEnd->dateAsString();
    _criteria->set__studyDateEnd(date);
    _criteria->set__studyDateEndAsString(text);
}

void SearchView::BTN_Search_clickHandler() {
    // A date text that cannot be read is not searched with as if it were the date before it.
    for (DateTextSpinner *field : {dateBirthDate, dateStudyStart, dateStudyEnd}) {
        // isVisibleTo leaves out the birth date hidden by the dossier mode, yet still includes a
        // field that is merely scrolled out of sight. A date that is not ticked is not checked
        // either.
        if (field->isVisibleTo(this) && field->checked() && !field->textIsValid()) {
            Toast::spawn(this, LocalizedStrings::text("ERROR_INVALID_DATE")
                                   .arg(LocalizedStrings::text("SEARCH_FORM_DATE_PLACEHOLDER")));
            // Relies on the date field having a line edit named textInput; the focus goes there so
            // that the user can correct the text at once.
            field->findChild<QLineEdit *>(u"textInput"_s)->setFocus(Qt::OtherFocusReason);
            // Leaves before the flag is set and before the pop: the form stays open with what was
            // entered, and no search is marked.
            return;
        }
    }
    // Set before the view is popped, so the flag is already in the shared record when the list
    // comes back.
    if (_criteria)
        _criteria->set__refreshSearch(true);
    if (navigator())
        navigator()->popView(TRANS_Back);
}

// Goes back without the refresh flag. The edits are not undone, since they went into the shared
// record as they were made.
void SearchView::BTN_Back_clickHandler() {
    if (navigator())
        navigator()->popView(TRANS_Back);
}

} // namespace mirelo
