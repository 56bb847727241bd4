// TabBar: the application's tab bar, one button per tab stack with its icon and label. For the
// keyboard it is one stop of the Tab chain (the selected tab), inside which the arrows, Home and
// End move to another tab and show its screen; to assistive technologies it is a page tab list
// whose tabs carry the selected state and whose press action selects the tab and shows its screen.
#pragma once

#include <QWidget>

class QToolButton;

namespace mirelo {

class TabBar : public QWidget {
    Q_OBJECT
public:
    explicit TabBar(QWidget *parent = nullptr);

    // Adds a tab button named objectName, with an icon from iconPath; returns its index.
    int addTab(const QString &objectName, const QString &iconPath);
    void setTabText(int index, const QString &text);
    int count() const;
    QToolButton *button(int index) const;
    // The index of a tab button, -1 for any other widget.
    int indexOf(const QWidget *button) const;

    // -1 when no tab is selected.
    int currentIndex() const;
    void setCurrentIndex(int index);

signals:
    // The user (or setCurrentIndex) selected another tab.
    void currentChanged(int index);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One text size for every tab's label: the system's, or the largest at which the longest
    // label fits its tab, never below the standard size. A tab whose label alone shrank would
    // look less important than the others.
    void fitTexts();
    // 64 pixels at the standard text size, taller as the tab texts grow.
    void applyHeight();
    // Only the selected tab (the first when none is) is in the Tab chain.
    void updateTabStop();

    QList<QToolButton *> m_buttons;
    int m_current = -1;
};

} // namespace mirelo
