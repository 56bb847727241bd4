#include "utils/Toast.h"

#include "skins/Palette.h"
#include "utils/UiLogging.h"
#include "utils/WidgetStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
bool s_isShown = false;
double s_clockScale = 1.0;

// A coordinate counts only when it is a number other than 0.
bool counts(const std::optional<double> &v) {
    return v.has_value() && std::isfinite(*v) && *v != 0.0;
}
// The toast as assistive technologies see it: a notification, named by its text, which a
// reader speaks when it shows without taking the focus from where the user is.
class AccessibleToast : public QAccessibleWidget {
public:
    explicit AccessibleToast(QWidget *toast)
        : QAccessibleWidget(toast, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            if (QLabel *label = static_cast<Toast *>(widget())->label())
                return label->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *toastFactory(const QString &className, QObject *object) {
    return className == u"mirelo::Toast"_s ? new AccessibleToast(static_cast<QWidget *>(object)) : nullptr;
}
} // namespace

bool Toast::isShown() {
    return s_isShown;
}

void Toast::setClockScale(double scale) {
    // Zero, negative and NaN scales all fail the comparison and fall back to real time.
    s_clockScale = scale > 0 ? scale : 1.0;
}

double Toast::clockScale() {
    return s_clockScale;
}

int Toast::scaled(int ms) {
    return qMax(0, int(std::lround(ms * s_clockScale)));
}

Result<void> Toast::spawn(QWidget *view, const QString &text, int timeout, int width, int height,
                          const QString &backgroundColor, std::optional<double> x, std::optional<double> y) {
    if (s_isShown)
        return {};
    if (!view) {
        qCWarning(lcUi) << "toast asked for without a screen";
        return {};
    }
    auto *toast = new Toast(view, timeout);
    toast->selfProperties(width, height, backgroundColor);
    toast->addText(text);
    // A refused position ends here, before the toast has a parent or holds s_isShown, so it must
    // be deleted by hand and no flag needs resetting.
    if (auto placed = toast->positionToast(x, y); !placed) {
        delete toast;
        return placed;
    }
    toast->addToScreen();
    toast->show();
    return {};
}

Toast::Toast(QWidget *view, int timeout)
    : QFrame(nullptr)
    , _timeout(timeout)
    , _context(view)
    , _ref(this) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(toastFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(u"Toast"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setOpacity(0.0); // created fully transparent
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Toast::hide);
    m_timer->start(scaled(qMax(0, timeout)));
}

// Only a toast still holding the flag clears it: one deleted after its fade-out must not clear the
// flag a newer toast has set meanwhile.
Toast::~Toast() {
    // A toast that goes with its screen before its hide must not keep every later toast out.
    if (m_holdsShown)
        s_isShown = false;
}

void Toast::selfProperties(int width, int height, const QString &backgroundColor) {
    setFixedSize(width, height);
    QColor bg(backgroundColor);
    if (!bg.isValid())
        bg = Palette::color(Palette::toast);
    // Nearly opaque: at the 0.75 of old the texts of the screen beneath showed through the box and
    // over a dark screen its dark ink lost its contrast.
    setStyleSheet(u"#Toast { background-color: rgba(%1, %2, %3, %5); border: 2px solid %4; "
                  "border-radius: 7px; }"_s.arg(bg.red())
                      .arg(bg.green())
                      .arg(bg.blue())
                      .arg(Palette::css(Palette::alertInk))
                      .arg(kBackgroundOpacity));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
}

void Toast::addText(const QString &text) {
    _lbl = new QLabel(text, this);
    _lbl->setObjectName(u"LABEL_toast"_s);
    _lbl->setTextFormat(Qt::PlainText);
    _lbl->setAlignment(Qt::AlignCenter);
    _lbl->setWordWrap(true);
    _lbl->setStyleSheet(Palette::styleSheet(u"color: @toastInk; background: transparent;"));
    WidgetStyle::setPixelSize(_lbl, 32);
    layout()->addWidget(_lbl);
    layout()->setAlignment(_lbl, Qt::AlignCenter);
    fitText();
}

void Toast::fitText() {
    // A word wider than the toast would be cut at both edges, a message longer than its lines cut
    // below: the toast widens up to the screen's width less a margin to hold its longest word,
    // and takes the height its lines need at that width. A word wider than the whole screen
    // makes the text smaller, down to half its size, rather than cut.
    const QWidget *view = _context;
    const int room = view ? qMax(width(), view->width() - 2 * kScreenMargin) : width();
    const QStringList words = _lbl->text().split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    auto longestWord = [&] {
        int longest = 0;
        const QFontMetrics metrics = _lbl->fontMetrics();
        for (const QString &word : words)
            longest = qMax(longest, metrics.horizontalAdvance(word));
        return longest + 2 * kTextPadding + 2;
    };
    const int standardPx = WidgetStyle::scaledPixels(32);
    for (int px = standardPx; longestWord() > room && px > standardPx / 2; px -= 2) {
        QFont f = _lbl->font();
        f.setPixelSize(px - 2);
        _lbl->setFont(f);
    }
    const int wide = qBound(width(), longestWord(), room);
    if (wide != width())
        setFixedWidth(wide);
    _lbl->setContentsMargins(kTextPadding, 0, kTextPadding, 0);
    _lbl->setFixedWidth(width());
    const int needed = _lbl->heightForWidth(width()) + 8;
    if (needed > height())
        setFixedHeight(needed);
}

Result<void> Toast::positionToast(std::optional<double> x, std::optional<double> y) {
    const bool hasX = counts(x), hasY = counts(y);
    if (hasX && hasY) {
        move(int(std::lround(*x)), int(std::lround(*y)));
        return {};
    }
    if (hasX)
        return makeError(u"Toast : 'Y' attribute also needs to be specified"_s);
    const QWidget *view = _context;
    // In a view of 800 by 600, a toast of 290 by 90 goes to x = 400 - 145 = 255 and y = 450 - 45 =
    // 405. A y given without x also ends here and is ignored.
    move(int(std::lround(view->width() / 2.0 - width() / 2.0)),
         int(std::lround(view->height() * 3.0 / 4.0 - height() / 2.0)));
    return {};
}

void Toast::addToScreen() {
    QWidget *view = _context;
    // The topmost element of the screen: its last visible child widget.
    QWidget *top = nullptr;
    // Children are kept in stacking order, so the search runs backwards. It comes before
    // setParent(), or the new toast would find itself.
    const QObjectList &children = view->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto *w = qobject_cast<QWidget *>(*it);
        if (w && !w->isWindow() && !w->isHidden()) {
            top = w;
            break;
        }
    }
    setParent(view);
    // The base class's show() makes the widget visible, still transparent; Toast::show() then
    // raises the opacity.
    QFrame::show();
    if (auto *fading = qobject_cast<Toast *>(top); fading && fading != this)
        stackUnder(fading); // the old toast finishes its fade above the new one
    else
        raise();
}

