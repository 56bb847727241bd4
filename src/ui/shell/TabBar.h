// TabBar: the application's tab bar, one button per tab stack with its icon and label.
#pragma once

#include <QWidget>

class QButtonGroup;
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

    // -1 when no tab is selected.
    int currentIndex() const;
    void setCurrentIndex(int index);

signals:
    // The user (or setCurrentIndex) selected another tab.
    void currentChanged(int index);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One text size for every tab's label: the system's, or the largest at which the longest
    // label fits its tab, never below the standard size. A tab whose label alone shrank would
    // look less important than the others.
    void fitTexts();
    // 64 pixels at the standard text size, taller as the tab texts grow.
    void applyHeight();

    QButtonGroup *m_group = nullptr;
    int m_current = -1;
};

} // namespace mirelo
