/*
 * Keeps a list of entries, one child widget per entry, and a selected index that decides where
 * those widgets sit. Taps, drags, the wheel and the arrow keys all end in setSelectedIndex, which
 * clamps, lays the rows out again and announces the change. The widget paints only the wheel and
 * the band; the rows are children and so appear on top of them.
 */
#include "components/SpinnerList.h"
#include "skins/Palette.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace mirelo {

SpinnerList::SpinnerList(QWidget *parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SpinnerList::setItemRenderer(ItemRenderer renderer) {
    m_renderer = std::move(renderer);
    rebuild();
}

// An index that still fits is kept without a signal, even if its entry is now another one. With
// row 4 selected, a new list of 3 entries selects row 2 and an empty one gives -1.
void SpinnerList::setDataProvider(const QVariantList &entries) {
    m_entries = entries;
    rebuild();
    if (m_selected >= count())
        setSelectedIndex(count() - 1);
    else if (m_selected < 0 && count() > 0)
        setSelectedIndex(0);
}

void SpinnerList::setRowHeight(int height) {
    // The lower limit also keeps the division by the row height in mouseReleaseEvent away from
    // zero.
    m_rowHeight = qMax(8, height);
    updateGeometry();
    layoutRows();
}

QSize SpinnerList::sizeHint() const {
    // Two rows high: the band plus half a row above and half a row below.
    return QSize(110, m_rowHeight * 2);
}

// Without a renderer there are no row widgets, yet count() and the selection still follow the
// entries.
void SpinnerList::rebuild() {
    qDeleteAll(m_rows);
    m_rows.clear();
    if (!m_renderer)
        return;
    for (const QVariant &entry : std::as_const(m_entries)) {
        QWidget *row = m_renderer(this);
        row->setProperty("data", entry);
        // Presses on a row must reach the spinner, which handles taps and drags itself.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->show();
        m_rows.append(row);
    }
    layoutRows();
}

void SpinnerList::setSelectedIndex(int index) {
    index = count() == 0 ? -1 : qBound(0, index, count() - 1);
    if (index == m_selected)
        return;
    m_selected = index;
    layoutRows();
    // Readers name the chooser with its value: a new choice is a new name.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    emit selectionChanged(index);
}

// With a height of 96, rows of 48 and row 2 selected, row 2 starts at 24, row 1 at -24 and row 3
// at 72. A selection of -1 is laid out as if row 0 were selected.
void SpinnerList::layoutRows() {
    // Rows in widget coordinates: the selected one centred, the others above and below it.
    const int centreTop = (height() - m_rowHeight) / 2 + m_dragOffset;
    for (int i = 0; i < m_rows.size(); ++i) {
        QWidget *row = m_rows.at(i);
        row->setGeometry(0, centreTop + (i - qMax(0, m_selected)) * m_rowHeight, width(), m_rowHeight);
    }
    update();
}

void SpinnerList::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutRows();
}

void SpinnerList::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient wheel(r.topLeft(), r.bottomLeft());
    wheel.setColorAt(0.0, Palette::color(Palette::wheelEdge));
    wheel.setColorAt(0.5, Palette::color(Palette::wheelCentre));
    wheel.setColorAt(1.0, Palette::color(Palette::wheelEdge));
    p.setPen(QPen(Palette::color(Palette::wheelFrame), 1));
    p.setBrush(wheel);
    p.drawRoundedRect(r, 6, 6);
    // The selection band across the middle.
    const QRectF band(r.left() + 2, (height() - m_rowHeight) / 2.0, r.width() - 4, m_rowHeight);
    p.setPen(QPen(Palette::color(Palette::wheelSelection), 2));
    p.setBrush(Palette::color(Palette::wheelSelectionFill));
    p.drawRoundedRect(band, 4, 4);
}

void SpinnerList::mousePressEvent(QMouseEvent *event) {
    m_pressY = int(event->position().y());
    m_dragging = false;
    event->accept();
}

void SpinnerList::mouseMoveEvent(QMouseEvent *event) {
    const int dy = int(event->position().y()) - m_pressY;
    // Movement under 6 pixels still counts as a tap; once a drag has begun, smaller distances are
    // followed too.
    if (!m_dragging && std::abs(dy) < 6)
        return;
    m_dragging = true;
    m_dragOffset = dy;
    layoutRows();
}

void SpinnerList::mouseReleaseEvent(QMouseEvent *event) {
    if (m_dragging) {
        // Dragging up brings later rows in: an offset of -60 with rows of 48 gives 1.25, rounded
        // to one step forward.
        const int steps = int(std::lround(-double(m_dragOffset) / m_rowHeight));
        m_dragOffset = 0;
        m_dragging = false;
        const int before = m_selected;
        setSelectedIndex(m_selected + steps);
        // An unchanged index makes setSelectedIndex return early, so the rows must be moved back
        // to their resting place here.
        if (m_selected == before)
            layoutRows();
        return;
    }
    // A tap on a row above or below the band selects that row.
    const int centreTop = (height() - m_rowHeight) / 2;
    const double y = event->position().y() - centreTop;
    // Rounds down rather than towards zero: 14 pixels above the band gives -1, the row above, not
    // 0.
    const int offset = int(std::floor(y / m_rowHeight));
    if (offset != 0)
        setSelectedIndex(m_selected + offset);
}

// One row per event, whatever the size of the turn. The event is accepted at the ends of the list
// too, so an enclosing scroll area does not start to move.
void SpinnerList::wheelEvent(QWheelEvent *event) {
    const int delta = event->angleDelta().y();
    if (delta != 0)
        setSelectedIndex(m_selected + (delta > 0 ? -1 : 1));
    event->accept();
}

void SpinnerList::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Up)
        setSelectedIndex(m_selected - 1);
    else if (event->key() == Qt::Key_Down)
        setSelectedIndex(m_selected + 1);
    else
        QWidget::keyPressEvent(event);
}

} // namespace mirelo