void Toast::show() {
    s_isShown = true;
    m_holdsShown = true;
    if (_timeout <= TIME_MIN_FOR_TRANSITION)
        setOpacity(1.0);
    else
        fadeTo(1.0, TRANSITION_FADE_IN, {});
}

void Toast::hide() {
    s_isShown = false;
    m_holdsShown = false;
    m_hiding = true;
    if (_timeout <= TIME_MIN_FOR_TRANSITION) {
        setOpacity(0.0);
        // Nothing remains to be seen: take it off on the next turn.
        _ref->deleteLater();
    } else {
        QPointer<Toast> self(this);
        fadeTo(0.0, TRANSITION_FADE_OUT, [self] {
            if (self)
                self->_ref->deleteLater();
        });
    }
    emit hideStarted();
}

// Starts from the current opacity, so a fade-out that cuts a fade-in short does not jump. Stopping
// the earlier fade midway does not emit finished(), so its done callback is not run.
void Toast::fadeTo(double opacity, int nominalMs, std::function<void()> done) {
    if (m_fade)
        m_fade->stop();
    auto *a = new QPropertyAnimation(this, "opacity", this);
    // A small clock scale can round the duration to 0: 200 ms at 0.001 becomes 0 and is raised to
    // 1.
    a->setDuration(qMax(1, scaled(nominalMs)));
    a->setStartValue(m_opacity);
    a->setEndValue(opacity);
    m_fade = a;
    connect(a, &QPropertyAnimation::finished, this, [done] {
        if (done)
            done();
    });
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void Toast::setOpacity(double opacity) {
    m_opacity = qBound(0.0, opacity, 1.0);
    // A fully opaque toast draws without an effect, so that grabs of the screen show it as it is.
    if (m_opacity >= 1.0) {
        if (m_effect) {
            setGraphicsEffect(nullptr); // deletes it
            m_effect = nullptr;
        }
        return;
    }
    // The effect was dropped at full opacity, so the first step of a fade-out makes a new one.
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_effect);
    }
    m_effect->setOpacity(m_opacity);
}

} // namespace mirelo
