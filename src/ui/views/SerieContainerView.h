// SerieContainerView ("VIEW_SerieContainer"): one image series of an exam, one image at a time,
// on black with the tab bar hidden. The slider chooses the image; pinch, two-finger pan, a
// one-finger drag when zoomed and a double tap zoom and move it (GraphicUtils); a horizontal
// swipe when not zoomed, or the buttons, go to the neighbouring series, by a pop when its viewer
// lies directly beneath and by a push otherwise. At each activation every image of the series is
// asked of the viewer's own cache and the download progress follows the completions.
//
// Input: the image area (ImageArea) turns touch, gestures, mouse and wheel into intents that
// reach the gesture and pointer handlers below with the gesture's values; the keyboard (arrows
// move through the images, Page Up / Page Down through the series) reaches the same methods.
#pragma once

#include "shell/View.h"
#include "utils/ImageCache.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"

#include <QPointF>

class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;

namespace mirelo {

class BusyCursor;
class ImageArea;
class SeriesStrip;
class SlideTransition;
class ZoomableImage;

class SerieContainerView : public View {
    Q_OBJECT
public:
    explicit SerieContainerView(QWidget *parent = nullptr);
    ~SerieContainerView() override;

    // What the viewer holds, at one moment: for tests and benchmarks, which drive the viewer by
    // its input and read the outcome here.
    struct State {
        QString titleView;
        int indexSerie = 0;
        int cptPops = 0;
        int indexPreviousViewSerie = -1;
        QString rootUrl;
        int nbImages = 0;
        // The address of each image of the series in slider order; a multi-frame object's frames
        // are images of their own, once the object has said how many it holds.
        QStringList imageUrls;
        int maxImagesForSlider = -1;
        QList<ImageRequestPtr> pendingRequests;
        int nbImagesRemaining = 0;
        int nbImagesFailed = 0;
        int progressIndication = 0;
        bool dragging = false;
        bool positionOK = false;
        // "k/n" beside the slider.
        QString sliderTip;
        CustomDataForViewPtr dataForNextSerie;
        CustomDataForViewPtr dataForPreviousSerie;
    };
    State state() const;

    void procEnableInterface();
    void procDisableInterface();
    // Whether a one-finger drag moves a zoomed picture (not while it draws a region).
    void setPanByDrag(bool on) { m_panByDrag = on; }

    ExamenPtr examen() const { return _examen; }
    SerieImagePtr serie() const { return _serie; }
    int indexSerie() const { return _indexSerie; }
    int nbImages() const { return _nbImages; }
    // The address of each image of the series in slider order (see State::imageUrls).
    const QStringList &imageUrls() const { return _imageUrls; }
    ImageCache *imageCache() const { return ldr; }
    ZoomableImage *image() const { return IMG_Serie; }
    ImageArea *imageArea() const { return imageGroup; }
    QSlider *slider() const { return SLIDE_Image; }
    // The buttons of the action bar in reading order (for the tab order of what is added).
    QList<QWidget *> actionButtons() const;
    // What a full-screen view hides: the action bar, the description, the slider and its tip.
    QList<QWidget *> chrome() const;
    // The index of the image shown (the slider's value).
    int currentImage() const;

signals:
    // Space: the tool strip plays or pauses the cine.
    void playPauseRequested();
    // The images changed in number: a multi-frame object's frames were added.
    void imagesChanged();

protected:
    void onCreationComplete() override;
    void retranslate() override;
    // The series' description, and the note of bookmarks-only mode when it holds the next
    // series back.
    void showDescription();
    void keyPressEvent(QKeyEvent *event) override;
    QWidget *focusTarget() const override;

private slots:
    // Asks the cache for every image of the series; returns how many requests are not complete.
    int cacheImages();
    void handleRequestComplete(ImageRequest *request);
    void handleRequestFailed(ImageRequest *request);
    void previousSerie();
    void nextSerie();
    // Another series of the exam, from the series strip: a pop when its viewer lies directly
    // beneath, else a push.
    void openSerie(int index);
    void retourVuePlanche();

