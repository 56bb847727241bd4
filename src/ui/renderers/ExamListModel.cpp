/*
 * Serves a flat list of exam records to Qt views and finds, at each replacement of the rows, the
 * one with the longest second line. That search runs inside the model reset, so views see the new
 * rows and the new widest row together.
 */
#include "renderers/ExamListModel.h"

namespace mirelo {

ExamListModel::ExamListModel(QObject *parent)
    : QAbstractListModel(parent) {}

void ExamListModel::setRows(const QList<ExamForListPtr> &rows) {
    beginResetModel();
    m_rows = rows;
    m_widestRow = -1;
    // Starting at -1 lets a row with no text at all still be chosen.
    qsizetype widest = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const ExamForListPtr &row = m_rows.at(i);
        // Null records stay in the list but are not measured.
        if (!row)
            continue;
        const qsizetype length = row->textLengthAt(ExamForList::_patientDateNaissance_index()) +
                                 row->textLengthAt(ExamForList::_examenNumero_index()) +
                                 row->textLengthAt(ExamForList::_examenModalite_index()) +
                                 row->textLengthAt(ExamForList::_examenNbImages_index());
        // On a tie the first row wins: lengths 18, 24, 24 give row 1.
        if (length > widest) {
            widest = length;
            m_widestRow = int(i);
        }
    }
    endResetModel();
}

int ExamListModel::rowCount(const QModelIndex &parent) const {
    // A list has no children below its items.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExamListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const ExamForListPtr &row = m_rows.at(index.row());
    if (role == StudyRole)
        return QVariant::fromValue(row);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row->_patientNom().value_or(QString());
    return {};
}

} // namespace mirelo
