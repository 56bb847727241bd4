// ExamListModel: the rows of the exam list as a list model. The rows are ExamForList records built
// once per result; the model only hands them out, so a list of any length scrolls by painting the
// visible rows alone.
#pragma once

#include "valueObjects/ExamForList.h"

#include <QAbstractListModel>

namespace mirelo {

class ExamListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row's ExamForList record (an ExamForListPtr in a QVariant).
    static constexpr int StudyRole = Qt::UserRole + 1;

    explicit ExamListModel(QObject *parent = nullptr);

    void setRows(const QList<ExamForListPtr> &rows);
    const QList<ExamForListPtr> &rows() const { return m_rows; }
    ExamForListPtr rowAt(int row) const { return m_rows.value(row); }
    // The row whose second-line texts (birth date, number, modality, image count) are the longest,
    // counted in characters when the rows are set; -1 without rows. Every row of the list has the
    // height this row needs.
    int widestRow() const { return m_widestRow; }

    int rowCount(const QModelIndex &parent = {}) const override;
    // DisplayRole: the patient's name; StudyRole: the record.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<ExamForListPtr> m_rows;
    int m_widestRow = -1;
};

} // namespace mirelo

Q_DECLARE_METATYPE(mirelo::ExamForListPtr)
