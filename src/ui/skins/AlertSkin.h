// AlertSkin: the look of the alert. Parts: `background` (the rectangle behind everything),
// `chrome` (the visible body of the pop-up) and `contentGroup` (where the alert's content goes).
// States: "normal", "disabled" (whole skin at opacity 0.5), "closed" and "disabledAndClosed"
// (state group "closedGroup": chrome hidden). Changes between states fade: opening and closing
// fade the chrome in and out, enabling and disabling fade the skin's opacity.
#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace mirelo {

class AlertSkin : public QWidget {
    Q_OBJECT
    // The two faded levels, 0..1: the whole skin (disabled looks) and the chrome (closed looks).
    // An opacity effect on the chrome draws their product while it is below 1; the background is
    // see-through.
    Q_PROPERTY(double skinLevel READ skinLevel WRITE setSkinLevel)
    Q_PROPERTY(double chromeLevel READ chromeLevel WRITE setChromeLevel)
public:
    static constexpr int kFadeMs = 150;

    explicit AlertSkin(QWidget *hostComponent);

    QWidget *hostComponent() const { return m_host; }
    QWidget *background() const { return m_background; }
    QWidget *chrome() const { return m_chrome; }
    QWidget *contentGroup() const { return m_contentGroup; }

    QString currentState() const { return m_state; }
    // The state group of a state: "closedGroup" for the two closed states, empty otherwise.
    static QString stateGroup(const QString &state);
    static QStringList states();
    // Moves to a state, fading from the current look; an unknown state is ignored (logged).
    // Animations are instantaneous while Transition::isInstant() is set.
    void setCurrentState(const QString &state);
    // The opacity the skin and the chrome are heading for (the end of a running fade).
    double skinOpacity() const;
    double chromeOpacity() const;
    bool isFading() const;

    double skinLevel() const { return m_skinLevel; }
    void setSkinLevel(double level);
    double chromeLevel() const { return m_chromeLevel; }
    void setChromeLevel(double level);

signals:
    // The state's look is fully applied (after its fade).
    void stateApplied(const QString &state);

private:
    QPropertyAnimation *fade(const QByteArray &name, QPointer<QPropertyAnimation> &slot, double to);
    void settle();
    void applyOpacity();

    QWidget *m_host = nullptr;
    QWidget *m_background = nullptr;
    QWidget *m_chrome = nullptr;
    QWidget *m_contentGroup = nullptr;
    QGraphicsOpacityEffect *m_chromeEffect = nullptr;
    double m_skinLevel = 1.0;
    double m_chromeLevel = 1.0;
    QPointer<QPropertyAnimation> m_skinFade;
    QPointer<QPropertyAnimation> m_chromeFade;
    QString m_state = QStringLiteral("normal");
};

} // namespace mirelo
