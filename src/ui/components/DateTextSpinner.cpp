#include "components/DateTextSpinner.h"

#include "skins/Palette.h"
#include "utils/WidgetStyle.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
const QString kDayFirst = u"DD/MM/YYYY"_s;
} // namespace

DateTextSpinner::DateTextSpinner(QWidget *parent)
    : QWidget(parent)
    , m_labelWidget(new QLabel(this))
    , m_check(new QCheckBox(this))
    , m_textInput(new QLineEdit(this))
    , m_dsDate(new QDateEdit(this))
    , m_dateValidator(new QRegularExpressionValidator(
          QRegularExpression(u"^\\d{0,2}(/\\d{0,2}(/\\d{0,4})?)?$"_s), this)) {
    m_labelWidget->setObjectName(u"label"_s);
    m_labelWidget->setTextFormat(Qt::PlainText);
    m_check->setObjectName(u"check"_s);
    m_textInput->setObjectName(u"textInput"_s);
    m_dsDate->setObjectName(u"dsDate"_s);
    m_dateValidator->setObjectName(u"dateValidator"_s);

    // The validator only lets through the shape of a date while typing; a text is taken once it
    // is complete and names a real calendar day.
    m_textInput->setValidator(m_dateValidator);
    m_textInput->setMaxLength(10);
    m_textInput->setPlaceholderText(kDayFirst);
    m_textInput->installEventFilter(this);
    m_textInput->setStyleSheet(Palette::styleSheet(u"QLineEdit[invalid=\"true\"] { border: 2px solid "
                                                   u"@invalidField; background: @invalidFieldBackground; }"));
    m_labelWidget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_dsDate->setCalendarPopup(true);
    m_dsDate->setDateRange(QDate(1900, 1, 1), QDate(2100, 12, 31));
    m_dsDate->setDisplayFormat(u"dd MMM yyyy"_s);
    m_dsDate->setDate(QDate::currentDate());
    applyWidths();

    // The caption, then the fields: side by side, or the caption above on a narrow screen.
    m_row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(kSpacing);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(kSpacing);
    fields->addWidget(m_check);
    fields->addWidget(m_textInput);
    fields->addWidget(m_dsDate);
    m_row->addStretch(1);
    m_row->addWidget(m_labelWidget, 0, Qt::AlignHCenter);
    m_row->addLayout(fields);
    m_row->setAlignment(fields, Qt::AlignHCenter);
    m_row->addStretch(1);

    connect(m_check, &QCheckBox::toggled, this, &DateTextSpinner::setChecked);
    connect(m_textInput, &QLineEdit::textEdited, this, &DateTextSpinner::onTextEdited);
    // A text left unfinished is no date: it shows as invalid once the user leaves it.
    connect(m_textInput, &QLineEdit::editingFinished, this, [this] {
        const QString text = m_textInput->text();
        if (!text.isEmpty() && !readDate(text, m_inputFormat).isValid())
            setTextValid(false);
    });
    connect(m_dsDate, &QDateEdit::dateChanged, this, &DateTextSpinner::onSpinnerChanged);
}

// Moves the spinner but leaves the text alone and does not emit change(); commitText() and
// pickDate() are the ones that update text and date together.
void DateTextSpinner::setSelectedDate(const QDateTime &date) {
    if (date == m_selectedDate)
        return;
    m_selectedDate = date;
    showSelectedDate();
    emit selectedDateChanged(date);
}

void DateTextSpinner::setDateAsString(const QString &text) {
    if (text == m_dateAsString)
        return;
    m_dateAsString = text;
    if (m_textInput->text() != text) {
        m_textInput->setText(text);
        setTextValid(true);
    }
    emit dateAsStringChanged(text);
}

void DateTextSpinner::setChecked(bool checked) {
    if (checked == m_checked)
        return;
    // Stored before the box is updated: its toggled signal calls this method again, and that call
    // must find nothing to change.
    m_checked = checked;
    m_check->setChecked(checked);
    emit checkedChanged(checked);
}

