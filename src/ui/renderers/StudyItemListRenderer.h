// StudyItemListRenderer: draws one row of the exam list, as wide as the list: the six texts of
// the row's ExamForList, which it keeps as its _study while drawing. It computes nothing: the
// texts were made when the rows were built. On the wide screen of a large tablet a row is one
// line of columns under the list's header (ExamListHeader); on phones two or three lines.
#pragma once

#include "valueObjects/ExamForList.h"

#include <QFontMetrics>
#include <QStyledItemDelegate>

namespace mirelo {

class StudyItemListRenderer : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Row height in device-independent pixels at the standard text size; every row has the same,
    // taller when the system's texts are larger, and a third line taller when the list is too
    // narrow for the second line of its widest row.
    static constexpr int kRowHeight = 64;

    // What one row shows, fitted to its width: two lines, or three when the second one cannot
    // hold all its texts whole.
    struct RowTexts {
        QString name;    // first line, left, bold
        QString date;    // first line, right
        QString birth;   // second line, left
        QString details; // second line, right: number, modality and, on two lines, image count
        QString images;  // third line, right: the image count; empty on two lines
    };
    // Whether the six texts (in the order of labels()) need a third line at this width: the
    // birth date, number, modality and image count do not fit whole on the second line.
    static bool needsThirdLine(const QStringList &texts, const QFontMetrics &regular, int width);
    // Fits the six texts to a width, on three lines when threeLines is set. On two lines, when the
    // second line is too long, the image count goes first, then the modality, then the birth
    // date is shortened: the exam number, which tells two exams apart, stays whole as long as it
    // fits at all, and the birth date stays whole as long as the number alone leaves it room.
    // On three lines the image count has the third line to itself.
    static RowTexts fitTexts(const QStringList &texts, const QFontMetrics &bold, const QFontMetrics &regular,
                             int width, bool threeLines = false);

    // The columns of a row drawn in columns, left to right.
    enum Column { Patient, BirthDate, ExamDate, Modality, Number, Images, ColumnCount };
    // Rows go in columns on the large tablets from this list width on (layout pixels).
    static constexpr int kColumnsMinWidth = 600;
    // The least height of a row in columns, in the phone's layout pixels (devicePixels).
    static constexpr int kColumnRowHeight = 36;
    // Where each column lies across a row of the list's width: left edge and width, in Column
    // order, in the row's coordinates, for the rows' font. The header places its captions by the
    // same spans.
    struct Span {
        int x = 0;
        int width = 0;
    };
    static QList<Span> columnSpans(int width, const QFontMetrics &metrics);
    // The texts of the columns, in Column order, from the six shown texts (labels()): what the
    // header's captions say ("Born", "No.", "images") is left out of the cells.
    static QStringList columnTexts(const QStringList &labels);

    explicit StudyItemListRenderer(QObject *parent = nullptr);

    // One line of columns a row instead of two or three lines; the list lays its rows out again.
    void setInColumns(bool inColumns);
    bool inColumns() const { return m_inColumns; }

    ExamForListPtr study() const { return _study; }
    // The row the list hands over; the six texts come from it.
    void setData(const ExamForListPtr &study) { _study = study; }
    // The six shown texts of the current row, in drawing order: name, birth, number, modality,
    // image count, exam date.
    QStringList labels() const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintColumns(QPainter *painter, const QStyleOptionViewItem &option, const QStringList &texts) const;

    mutable ExamForListPtr _study;
    bool m_inColumns = false;
};

} // namespace mirelo
