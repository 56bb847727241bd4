// ReportView ("VIEW_Report"): the report of an exam, as plain text or, when it carries simple
// HTML tags, as styled text; text size 12 to 32 points by two press-and-hold buttons or a slider.
// Black background, tab bar hidden, discarded when left.
#pragma once

#include "shell/View.h"
#include "valueObjects/Examen.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QToolButton;

namespace mirelo {

class ManualClock;
class OfflineTextBrowser;
class RepeatingTimer;

class ReportView : public View {
    Q_OBJECT
public:
    static constexpr int FONT_SIZE_MIN = 12;
    static constexpr int FONT_SIZE_MAX = 32;
    // Hold delay and repeat period of the text-zoom buttons, in ms.
    static constexpr int PRESS_DELAY_MS = 600;
    static constexpr int ZOOM_REPEAT_MS = 100;

    explicit ReportView(QWidget *parent = nullptr);
    ~ReportView() override;

    // Whether a report text is shown as HTML: upper-cased, it holds "<" directly followed by the
    // letters of one of A, B, BR, EM, I, P, STRONG, U (the beginning of a tag name).
    static bool fnIsHtmlReport(const QString &text);
    // The starting text size for a screen: 24 on the 1536 x 2048 at 264 dpi tablet, 18 on the
    // 768 x 1024 at 132 dpi one (either orientation), 12 elsewhere.
    static int fnInitialTextSize(int width, int height, int dpi);

    // Sets the size of both text areas when it lies within the bounds; false (and nothing
    // changed) otherwise.
    bool changeTextSize(int size);
    // changeTextSize, and the slider follows an accepted size.
    void changeZoomAndSlider(int size);
    int textSize() const { return m_textSize; }

    // Pointer down on a text-zoom button: one step at once, then repeats while it is held.
    void BTN_ZoomTextPlus_clickHandler();
    void BTN_ZoomTextMoins_clickHandler();
    // Pointer up on either button or leaving either: the repetition stops.
    void BTN_ZoomText_mouseUpHandler();
    // Tick of the hold timer: the repeat timer starts again from zero.
    void zoomPressHandler();
    // Tick of the repeat timer: one step in the held button's direction.
    void zoomHandler();
    void SLIDE_Zoom_changeHandler(int value);
    void BTN_Back_clickHandler();

    QString titleView() const { return _titleView; }
    ExamenPtr examen() const { return _examen; }
    QAbstractButton *buttonPressed() const { return _buttonPressed; }
    RepeatingTimer *pressTimer() const { return _pressTimer; }
    RepeatingTimer *zoomTimer() const { return _zoomTimer; }
    // Runs both timers on a manual clock (tests); nullptr for real time.
    void setClock(ManualClock *clock);

protected:
    void onCreationComplete() override;
    void onViewActivate() override;
    void retranslate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step(int direction);
    void pressButton(QAbstractButton *button, int direction);

    ExamenPtr _examen;
    QString _titleView;
    bool _tabBarVisibleOfPusher = false;
    QAbstractButton *_buttonPressed = nullptr;
    RepeatingTimer *_pressTimer = nullptr;
    RepeatingTimer *_zoomTimer = nullptr;
    int m_textSize = FONT_SIZE_MIN;

    QLabel *m_title = nullptr;
    QToolButton *BTN_Back = nullptr;
    QPlainTextEdit *TXTA_Report = nullptr;
    OfflineTextBrowser *TXTA_Report_Html = nullptr;
    QToolButton *BTN_ZoomTextPlus = nullptr;
    QToolButton *BTN_ZoomTextMoins = nullptr;
    QSlider *SLIDE_Zoom = nullptr;
};

} // namespace mirelo
