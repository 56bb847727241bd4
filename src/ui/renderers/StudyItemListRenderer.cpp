#include "renderers/StudyItemListRenderer.h"

#include "renderers/ExamListModel.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"

#include <QAbstractItemView>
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
const QString kSeparator = u"  "_s;

int lineHeight(const QFontMetrics &bold, const QFontMetrics &regular) {
    return std::max(bold.height(), regular.height());
}

// The width rows are drawn in: the list's, less the margins of paint().
int textWidth(const QStyleOptionViewItem &option) {
    int width = option.rect.width();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    return width - 24;
}

// Whether the rows of the list of index take three lines: decided on its widest row, so that
// every row has the same height.
bool listNeedsThirdLine(const QStyleOptionViewItem &option, const QModelIndex &index) {
    const auto *model = qobject_cast<const ExamListModel *>(index.model());
    if (!model)
        return false;
    StudyItemListRenderer measure;
    measure.setData(model->rowAt(model->widestRow()));
    return StudyItemListRenderer::needsThirdLine(measure.labels(), QFontMetrics(option.font),
                                                 textWidth(option));
}
} // namespace

QList<StudyItemListRenderer::Span> StudyItemListRenderer::columnSpans(int width,
                                                                      const QFontMetrics &metrics) {
    // Shares of the room: the name is the widest text, the modality the narrowest.
    static constexpr int kWeights[ColumnCount] = {28, 15, 15, 10, 16, 16};
    constexpr int kMargin = 12;
    const int room = qMax(0, width - 2 * kMargin - (ColumnCount - 1) * kGap * 2);
    int widths[ColumnCount];
    int used = 0, given = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        // Rounded on the running total, so that the last column ends at the right margin.
        used += kWeights[c];
        widths[c] = room * used / 100 - given;
        given += widths[c];
    }
    // The dates are whole at any text size (the short form with the full year: ten characters);
    // what they need beyond their share comes from the name, which shortens first.
    const int date = metrics.horizontalAdvance(u"00/00/0000"_s) + 2;
    for (int c : {int(BirthDate), int(ExamDate)}) {
        const int more = qMin(qMax(0, date - widths[c]), qMax(0, widths[Patient] - room / 6));
        widths[c] += more;
        widths[Patient] -= more;
    }
    QList<Span> spans;
    spans.reserve(ColumnCount);
    int x = kMargin;
    for (int c = 0; c < ColumnCount; ++c) {
        spans.append({x, widths[c]});
        x += widths[c] + kGap * 2;
    }
    return spans;
}

QStringList StudyItemListRenderer::columnTexts(const QStringList &labels) {
    if (labels.size() != 6)
        return {};
    // Both row builders write "Born <date>", "No. <number>" and "<count> images".
    const auto without = [](const QString &text, const QString &prefix, const QString &suffix) {
        QStringView v(text);
        if (!prefix.isEmpty() && v.startsWith(prefix))
            v = v.mid(prefix.size());
        if (!suffix.isEmpty() && v.endsWith(suffix))
            v.chop(suffix.size());
        return v.trimmed().toString();
    };
    const QString born = LocalizedStrings::text("LABEL_BORN") + u' ';
    const QString number = LocalizedStrings::text("LABEL_NUM") + u' ';
    const QString images = u' ' + LocalizedStrings::text("LABEL_IMAGES");
    return {labels.at(0), without(labels.at(1), born, {}),   labels.at(5),
            labels.at(3), without(labels.at(2), number, {}), without(labels.at(4), {}, images)};
}

void StudyItemListRenderer::setInColumns(bool inColumns) {
    if (inColumns == m_inColumns)
        return;
    m_inColumns = inColumns;
    emit sizeHintChanged(QModelIndex());
}

bool StudyItemListRenderer::needsThirdLine(const QStringList &texts, const QFontMetrics &regular, int width) {
    if (texts.size() != 6 || width <= 0)
        return false;
    const QString details = texts.at(2) + kSeparator + texts.at(3) + kSeparator + texts.at(4);
    return regular.horizontalAdvance(texts.at(1)) + kGap + regular.horizontalAdvance(details) > width;
}

