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
    // taller when the system's texts are larger.
    static constexpr int kRowHeight = 64;

    // What one row shows on its two lines, fitted to its width.
    struct RowTexts {
        QString name;    // first line, left, bold
        QString date;    // first line, right
        QString birth;   // second line, left
        QString details; // second line, right: number, modality, image count
    };
    // Fits the six texts (in the order of labels()) to a width. When the second line is too long,
    // the image count goes first, then the modality, then the birth date is shortened: the exam
    // number, which tells two exams apart, stays whole as long as it fits at all, and the birth
    // date stays whole as long as the number alone leaves it room.
    static RowTexts fitTexts(const QStringList &texts, const QFontMetrics &bold, const QFontMetrics &regular,
                             int width);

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