void DateTextSpinner::setLocale(const QStringList &locale) {
    if (locale == m_locale)
        return;
    m_locale = locale;
    // Only the first entry counts; an empty list falls back to en_US.
    m_dsDate->setLocale(QLocale(locale.value(0, u"en_US"_s)));
    emit localeChanged(locale);
}

void DateTextSpinner::setLabel(const QString &label) {
    if (label == m_label)
        return;
    m_label = label;
    m_labelWidget->setText(label);
    emit labelChanged(label);
}

void DateTextSpinner::setInputFormat(const QString &format) {
    if (format == m_inputFormat)
        return;
    m_inputFormat = format;
    m_textInput->setPlaceholderText(format == kDayFirst ? kDayFirst : u"MM/DD/YYYY"_s);
    // A text that could not be read in the old order may be a date in the new one, and back.
    const QString text = m_textInput->text();
    if (!text.isEmpty() && text != m_dateAsString)
        setTextValid(readDate(text, m_inputFormat).isValid());
    emit inputFormatChanged(format);
}

void DateTextSpinner::setPlaceholder(const QString &placeholder) {
    m_textInput->setPlaceholderText(placeholder);
}

void DateTextSpinner::setTextValid(bool valid) {
    if (valid == m_textValid)
        return;
    m_textValid = valid;
    m_textInput->setProperty("invalid", !valid);
    m_textInput->style()->unpolish(m_textInput);
    m_textInput->style()->polish(m_textInput);
    m_textInput->update();
    emit textValidChanged(valid);
}

// Reads fixed positions, so "03/04/2024" is 3 April when the format is day first and 4 March
// otherwise. "3/4/2024" is refused for its length, and "31/02/2024" because QDate finds no such
// day.
QDate DateTextSpinner::readDate(const QString &text, const QString &inputFormat) {
    if (text.size() != 10 || text.at(2) != u'/' || text.at(5) != u'/')
        return {};
    bool okYear = false, okA = false, okB = false;
    const int year = text.mid(6, 4).toInt(&okYear, 10);
    const int first = text.mid(0, 2).toInt(&okA, 10);
    const int second = text.mid(3, 2).toInt(&okB, 10);
    if (!okYear || !okA || !okB)
        return {};
    const bool dayFirst = inputFormat == kDayFirst;
    const QDate date(year, dayFirst ? second : first, dayFirst ? first : second);
    return date.isValid() ? date : QDate();
}

QString DateTextSpinner::formatDate(const QDate &date, const QString &inputFormat) {
    return date.toString(inputFormat == kDayFirst ? u"dd/MM/yyyy"_s : u"MM/dd/yyyy"_s);
}

bool DateTextSpinner::commitText(const QString &text) {
    // validate() takes its arguments by non-const reference, hence the copy.
    QString copy = text;
    int pos = 0;
    if (m_dateValidator->validate(copy, pos) != QValidator::Acceptable)
        return false;
    const QDate day = readDate(text, m_inputFormat);
    // A refused text changes nothing stored: while the user is halfway through a new date, the
    // previous date and string remain.
    if (!day.isValid())
        return false;
    setDateAsString(text);
    setSelectedDate(QDateTime(day, QTime(0, 0)));
    // Sent even when the same date is entered again and both setters returned early.
    emit change();
    return true;
}

void DateTextSpinner::pickDate(const QDate &date) {
    if (!date.isValid())
        return;
    // Text before date, as in commitText(), so a selectedDateChanged listener already finds the
    // matching string.
    setDateAsString(formatDate(date, m_inputFormat));
    setSelectedDate(QDateTime(date, QTime(0, 0)));
    emit change();
}

void DateTextSpinner::setCaptionAbove(bool above) {
    if (above != captionAbove())
        placeCaption(m_row, m_labelWidget, above);
}

