// DateTextSpinner: a date field that takes a typed date or a date picked on a spinner, with a
// check box saying whether the date is used at all. Date value and text stay in step; "change"
// (the change() signal) follows every date entered, after both are updated.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRegularExpressionValidator;

namespace mirelo {

class DateTextSpinner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QDateTime selectedDate READ selectedDate WRITE setSelectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(QString dateAsString READ dateAsString WRITE setDateAsString NOTIFY dateAsStringChanged)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY checkedChanged)
    Q_PROPERTY(QStringList locale READ locale WRITE setLocale NOTIFY localeChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString inputFormat READ inputFormat WRITE setInputFormat NOTIFY inputFormatChanged)
public:
    // Widths of the parts, in device-independent pixels at the standard text size (they grow with
    // the system's text size), so that a form can line other rows up.
    static constexpr int kCheckWidth = 20;
    static constexpr int kTextWidth = 120;
    static constexpr int kSpinnerWidth = 126;
    static constexpr int kSpacing = 6;

    explicit DateTextSpinner(QWidget *parent = nullptr);
    // The width of the check box, text and spinner together at the system's text size now, and
    // no wider than limit (pixels).
    static int controlsWidth(int limit = QWIDGETSIZE_MAX);
    // The width the check box, text and spinner may take together at most (a narrow screen).
    void setControlsLimit(int limit);
    // The caption's label, so that a form can give every caption the same width.
    QLabel *labelWidget() const { return m_labelWidget; }
    // The caption on the line above the fields rather than before them, for narrow screens.
    void setCaptionAbove(bool above);
    // The same for any caption and its fields on a box layout, so that a form's other rows match.
    static void placeCaption(QBoxLayout *row, QLabel *caption, bool above);
    bool captionAbove() const;

    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime &date);
    QString dateAsString() const { return m_dateAsString; }
    void setDateAsString(const QString &text);
    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    QStringList locale() const { return m_locale; }
    void setLocale(const QStringList &locale);
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    // "DD/MM/YYYY" is day first; any other value means month first.
    QString inputFormat() const { return m_inputFormat; }
    void setInputFormat(const QString &format);

    // The hint the empty text shows, in the language's own letters ("JJ/MM/AAAA").
    void setPlaceholder(const QString &placeholder);
    // False while the text holds something that is no date in inputFormat: the field then shows
    // it as invalid (a red frame), and the date stays the last one read.
    bool textIsValid() const { return m_textValid; }
    // The text typed into textInput, as if the user had typed it; returns whether it was taken.
    bool commitText(const QString &text);
    // A date picked on the spinner, as if the user had scrolled to it.
    void pickDate(const QDate &date);

    // The date of a text in the fixed positions of the given format; invalid when not a real day.
    static QDate readDate(const QString &text, const QString &inputFormat);
    // "dd/MM/yyyy" or "MM/dd/yyyy" by the format's order.
    static QString formatDate(const QDate &date, const QString &inputFormat);

signals:
    void change();
    void selectedDateChanged(const QDateTime &date);
    void dateAsStringChanged(const QString &text);
    void checkedChanged(bool checked);
    void localeChanged(const QStringList &locale);
    void labelChanged(const QString &label);
    void inputFormatChanged(const QString &format);
    void textValidChanged(bool valid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyWidths();
    void onTextEdited(const QString &text);
    void onSpinnerChanged(const QDate &date);
    void showSelectedDate();
    void setTextValid(bool valid);

    QLabel *m_labelWidget = nullptr;
    QBoxLayout *m_row = nullptr;
    int m_controlsLimit = QWIDGETSIZE_MAX;
    QCheckBox *m_check = nullptr;
    QLineEdit *m_textInput = nullptr;
    QDateEdit *m_dsDate = nullptr;
    QRegularExpressionValidator *m_dateValidator = nullptr;

    QDateTime m_selectedDate;
    QString m_dateAsString;
    bool m_checked = false;
    QStringList m_locale;
    QString m_label;
    QString m_inputFormat = QStringLiteral("DD/MM/YYYY");
    bool m_syncing = false;
    bool m_textValid = true;
};

} // namespace mirelo
