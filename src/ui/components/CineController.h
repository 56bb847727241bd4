// CineController: plays a series as a film, one image after another at a chosen rate, looping.
// It only says which image is due (indexChanged); the viewer moves its slider to it as the user
// would. Each image is shown in turn: after a stall the film goes on from where it stood, one
// image at a time, rather than jumping over what it missed. Time comes from a monotonic clock in
// milliseconds, or from a ManualClock that tests move (its ticks then come as the clock passes
// them); the images fall due at start + n * 1000 / rate. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>

namespace mirelo {

class ManualClock;
class RepeatingTimer;

class CineController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinRate = 1;
    static constexpr int kMaxRate = 30;
    static constexpr int kDefaultRate = 10;

    explicit CineController(QObject *parent = nullptr);
    ~CineController() override;

    // Runs on the given clock from now on; nullptr restores the real one.
    void setClock(ManualClock *clock);

    // Images per second, 1..30 (values outside are brought inside).
    void setRate(int imagesPerSecond);
    int rate() const { return m_rate; }
    void setLooping(bool looping) { m_looping = looping; }
    bool isLooping() const { return m_looping; }

    // The series: count images, the one on screen at index. A series of fewer than two images
    // cannot play.
    void setCount(int count);
    int count() const { return m_count; }
    // The image on screen, told by the viewer (the user moved the slider); the film goes on from
    // there. The index it last announced changes nothing.
    void setIndex(int index);
    int index() const { return m_index; }

    bool isPlaying() const { return m_playing; }
    void play();
    void pause();
    void toggle();

signals:
    // The image that is due, to be shown.
    void indexChanged(int index);
    void playingChanged(bool playing);

private:
    // Steps to the image due now, if any: the controller's timer calls it.
    void tick();
    qint64 now() const;
    void restartTiming();
    void scheduleNext();

    QPointer<ManualClock> m_clock;
    RepeatingTimer *m_timer = nullptr;
    int m_rate = kDefaultRate;
    bool m_looping = true;
    int m_count = 0;
    int m_index = 0;
    bool m_playing = false;
    qint64 m_origin = 0;  // when image 0 of the current run was due
    qint64 m_stepped = 0; // images stepped since m_origin
};

} // namespace mirelo
