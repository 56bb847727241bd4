// StudyBoardView ("VIEW_StudyBoard"): the first screen of an opened exam. Shows the exam's series
// four at a time, the first image of each as a thumbnail drawn through the board's own image
// cache; a tap opens the series viewer, the report button the report viewer; next and back, or
// horizontal swipes, page through the boards (a later board is a new screen pushed on this one,
// so going back is a pop). Stays alive while covered.
#pragma once

#include "shell/View.h"
#include "utils/ImageCache.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"

#include <array>

class QLabel;
class QToolButton;

namespace mirelo {

class BusyCursor;
class SlideTransition;
class ThumbnailButton;

class StudyBoardView : public View {
    Q_OBJECT
public:
    static constexpr int SLOTS = 4;

    explicit StudyBoardView(QWidget *parent = nullptr);
    ~StudyBoardView() override;

    // The viewed-image memory shared by every board and series viewer for the whole run:
    // position k holds the image last chosen with the slider in series k (missing or 0: image 0).
    // Emptied at the first activation of each board.
    static inline QList<int> imageViewedIndexes;

    // Operations of the screen; slot numbers run from 1 to 4.
    void VIEW_StudyBoard_viewActivateHandler();
    void LoadFirstImageInSeries(const QList<int> &slotNumbers);
    void ProcChargerPremiereImageSerie(ThumbnailButton *thumbnail, const QList<ImageResuPtr> &images);
    void DisableSeries(const QList<int> &slotNumbers);
    void DisableNoBookmarksLabel(const QList<int> &slotNumbers);
    void handleContentRequestComplete1();
    void handleContentRequestComplete2();
    void handleContentRequestComplete3();
    void handleContentRequestComplete4();
    void nextBoard();
    void backBoard();
    // A horizontal swipe on boardGroup: -1 (finger from right to left) next board, +1 back.
    void boardGroup_gestureSwipeHandler(int direction);
    void BTN_NextBoard_clickHandler() { nextBoard(); }
    void BTN_BackBoard_clickHandler() { backBoard(); }
    void BTN_Report_clickHandler();
    void IMG_Serie_clickHandler(int slotNumber);

    ExamenPtr examen() const { return _examen; }
    QString titleView() const { return _titleView; }
    int indexPremiereSerieDansGrille() const { return _indexPremiereSerieDansGrille; }
    QString rootUrl() const { return _sRootUrl; }
    bool isActivated() const { return _isActivated; }
    CustomDataForViewPtr dataForNextView() const { return _dataForNextView; }
    CustomDataForViewPtr dataForSerie(int slotNumber) const;
    const QList<ImageRequestPtr> &pendingRequests() const { return requests; }
    ImageCache *imageCache() const { return ldr_board; }

protected:
    void onCreationComplete() override;
    void retranslate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The first series that can be opened, else the first control.
    QWidget *focusTarget() const override;

private:
    struct Slot {
        ThumbnailButton *thumbnail = nullptr;
        BusyCursor *cursor = nullptr;
        QWidget *notBookmarked = nullptr;
        QLabel *notBookmarkedLabel = nullptr;
        ImageRequestPtr request;
        bool noMoreSeries = false; // shows the "No more series" picture
    };
    void endOfWait(int slotNumber);
    void updateLoadFailed();
    int seriesCount() const;
    QList<ImageResuPtr> imagesOf(int seriesIndex) const;

    ExamenPtr _examen;
    QString _titleView;
    int _indexPremiereSerieDansGrille = 0;
    QString _sRootUrl;
    bool _isActivated = false;
    CustomDataForViewPtr _dataForNextView;
    std::array<CustomDataForViewPtr, SLOTS> _dataForSerie;
    QList<ImageRequestPtr> requests;
    ImageCache *ldr_board = nullptr;

    std::array<Slot, SLOTS> m_slots;
    QLabel *m_title = nullptr;
    QToolButton *BTN_BackBoard = nullptr;
    QToolButton *BTN_NextBoard = nullptr;
    QToolButton *BTN_Report = nullptr;
    QWidget *boardGroup = nullptr;
    SlideTransition *m_transNext = nullptr;
    SlideTransition *m_transBack = nullptr;
};

} // namespace mirelo