void DateTextSpinner::placeCaption(QBoxLayout *row, QLabel *caption, bool above) {
    row->setDirection(above ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    row->setSpacing(above ? 2 : kSpacing);
    caption->setAlignment((above ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
}

bool DateTextSpinner::captionAbove() const {
    // The layout's direction is the only record of where the caption stands.
    return m_row->direction() == QBoxLayout::TopToBottom;
}

namespace {
// How much wider than at the standard text size of a phone the fields are: as much as the texts
// grow (with the system's text size and the device class), but never wider together than the limit.
double widthScale(int limit) {
    constexpr int base =
        DateTextSpinner::kCheckWidth + DateTextSpinner::kTextWidth + DateTextSpinner::kSpinnerWidth;
    const double fitting = double(limit - 2 * DateTextSpinner::kSpacing) / base;
    return qMax(0.5, qMin(WidgetStyle::textScale() * WidgetStyle::deviceScale(), fitting));
}
} // namespace

// Rounds each part by itself, exactly as applyWidths() does, so the sum matches the real widgets
// to the pixel. For a limit of 200 that is 14 + 85 + 89 + 12 = 200 when the limit decides the
// scale.
int DateTextSpinner::controlsWidth(int limit) {
    const double scale = widthScale(limit);
    return qRound(kCheckWidth * scale) + qRound(kTextWidth * scale) + qRound(kSpinnerWidth * scale) +
           2 * kSpacing;
}

void DateTextSpinner::setControlsLimit(int limit) {
    if (limit == m_controlsLimit)
        return;
    m_controlsLimit = limit;
    applyWidths();
}

void DateTextSpinner::applyWidths() {
    // The texts grow with the system's text size: so do the fields that hold them.
    const double scale = widthScale(m_controlsLimit);
    m_check->setFixedWidth(qRound(kCheckWidth * scale));
    m_textInput->setFixedWidth(qRound(kTextWidth * scale));
    m_dsDate->setFixedWidth(qRound(kSpinnerWidth * scale));
}

void DateTextSpinner::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // widthScale() reads the text scale afresh at each call, so recomputing here is enough to
    // follow a new font.
    if (event->type() == QEvent::FontChange)
        applyWidths();
}

bool DateTextSpinner::eventFilter(QObject *watched, QEvent *event) {
    // Starting to enter a date ticks the box, even if the user leaves without typing: a tap in
    // the field or a typed key does. Focus alone does not, since the keyboard's Tab and every
    // screen change move it through the field on the way elsewhere.
    if (watched == m_textInput) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
                setChecked(true);
            break;
        // A press in a field that already has the focus brings no FocusIn, so it is handled
        // separately.
        case QEvent::MouseButtonPress:
            setChecked(true);
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            // Tab and the arrow keys carry no printable text and leave the box alone; Backspace
            // and Delete count because they edit the date.
            if ((!text.isEmpty() && text.at(0).isPrint()) || key->key() == Qt::Key_Backspace ||
                key->key() == Qt::Key_Delete)
                setChecked(true);
            break;
        }
        default:
            break;
        }
    }
    // The events are only observed here; the field still receives them and does its own work.
    return QWidget::eventFilter(watched, event);
}

void DateTextSpinner::onTextEdited(const QString &text) {
    // Typed through an input method, without key presses.
    setChecked(true);
    if (commitText(text) || text.isEmpty())
        setTextValid(true);
    else if (text.size() == 10)
        setTextValid(false); // complete, and still no day: 29/11/2026 read month first
    else
        setTextValid(true); // still being typed; judged when the user leaves the field
}

void DateTextSpinner::onSpinnerChanged(const QDate &date) {
    if (m_syncing)
        return;
    pickDate(date);
}

// QDateEdit emits dateChanged during setDate(). Without the flag, that would run pickDate(), which
// would rewrite the text and emit change() for a date the user did not pick on the spinner. An
// invalid date leaves the spinner on the day it shows.
void DateTextSpinner::showSelectedDate() {
    if (!m_selectedDate.isValid())
        return;
    m_syncing = true;
    m_dsDate->setDate(m_selectedDate.date());
    m_syncing = false;
}

} // namespace mirelo
