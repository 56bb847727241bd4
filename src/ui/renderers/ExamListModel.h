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

    int rowCount(const QModelIndex &parent = {}) const override;
    // DisplayRole: the patient's name; StudyRole: the record.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<ExamForListPtr> m_rows;
};

} // namespace mirelo

Q_DECLARE_METATYPE(mirelo::ExamForListPtr)
