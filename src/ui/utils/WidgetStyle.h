// WidgetStyle: small helpers the screens share for their texts, pictures and grey action bar.
//
// Text sizes are given in layout pixels for the standard system text size. The system's own
// text size is the application's font: when the user asks the system for larger (or smaller)
// texts, the platform gives the application a larger (or smaller) default font, and every size
// set here grows (or shrinks) by the same factor, also while the application runs.
#pragma once

#include <QSize>
#include <QString>

class QIcon;
class QLabel;
class QPixmap;
class QWidget;

namespace mirelo {

class WidgetStyle {
public:
    // Standard size of the application's default font, in points (12 pixels at 96 dpi).
    static constexpr double STANDARD_POINT_SIZE = 9.0;

    // Text size in layout pixels at the standard system text size, optionally bold. The widget
    // keeps its size in layout pixels and follows later changes of the system text size.
    static void setPixelFont(QWidget *widget, int px, bool bold = false);
    // The same, keeping the rest of the widget's font (weight, slant) as it is.
    static void setPixelSize(QWidget *widget, int px);
    // Where a shrinking text may spread: the widget's own width, or the whole row of its parent
    // (a button alone on its row, as wide as its text).
    enum class FitRoom { OwnWidth, ParentRow };
    // A one-line label or button given a size above: when the system's text size makes its text
    // wider than its room, the text shrinks to fit, but never below its standard size.
    static void shrinkToFit(QWidget *widget, FitRoom room = FitRoom::OwnWidth);
    static bool shrinksToFit(const QWidget *widget);
    // How much larger than standard the system's texts are now (1 at the standard size).
    static double textScale();
    // A size in layout pixels at the standard text size, at the system's text size now.
    static int scaledPixels(int px);
    // The large tablets are read at arm's length on a wide screen: their forms, lists and the
    // viewer's texts are drawn this much larger than the phone's. The device class, not a pixel
    // size, decides (DeviceInfo::isLargeScreen); the system's text size comes on top.
    static constexpr double LARGE_SCREEN_SCALE = 1.5;
    // LARGE_SCREEN_SCALE on the large tablets, 1 elsewhere.
    static double deviceScale();
    // A size in layout pixels of the phone's layout, for this device class.
    static int devicePixels(int px);
    // Makes every screen follow later changes of the system text size. Idempotent; done by the
    // first setPixelFont, and by the application at its start.
    static void followSystemTextSize();
    // The style rules of the grey action bar ("ActionBar") of the sign-in, settings and search
    // screens: its background, its push buttons and its white title ("LABEL_Title").
    static QString actionBarStyleSheet();
    // The bar ("ActionBar") at the top of the forms and light screens, styled by
    // actionBarStyleSheet(): at least 56 pixels high; the screen gives it its layout.
    static QWidget *actionBar(QWidget *parent);
    // The action bar of the sign-in and settings screens: the title, then the logo and the ribbon.
    struct BrandedBar {
        QWidget *bar = nullptr;
        QLabel *title;  // "LABEL_Title", 22 pixels, bold, shrinks to fit
        QLabel *logo;   // "IMG_logoOstrel"
        QLabel *ribbon; // "IMG_ruban"
    };
    static BrandedBar brandedBar(QWidget *parent);
    // A fixed-size label showing a scalable picture, sharp on dense screens.
    static QLabel *picture(const QString &name, const QString &path, QSize size, QWidget *parent);
    // An icon drawn by hand whose disabled look is the picture at a third of its opacity, as
    // the icons of the picture set are dimmed: the style's own grey of a white picture stays
    // white, and a disabled tool on a dark strip would look enabled.
    static QIcon iconWithDisabledLook(const QPixmap &normal);
    static constexpr double DISABLED_OPACITY = 0.35;
};

} // namespace mirelo