StudyItemListRenderer::RowTexts StudyItemListRenderer::fitTexts(const QStringList &texts,
                                                                const QFontMetrics &bold,
                                                                const QFontMetrics &regular, int width,
                                                                bool threeLines) {
    RowTexts row;
    if (texts.size() != 6)
        return row;
    row.date = texts.at(5);
    row.name = bold.elidedText(texts.at(0), Qt::ElideRight,
                               qMax(0, width - regular.horizontalAdvance(row.date) - kGap));
    const QString number = texts.at(2), modality = texts.at(3), images = texts.at(4);
    QStringList details = {number + kSeparator + modality, number};
    if (threeLines)
        row.images = regular.elidedText(images, Qt::ElideRight, width);
    else
        details.prepend(number + kSeparator + modality + kSeparator + images);
    const int birth = regular.horizontalAdvance(texts.at(1));
    // The longest details that leave the birth date whole (with the name, what tells patients
    // apart); else the number alone, and the birth date shortened.
    row.details = details.last();
    for (const QString &d : std::as_const(details)) {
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
    if (m_inColumns) {
        paintColumns(painter, option, texts);
        return;
    }
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor soft = selected ? ink : option.palette.color(QPalette::PlaceholderText);
    const QRect r = option.rect.adjusted(12, kPadding, -12, -kPadding);
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold), regularMetrics(option.font);
    const bool threeLines = listNeedsThirdLine(option, index);
    const int lines = threeLines ? 3 : 2;
    const auto line = [&](int n) {
        const int top = r.top() + r.height() * n / lines;
        return QRect(r.left(), top, r.width(), r.top() + r.height() * (n + 1) / lines - top);
    };
    const RowTexts row = fitTexts(texts, boldMetrics, regularMetrics, r.width(), threeLines);
    // Name and exam date on the first line, the rest below.
    painter->setFont(bold);
    painter->setPen(ink);
    painter->drawText(line(0), Qt::AlignLeft | Qt::AlignVCenter, row.name);
    painter->setFont(option.font);
    painter->drawText(line(0), Qt::AlignRight | Qt::AlignVCenter, row.date);
    painter->setPen(soft);
    painter->drawText(line(1), Qt::AlignLeft | Qt::AlignVCenter, row.birth);
    painter->drawText(line(1), Qt::AlignRight | Qt::AlignVCenter, row.details);
    if (threeLines)
        painter->drawText(line(2), Qt::AlignRight | Qt::AlignVCenter, row.images);
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

void StudyItemListRenderer::paintColumns(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QStringList &texts) const {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor soft = selected ? ink : option.palette.color(QPalette::PlaceholderText);
    QFont bold = option.font;
    bold.setBold(true);
    const QStringList cells = columnTexts(texts);
    const QList<Span> spans = columnSpans(textWidth(option) + 24, QFontMetrics(option.font));
    for (int c = 0; c < ColumnCount; ++c) {
        const QFont &font = c == Patient ? bold : option.font;
        painter->setFont(font);
        // The patient and the exam's date in ink, what tells his exams apart softer.
        painter->setPen(c == Patient || c == ExamDate ? ink : soft);
        const QRect cell(option.rect.left() + spans.at(c).x, option.rect.top(), spans.at(c).width,
                         option.rect.height());
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(cells.at(c), Qt::ElideRight, cell.width()));
    }
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

QSize StudyItemListRenderer::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // As wide as the list: the view stretches rows to its width, so no width is asked for here.
    // Two lines of text and the padding; the standard height at the standard text size. Every
    // row has the height of the widest one, so the list lays out any number of rows at once.
    QFont bold = option.font;
    bold.setBold(true);
    if (m_inColumns)
        return {1, std::max(WidgetStyle::devicePixels(kColumnRowHeight),
                            lineHeight(QFontMetrics(bold), QFontMetrics(option.font)) + 2 * kPadding + 8)};
    const int lines = listNeedsThirdLine(option, index) ? 3 : 2;
    const int height = lines * lineHeight(QFontMetrics(bold), QFontMetrics(option.font));
    return {1, std::max(int(kRowHeight), height + 2 * kPadding + 4)};
}

} // namespace mirelo
