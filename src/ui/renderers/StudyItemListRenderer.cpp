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
    const QRect r = option.rect.adjusted(12, 6, -12, -6);
    const int half = r.height() / 2;
    const QRect top(r.left(), r.top(), r.width(), half);
    const QRect bottom(r.left(), r.top() + half, r.width(), r.height() - half);
    const int left = r.width() * 58 / 100;

    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(ink);
    // Name and exam date on the first line, the rest below.
    const QRect nameRect(top.left(), top.top(), left - 8, top.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(texts.at(0), Qt::ElideRight, nameRect.width()));
    painter->setFont(option.font);
    painter->drawText(QRect(top.left() + left, top.top(), r.width() - left, top.height()),
                      Qt::AlignRight | Qt::AlignVCenter, texts.at(5));
    painter->setPen(soft);
    const QRect birthRect(bottom.left(), bottom.top(), left - 8, bottom.height());
    painter->drawText(birthRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(texts.at(1), Qt::ElideRight, birthRect.width()));
    const QString right = texts.at(2) + u"  "_s + texts.at(3) + u"  "_s + texts.at(4);
    const QRect rightRect(bottom.left() + left - 40, bottom.top(), r.width() - left + 40, bottom.height());
    painter->drawText(rightRect, Qt::AlignRight | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(right, Qt::ElideLeft, rightRect.width()));
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QSize StudyItemListRenderer::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    // As wide as the list: the view stretches rows to its width, so no width is asked for here.
    Q_UNUSED(option);
    return {1, kRowHeight};
}

} // namespace mirelo
