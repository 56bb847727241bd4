// StudyItemListRenderer: draws one row of the exam list, as wide as the list: the six texts of
// the row's ExamForList, which it keeps as its _study while drawing. It computes nothing: the
// texts were made when the rows were built.
#pragma once

#include "valueObjects/ExamForList.h"

#include <QStyledItemDelegate>

namespace mirelo {

class StudyItemListRenderer : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Row height in device-independent pixels; every row has the same.
    static constexpr int kRowHeight = 64;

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
