#include "views/DoctorView.h"

namespace mirelo {

using namespace Qt::StringLiterals;

DoctorView::DoctorView(QWidget *parent)
    : View(parent) {
    setObjectName(u"VIEW_Doctor"_s);
    setDestructionPolicy(DestructionPolicy::Never);
}

} // namespace mirelo
