#include "views/RadiologistView.h"

namespace mirelo {

using namespace Qt::StringLiterals;

RadiologistView::RadiologistView(QWidget *parent)
    : View(parent) {
    setObjectName(u"VIEW_Radiologist"_s);
    setDestructionPolicy(DestructionPolicy::Never);
}

} // namespace mirelo
