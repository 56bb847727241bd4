// ToggleSwitch: an on/off switch (a checkable button drawn as a sliding knob) for TOGG_ controls.
#pragma once

#include <QAbstractButton>

namespace mirelo {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

    void setLabels(const QString &on, const QString &off);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_on = QStringLiteral("I");
    QString m_off = QStringLiteral("O");
};

} // namespace mirelo