    // Control handlers.
    void VIEW_SerieContainer_viewActivateHandler();
    void SLIDE_Image_changeHandler(int value);
    void IMG_Serie_readyHandler();
    // oldSize: the area's size before (invalid at the first layout).
    void imageGroup_resizeHandler(const QSize &oldSize = QSize());
    void BTN_PreviousSerie_clickHandler();
    void BTN_NextSerie_clickHandler() { nextSerie(); }
    void BTN_StudyBoard_clickHandler() { retourVuePlanche(); }
    void BTN_Report_clickHandler();

    // Gesture and pointer handlers of imageGroup; values are changes since the previous event,
    // positions in imageGroup's coordinates.
    void imageGroup_gestureZoomHandler(qreal scaleX, qreal scaleY);
    void imageGroup_gesturePanHandler(qreal offsetX, qreal offsetY);
    // -1: finger moving from right to left; +1: from left to right.
    void imageGroup_gestureSwipeHandler(int direction);
    void imageGroup_doubleTapHandler();
    void imageGroup_mouseDownHandler(const QPointF &position);
    void imageGroup_mouseMoveHandler(const QPointF &position);
    void imageGroup_mouseUpHandler(const QPointF &position);
    void imageGroup_mouseLeaveHandler(const QPointF &position);
    // Moves the slider by delta images, as the user would.
    void moveImage(int delta);

private:
    // "k/n" for slider value k (0-based) and the slider's maximum.
    QString procFormatSliderTip(double value) const;
    void showImage(int index);
    void updateSeriesStrip();
    void updateAccessiblePosition(int index);
    // Measure mode by keys: a cross in the image area that the arrows move and Enter places.
    bool measureKey(QKeyEvent *event);
    void placeMeasureCursor(const QPointF &at);
    void rebuildImageUrls();
    void noteFrames(ImageRequest *request);
    void expandFrames();
    void updateProgressLabel();
    void stopListening();
    QSizeF areaSize() const;
    int seriesCount() const;

    ExamenPtr _examen;
    SerieImagePtr _serie;
    QString _titleView;
    int _indexSerie = 0;
    int _cptPops = 0;
    int _indexPreviousViewSerie = -1;
    QString _sRootUrl;
    int _nbImages = 0;
    QStringList _imageUrls;
    QHash<QString, int> m_frameCounts; // a multi-frame object's address -> its frames
    bool m_expandScheduled = false;
    // The image last chosen in this series when it lies among frames not known yet (a
    // multi-frame object says its frame count once it came): shown when they are. -1 for none.
    int m_pendingStart = -1;
    int _maxImagesForSlider = -1;
    QList<ImageRequestPtr> _requests;
    int _nbImagesRemaining = 0;
    int _nbImagesFailed = 0;
    QString m_firstFailure; // why the first picture of the series failed
    int _iProgressIndication = 0;
    bool _startDrag = false;
    qreal _lastDragPositionX = 0;
    qreal _lastDragPositionY = 0;
    bool _positionOK = false;
    bool m_settingSlider = false;
    bool m_panByDrag = true;
    CustomDataForViewPtr _dataForNextSerie;
    CustomDataForViewPtr _dataForPreviousSerie;
    ImageCache *ldr = nullptr;

    QLabel *m_title = nullptr;
    QLabel *LAB_DescriptionSerie = nullptr;
    QLabel *LAB_ProgressImageDownload = nullptr;
    QLabel *m_sliderTip = nullptr;
    BusyCursor *CURSOR_sablier_images = nullptr;
    QWidget *m_actionBar = nullptr;
    ImageArea *imageGroup = nullptr;
    QHBoxLayout *m_imageRow = nullptr;
    SeriesStrip *m_seriesStrip = nullptr;
    ZoomableImage *IMG_Serie = nullptr;
    QSlider *SLIDE_Image = nullptr;
    QWidget *m_measureCursor = nullptr;
    QToolButton *BTN_PreviousSerie = nullptr;
    QToolButton *BTN_NextSerie = nullptr;
    QToolButton *BTN_StudyBoard = nullptr;
    QToolButton *BTN_Report = nullptr;
    SlideTransition *TRANS_Back = nullptr;
    SlideTransition *TRANS_Next = nullptr;
};

} // namespace mirelo
