// StudyItemListRenderer: draws one row of the exam list, as wide as the list: the six texts of
// the row's ExamForList, which it keeps as its _study while drawing. It computes nothing: the
// texts were made when the rows were built.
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

    explicit StudyItemListRenderer(QObject *parent = nullptr);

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
    mutable ExamForListPtr _study;
};

} // namespace mirelo
