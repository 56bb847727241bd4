// BusyCursor: a spinning busy indicator (the CURSOR_ controls of the exam screens). It turns only
// while visible, so a hidden indicator costs nothing.
#pragma once

#include <QWidget>

class QTimer;

namespace mirelo {

class BusyCursor : public QWidget {
    Q_OBJECT
public:
    explicit BusyCursor(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QSize sizeHint() const override { return QSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    QColor m_color;
    int m_step = 0;
};

} // namespace mirelo
