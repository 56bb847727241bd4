// SerieViewerTools: what the series viewer offers beside its own controls, in a tool strip over
// the bottom of the image area: cine (play/pause and rate, Space toggles), the window presets of a
// DICOM picture, the measurements (lengths, ellipse and rectangle regions with their statistics,
// angles, Cobb angles; kept with their image for the exam, across restarts), the turn of the
// picture (rotate, flip) with the patient-direction labels at its edges, a screenshot, the image
// overlay toggle, invert and the reset of
// brightness and contrast (or of the window). Brightness and contrast, or the window centre and
// width of a DICOM picture, follow a right-button drag or a three-finger drag on the image, and
// hold for every image of the series. The overlay shows the value under the finger or the mouse
// and the DICOM object's own patient, date, series and slice location. On phones a single tap on
// the image hides or shows the rest of the screen (in measure mode it places a point instead); a
// vertical drag outside zoom and measure modes goes through the images. It
// also tells the viewer's cache which image is on screen and which way the user goes, so the
// neighbours are fetched first.
//
// It takes the viewer's controls from its typed accessors and the image area's intents that are
// its own (adjust, taps, pointer position, any touch); the others (pinch, pan, swipe, double tap,
// drag) go to the viewer alone. Any touch of the image or the slider stops the cine. UI thread
// only.
#pragma once

#include "dicom/WindowLevel.h"
#include "measure/Measurement.h"
#include "utils/ImageAdjustment.h"
#include "utils/Result.h"
#include "utils/ViewOrientation.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QStringList>

#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;

namespace mirelo {

class CineController;
class DicomSlice;
class ImageArea;
class ImageOverlay;
class MeasurementLayer;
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
    // raises the contrast); on a DICOM picture it moves the window's centre and width.
    void adjustByDrag(const QPointF &delta);

    // The DICOM object on screen; null for a JPEG or PNG picture (or none).
    std::shared_ptr<const DicomSlice> slice() const;
    // The window chosen for the series (by a drag or a preset); none: each picture's own.
    std::optional<WindowLevel> chosenWindow() const { return m_window; }
    void setWindow(const std::optional<WindowLevel> &window);
    // The windows the presets offer for the picture on screen (its own, then the CT ones), and
    // the name each is listed under.
    QList<WindowLevel> windowPresets() const;
    static QString presetName(const WindowLevel &window, int index);
    QMenu *presetMenu() const { return m_presetMenu; }

    // Measure mode: taps place the points of the chosen tool (a length's two ends, an angle's
    // end, vertex and end, a Cobb angle's two lines), a region is dragged or placed by two taps
    // at its corners. Whole measurements stay with their image, for the exam and across restarts;
    // leaving the mode drops only the one being placed. A long press on a measurement removes
    // it; the clear button removes all of the exam's.
    void setMeasuring(bool on);
    bool isMeasuring() const;
    void setTool(Measurement::Kind tool);
    Measurement::Kind tool() const { return m_tool; }
    // The whole measurements of the image on screen, and the one being placed.
    QList<Measurement> measurements() const { return m_measurements; }
    std::optional<Measurement> pending() const { return m_pending; }
    // What is written by a measurement on the picture on screen.
    QString measurementText(const Measurement &measurement) const;
    void clearMeasurements();
    MeasurementLayer *measurementLayer() const { return m_layer; }

    // The turn of the picture, for every image of the series; the edge labels follow.
    void setOrientation(const ViewOrientation &orientation);
    ViewOrientation orientation() const { return m_orientation; }
    QMenu *orientationMenu() const { return m_orientationMenu; }

