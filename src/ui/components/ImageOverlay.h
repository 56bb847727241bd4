// ImageOverlay: the facts of the image on screen written in the corners of the image area: exam
// number top left, series description top right, "Image k / n" bottom left, zoom bottom right,
// each with lines of detail (a DICOM object's patient, date, slice location, the value under the
// pointer) under the top corners' text and over the bottom corners'.
// Small, on dark plates so that they stay legible over any picture, drawn in the application's
// font so that they follow the system's text size, larger on the large tablets (the device
// class). Pointer input goes through it. UI thread only.
#pragma once

#include <QWidget>

namespace mirelo {

class ImageOverlay : public QWidget {
    Q_OBJECT
public:
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

    // Covers container and follows its size.
    explicit ImageOverlay(QWidget *container);
    ~ImageOverlay() override;

    void setExamNumber(const QString &number);
    void setSeriesDescription(const QString &description);
    // index is 0-based; shown as index + 1 of count. A count of 0 shows nothing in that corner.
    void setImagePosition(int index, int count);
    // The picture's scale on screen, 1 for fitted.
    void setZoom(qreal zoom);
    // A line over the zoom telling that brightness, contrast or inversion is on, or the window;
    // empty for none.
    void setAdjustmentText(const QString &text);
    // Lines of detail of a corner (separated by '\n'); empty for none.
    void setCornerDetail(Corner corner, const QString &text);

    // Room kept free at the bottom (a tool strip over the image), in pixels.
    void setBottomInset(int pixels);
    // A place at the top of the area that the top corners' plates keep clear of (a label of the
    // viewer there), in the overlay's coordinates: a plate under or over it horizontally goes
    // below it. An empty rectangle for none.
    void setTopObstacle(const QRect &place);

    // The text of a corner as drawn (lines separated by '\n').
    QString cornerText(Corner corner) const;
    // Where a corner's plate is drawn, in the overlay's coordinates; empty when it has no text.
    // The lines a corner's plate shows: its text wrapped at blanks into the plate's width.
    QStringList plateLines(Corner corner) const;
    // The font of the plates.
    QFont overlayFont() const;
    QRectF plateRect(Corner corner) const;

    // The plate colour under the texts and the text colour: white on black at 70 %, a contrast
    // of 7:1 or more whatever the picture beneath.
    static QColor plateColor();
    static QColor textColor();

public slots:
    void retranslate();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString baseText(Corner corner) const;
    qreal maxTextWidth() const;
    void refreshAccessibleText();

    QString m_examNumber;
    QString m_description;
    int m_index = 0;
    int m_count = 0;
    qreal m_zoom = 1.0;
    QString m_adjustment;
    QString m_detail[4];
    int m_bottomInset = 0;
    QRect m_topObstacle;
};

} // namespace mirelo
