// Toast: a self-hiding box of text over the lower half of a screen, for hints and light errors.
//
//   Toast::spawn(this, LocalizedStrings::text("INFO_LAST_SERIE"));
//
// Rules: a toast asked for while another is shown is dropped (isShown()); the timer runs from
// creation, so the 200 ms fade-in counts within the timeout; centred at half the screen's width
// and three quarters of its height unless both x and y are given (0 counts as not given; x
// without y is refused); a new toast goes just below a toast that is still fading out. A toast
// whose timeout is at most 1000 ms appears and disappears without fades and, once hidden, is
// removed on the next turn of the event loop.
//
// Tests may speed every toast up with setClockScale(0.05): the timer and the fades then last that
// fraction of their nominal time, while every rule still compares the nominal figures.
#pragma once

#include "skins/Palette.h"
#include "utils/Result.h"

#include <QFrame>
#include <QPointer>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace mirelo {

class Toast : public QFrame {
    Q_OBJECT
    // 0..1; drawn through an opacity effect only while below 1.
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    static constexpr int TIME_MIN_FOR_TRANSITION = 1000;
    static constexpr int TRANSITION_FADE_IN = 200;
    static constexpr int TRANSITION_FADE_OUT = 200;
    // The box's opacity over the screen, the room its text keeps from the box's edges and the
    // room the box keeps from the screen's edges when it widens for a long word.
    static constexpr double kBackgroundOpacity = 0.92;
    static constexpr int kTextPadding = 10;
    static constexpr int kScreenMargin = 12;

    // Shows text over view. Returns an error only for a position with x and no y; a dropped toast
    // (another one is shown) is no error.
    static Result<void> spawn(QWidget *view, const QString &text, int timeout = 3000, int width = 290,
                              int height = 90, const QString &backgroundColor = Palette::css(Palette::toast),
                              std::optional<double> x = std::nullopt, std::optional<double> y = std::nullopt);

    // s_isShown: true from a toast's show until its hide begins.
    static bool isShown();
    static void setClockScale(double scale);
    static double clockScale();

    ~Toast() override;

    int timeout() const { return _timeout; }
    QWidget *context() const { return _context; }
    QLabel *label() const { return _lbl; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    bool isHiding() const { return m_hiding; }

signals:
    // The timer expired: the toast begins to hide (isShown() is already false).
    void hideStarted();

private:
    Toast(QWidget *view, int timeout);
    void selfProperties(int width, int height, const QString &backgroundColor);
    void addText(const QString &text);
    void fitText();
    Result<void> positionToast(std::optional<double> x, std::optional<double> y);
    void addToScreen();
    void show();
    void hide();
    void fadeTo(double opacity, int nominalMs, std::function<void()> done);
    static int scaled(int ms);

    int _timeout;
    QPointer<QWidget> _context;
    Toast *_ref = nullptr;
    QLabel *_lbl = nullptr;
    QTimer *m_timer = nullptr;
    QGraphicsOpacityEffect *m_effect = nullptr;
    double m_opacity = 0.0;
    QPointer<QPropertyAnimation> m_fade;
    bool m_hiding = false;
    bool m_holdsShown = false;
};

} // namespace mirelo
