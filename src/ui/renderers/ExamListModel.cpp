/*
 * Serves a flat, read-only list of shared records to a view and its delegate. setRows replaces the
 * whole list and picks the row that StudyItemListRenderer measures to decide between two and three
 * lines for all rows; data then answers by role from the stored records.
 */
#include "renderers/ExamListModel.h"

#include "utils/LocalizedStrings.h"

namespace mirelo {

using namespace Qt::StringLiterals;

ExamListModel::ExamListModel(QObject *parent)
    : QAbstractListModel(parent) {}

void ExamListModel::setRows(const QList<ExamForListPtr> &rows) {
    beginResetModel();
    m_rows = rows;
    m_widestRow = -1;
    // Starting below zero lets a row whose texts are all empty still be chosen; m_widestRow stays
    // -1 only when there is no record.
    qsizetype widest = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const ExamForListPtr &row = m_rows.at(i);
        if (!row)
            continue;
        const qsizetype length = row->textLengthAt(ExamForList::_patientDateNaissance_index()) +
                                 row->textLengthAt(ExamForList::_examenNumero_index()) +
                                 row->textLengthAt(ExamForList::_examenModalite_index()) +
                                 row->textLengthAt(ExamForList::_examenNbImages_index());
        // Strictly greater, so the first of equals wins: lengths 20, 24, 24 choose row 1.
        if (length > widest) {
            widest = length;
            m_widestRow = int(i);
        }
    }
    // Ends the reset only after m_widestRow is known, because views may ask for size hints as soon
    // as they hear of it.
    endResetModel();
}

int ExamListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExamListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const ExamForListPtr &row = m_rows.at(index.row());
    if (role == StudyRole)
        return QVariant::fromValue(row);
    if (role == Qt::DisplayRole)
        return row->_patientNom().value_or(QString());
    if (role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole) {
        // What a reader says of a row: the patient, then what tells one exam of his from another
        // (date, number, modality, images); the description adds the birth date and the key.
        const auto part = [](const OptText &t) { return t.value_or(QString()).trimmed(); };
        if (role == Qt::AccessibleDescriptionRole)
            return LocalizedStrings::text("A11Y_EXAM_ROW_DESC").arg(part(row->_patientDateNaissance()));
        QStringList parts{part(row->_patientNom()), part(row->_examenDate()), part(row->_examenNumero()),
                          part(row->_examenModalite()), part(row->_examenNbImages())};
        // Drops the empty fields so that no stray commas are read out: a name, no date and "12"
        // give the name, a comma and 12.
        parts.removeAll(QString());
        return parts.join(u", "_s);
    }
    return {};
}

} // namespace mirelo
