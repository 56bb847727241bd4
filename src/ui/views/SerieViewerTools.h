// SerieViewerTools: what the series viewer offers beside its own controls, in a tool strip over
// the bottom of the image area: cine (play/pause and rate, Space toggles), the image overlay toggle, invert
// and the reset of brightness and contrast. Brightness and contrast follow a right-button drag or a
// three-finger drag on the image, and hold for every image of the series. On phones a single tap
// on the image hides or shows the rest of the screen. It also tells the viewer's cache which
// image is on screen and which way the user goes, so the neighbours are fetched first.
//
// It takes the viewer's controls from its typed accessors and the image area's intents that are
// its own (adjust, single tap, any touch); the others (pinch, pan, swipe, double tap, drag)
// go to the viewer alone. Any touch of the image or the slider stops the cine. UI thread only.
#pragma once

#include "utils/ImageAdjustment.h"

#include <QObject>
#include <QPointF>
#include <QStringList>

class QLabel;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;

namespace mirelo {

class CineController;
class ImageArea;
class ImageOverlay;
class SerieContainerView;
class ZoomableImage;

class SerieViewerTools : public QObject {
    Q_OBJECT
public:
    explicit SerieViewerTools(SerieContainerView *viewer);
    ~SerieViewerTools() override;

    // The tools of a viewer; nullptr for a viewer without.
    static SerieViewerTools *of(const SerieContainerView *viewer);

    CineController *cine() const { return m_cine; }
    ImageOverlay *overlay() const { return m_overlay; }
    QWidget *toolBar() const { return m_bar; }

    ImageAdjustment adjustment() const { return m_adjustment; }
    void setAdjustment(const ImageAdjustment &adjustment);
    void resetAdjustment();
    void setInverted(bool inverted);
    // One step of a brightness and contrast drag, in image-area pixels (up brightens, right
    // raises the contrast).
    void adjustByDrag(const QPointF &delta);

    void setOverlayVisible(bool visible);
    bool isOverlayVisible() const;

    // Whether a single tap hides the screen's other controls: phones, not the large screens.
    static bool tapHidesChrome();
    void setChromeHidden(bool hidden);
    bool isChromeHidden() const { return m_chromeHidden; }

private:
    void buildToolBar();
    void placeToolBar();
    void retranslate();
    void onActivate();
    void onSliderValue(int value);
    void onCineIndex(int index);
    void updateOverlay();
    void userTouched();
    void onSingleTap();

    SerieContainerView *m_viewer = nullptr;
    QSlider *m_slider = nullptr;
    ImageArea *m_area = nullptr;
    ZoomableImage *m_image = nullptr;
    CineController *m_cine = nullptr;
    ImageOverlay *m_overlay = nullptr;
    QWidget *m_bar = nullptr;
    QToolButton *BTN_Cine = nullptr;
    QSpinBox *SPIN_CineRate = nullptr;
    QToolButton *BTN_Overlay = nullptr;
    QToolButton *BTN_Invert = nullptr;
    QToolButton *BTN_ResetAdjustment = nullptr;
    QLabel *m_adjustLabel = nullptr;

    ImageAdjustment m_adjustment;
    QStringList m_urls;
    int m_lastIndex = 0;
    bool m_cineStepping = false;
    bool m_chromeHidden = false;
};

} // namespace mirelo
