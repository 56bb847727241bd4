// BoardLoadState: the load state of each thumbnail of a study board, told to the user: a small
// badge in the thumbnail's corner while its first picture is on its way ("Loading") or when it
// failed ("Not loaded"), and the same in the thumbnail's accessible name and description with the
// series number and description. Watches the board's thumbnails by name. UI thread only.
#pragma once

#include <QObject>

#include <array>

class QLabel;

namespace mirelo {

class StudyBoardView;
class ThumbnailButton;

class BoardLoadState : public QObject {
    Q_OBJECT
public:
    enum class State { None, Loading, Ready, Failed };

    explicit BoardLoadState(StudyBoardView *board);
    ~BoardLoadState() override;

    static BoardLoadState *of(const StudyBoardView *board);

    // Slot numbers 1 to 4.
    State state(int slotNumber) const;
    QLabel *badge(int slotNumber) const;

private:
    void refresh();
    void refreshSlot(int index);

    StudyBoardView *m_board = nullptr;
    std::array<ThumbnailButton *, 4> m_thumbnails{};
    std::array<QLabel *, 4> m_badges{};
};

} // namespace mirelo