    // The image area as seen, with its measurements, edge labels and the overlay, without the
    // tool strip and, unless withPatientName, without the patient's name.
    QImage screenshot(bool withPatientName);
    // Writes it as a PNG into the pictures folder (MIRELO_SCREENSHOT_FOLDER when set); the path.
    Result<QString> saveScreenshot(bool withPatientName);
    QMenu *screenshotMenu() const { return m_screenshotMenu; }
    // Places a point of the tool at a point of the image area, as a tap there does (the
    // keyboard's measure cursor).
    void placeMeasurePoint(const QPointF &inArea) { onTap(inArea); }
    // The points of the measurement being placed, else of the last one of the image on screen,
    // in the picture's pixels, and what it writes.
    QList<QPointF> measurement() const;
    QString measurementText() const;
    // The value under a point of the image area, as the overlay writes it; empty off the
    // picture or for a JPEG or PNG picture.
    QString valueTextAt(const QPointF &inArea) const;

    // Shown or hidden, for this viewer and every viewer of the exam activated after it.
    void setOverlayVisible(bool visible);
    // A new exam starts without the overlay (the board forgets the choice, as it forgets the
    // images viewed).
    static void forgetOverlayChoice();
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
    void onTap(const QPointF &position);
    void onPointer(const QPointF &position);
    void onPictureChanged();
    void rebuildPresetMenu();
    void updateWindowControls();
    void updateMeasurement();
    void updateMarkers();
    void loadMeasurements();
    void storeMeasurements();
    void addPoint(const QPointF &inPicture);
    void onPress(const QPointF &position);
    void onMove(const QPointF &position);
    void onRelease(const QPointF &position);
    void onLongPress(const QPointF &position);
    void updatePanByDrag();
    QString imageKey() const;

    SerieContainerView *m_viewer = nullptr;
    QSlider *m_slider = nullptr;
    ImageArea *m_area = nullptr;
    ZoomableImage *m_image = nullptr;
    CineController *m_cine = nullptr;
    ImageOverlay *m_overlay = nullptr;
    QWidget *m_bar = nullptr;
    QBoxLayout *m_barLayout = nullptr;
    QHBoxLayout *m_cineRow = nullptr;
    QHBoxLayout *m_pictureRow = nullptr;
    QToolButton *BTN_Cine = nullptr;
    QSpinBox *SPIN_CineRate = nullptr;
    QToolButton *BTN_Overlay = nullptr;
    QToolButton *BTN_Invert = nullptr;
    QToolButton *BTN_ResetAdjustment = nullptr;
    QToolButton *BTN_WindowPresets = nullptr;
    QToolButton *BTN_Measure = nullptr;
    QToolButton *BTN_Orientation = nullptr;
    QHBoxLayout *m_measureRow = nullptr;
    QWidget *m_measureStrip = nullptr;
    QList<QToolButton *> m_toolButtons; // one per kind, in the order of Measurement::Kind
    QToolButton *BTN_ClearMeasurements = nullptr;
    QToolButton *BTN_Screenshot = nullptr;
    QMenu *m_presetMenu = nullptr;
    QMenu *m_orientationMenu = nullptr;
    QMenu *m_screenshotMenu = nullptr;
    MeasurementLayer *m_layer = nullptr;
    QLabel *m_adjustLabel = nullptr;

    ImageAdjustment m_adjustment;
    std::optional<WindowLevel> m_window;
    Measurement::Kind m_tool = Measurement::Kind::Length;
    QList<Measurement> m_measurements;        // of the image on screen
    int m_measuredImage = -1;                 // the image they belong to
    QHash<int, QList<Measurement>> m_unsaved; // by image, for an exam without a number
    std::optional<Measurement> m_pending;
    std::optional<QPointF> m_dragStart; // where a region's drag began, in the picture
    QPointF m_pressPosition;            // in the area
    bool m_drawing = false;
    ViewOrientation m_orientation;
    std::optional<QPointF> m_pointer; // where the finger or the mouse last was, in the area
    QList<WindowLevel> m_menuPresets; // what the preset menu lists
    QStringList m_urls;
    int m_lastIndex = 0;
    bool m_cineStepping = false;
    bool m_chromeHidden = false;
    bool m_rateChosen = false; // the user set the cine's rate: the object's own no longer applies
};

} // namespace mirelo
