#include "utils/WidgetStyle.h"

#include <QIcon>
#include <QLabel>

namespace mirelo {

void WidgetStyle::setPixelFont(QWidget *widget, int px, bool bold) {
    QFont f = widget->font();
    f.setPixelSize(px);
    f.setBold(bold);
    widget->setFont(f);
}

QLabel *WidgetStyle::picture(const QString &name, const QString &path, QSize size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFixedSize(size);
    l->setPixmap(QIcon(path).pixmap(size, 3.0));
    l->setScaledContents(true);
    return l;
}

} // namespace mirelo
