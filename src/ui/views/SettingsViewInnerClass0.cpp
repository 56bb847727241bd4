/*
 * Draws one spinner row as a single centred picture. Both a new entry and a new size lead to
 * refresh(), which renders the picture again from the stored entry, so it does not matter which of
 * the two arrives first.
 */
#include "views/SettingsViewInnerClass0.h"

#include "views/SettingsView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace mirelo {

using namespace Qt::StringLiterals;

SettingsViewInnerClass0::SettingsViewInnerClass0(SettingsView *outerDocument, QWidget *parent)
    : QWidget(parent)
    , m_outerDocument(outerDocument) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    m_icon = new QLabel(this);
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setObjectName(u"IMG_icon"_s);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);
}

void SettingsViewInnerClass0::setData(const QVariant &data) {
    m_data = data;
    refresh();
}

void SettingsViewInnerClass0::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refresh();
}

// Height decides the size unless the row is too narrow: a 96 by 36 row gives min(96, 54), so 54 by
// 36.
void SettingsViewInnerClass0::refresh() {
    const QVariant icon = m_data.toMap().value(u"icon"_s);
    const QSize box = contentsRect().size();
    // Before layout the row may have no area; the later resize event draws the picture.
    if (box.isEmpty())
        return;
    // Flags are 3:2; the row gives them its height.
    const QSize size(qMin(box.width(), box.height() * 3 / 2), box.height());
    // An entry that matches neither branch leaves the label's picture unchanged.
    if (icon.canConvert<QIcon>() && !icon.value<QIcon>().isNull())
        m_icon->setPixmap(icon.value<QIcon>().pixmap(size, devicePixelRatioF()));
    else if (icon.canConvert<QPixmap>())
        m_icon->setPixmap(icon.value<QPixmap>().scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace mirelo
