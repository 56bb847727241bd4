#include "renderers/StudyItemListRenderer.h"

#include "renderers/ExamListModel.h"

#include <QApplication>
#include <QPainter>

namespace mirelo {

using namespace Qt::StringLiterals;

StudyItemListRenderer::StudyItemListRenderer(QObject *parent)
    : QStyledItemDelegate(parent) {}

QStringList StudyItemListRenderer::labels() const {
    if (!_study)
        return {};
    auto t = [](const OptText &v) { return v.value_or(QString()); };
    return {t(_study->_patientNom()),     t(_study->_patientDateNaissance()), t(_study->_examenNumero()),
            t(_study->_examenModalite()), t(_study->_examenNbImages()),       t(_study->_examenDate())};
}

namespace {
constexpr int kGap = 8;
constexpr int kPadding = 6;
} // namespace

StudyItemListRenderer::RowTexts StudyItemListRenderer::fitTexts(const QStringList &texts,
                                                                const QFontMetrics &bold,
                                                                const QFontMetrics &regular, int width) {
    RowTexts row;
    if (texts.size() != 6)
        return row;
    row.date = texts.at(5);
    row.name = bold.elidedText(texts.at(0), Qt::ElideRight,
                               qMax(0, width - regular.horizontalAdvance(row.date) - kGap));
    const QString number = texts.at(2), modality = texts.at(3), images = texts.at(4);
    const QString sep = u"  "_s;
    const QStringList details = {number + sep + modality + sep + images, number + sep + modality, number};
    const int birth = regular.horizontalAdvance(texts.at(1));
    // The longest details that leave the birth date whole (with the name, what tells patients
    // apart); else the number alone, and the birth date shortened.
    row.details = details.last();
    for (const QString &d : details) {
        if (regular.horizontalAdvance(d) + kGap + birth <= width) {
            row.details = d;
            break;
        }
    }
    if (regular.horizontalAdvance(row.details) > width)
        row.details = regular.elidedText(row.details, Qt::ElideRight, width);
    const int left = width - regular.horizontalAdvance(row.details) - kGap;
    row.birth = left > 0 ? regular.elidedText(texts.at(1), Qt::ElideRight, left) : QString();
    return row;
}

void StudyItemListRenderer::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    _study = index.data(ExamListModel::StudyRole).value<ExamForListPtr>();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const QStringList texts = labels();
    if (texts.size() != 6)
        return;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor soft = selected ? ink : option.palette.color(QPalette::PlaceholderText);
    const QRect r = option.rect.adjusted(12, kPadding, -12, -kPadding);
    const int half = r.height() / 2;
    const QRect top(r.left(), r.top(), r.width(), half);
    const QRect bottom(r.left(), r.top() + half, r.width(), r.height() - half);

    QFont bold = option.font;
    bold.setBold(true);
    const RowTexts row = fitTexts(texts, QFontMetrics(bold), QFontMetrics(option.font), r.width());
    // Name and exam date on the first line, the rest below.
    painter->setFont(bold);
    painter->setPen(ink);
    painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter, row.name);
    painter->setFont(option.font);
    painter->drawText(top, Qt::AlignRight | Qt::AlignVCenter, row.date);
    painter->setPen(soft);
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, row.birth);
    painter->drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, row.details);
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QSize StudyItemListRenderer::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    // As wide as the list: the view stretches rows to its width, so no width is asked for here.
    // Two lines of text and the padding; the standard height at the standard text size.
    QFont bold = option.font;
    bold.setBold(true);
    const int lines = 2 * std::max(QFontMetrics(bold).height(), option.fontMetrics.height());
    return {1, std::max(int(kRowHeight), lines + 2 * kPadding + 4)};
}

} // namespace mirelo
