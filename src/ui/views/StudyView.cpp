#include "views/StudyView.h"

namespace mirelo {

using namespace Qt::StringLiterals;

StudyView::StudyView(QWidget *parent)
    : View(parent) {
    setObjectName(u"VIEW_Study"_s);
    setDestructionPolicy(DestructionPolicy::Never);
}

} // namespace mirelo
