// WidgetStyle: small helpers the sign-in and settings screens share for their texts and pictures.
#pragma once

#include <QSize>
#include <QString>

class QLabel;
class QWidget;

namespace mirelo {

class WidgetStyle {
public:
    // Text size in layout pixels (drawn at 160 dpi), optionally bold.
    static void setPixelFont(QWidget *widget, int px, bool bold = false);
    // A fixed-size label showing a scalable picture, sharp on dense screens.
    static QLabel *picture(const QString &name, const QString &path, QSize size, QWidget *parent);
};

} // namespace mirelo
