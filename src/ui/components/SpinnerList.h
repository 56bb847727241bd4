// SpinnerList: a spinner list (a short vertical wheel) whose rows are drawn by an item renderer.
// The selected row sits in the middle; the user changes it by tapping a neighbour row, with the
// wheel, the arrow keys, or a vertical drag that snaps to the nearest row.
#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace mirelo {

class SpinnerList : public QWidget {
    Q_OBJECT
public:
    // Makes the widget that draws one entry of the data provider; it gets the entry through its
    // "data" property.
    using ItemRenderer = std::function<QWidget *(QWidget *parent)>;

    explicit SpinnerList(QWidget *parent = nullptr);

    void setItemRenderer(ItemRenderer renderer);
    void setDataProvider(const QVariantList &entries);
    QVariantList dataProvider() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    QWidget *rendererAt(int index) const { return m_rows.value(index); }

    int selectedIndex() const { return m_selected; }
    // Selects a row (clamped to the list); emits selectionChanged when it changes.
    void setSelectedIndex(int index);
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);

    QSize sizeHint() const override;

signals:
    // The selected index changed (by the user or by setSelectedIndex).
    void selectionChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void layoutRows();

    ItemRenderer m_renderer;
    QVariantList m_entries;
    QList<QWidget *> m_rows;
    int m_selected = -1;
    int m_rowHeight = 48;
    int m_dragOffset = 0; // pixels, during a drag
    int m_pressY = 0;
    bool m_dragging = false;
};

} // namespace mirelo
