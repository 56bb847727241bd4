/*
 * Passes the radiologist's name, flag, search mode and title key to DoctorView.
 */
#include "views/RadiologistView.h"

namespace mirelo {

using namespace Qt::StringLiterals;

RadiologistView::RadiologistView(QWidget *parent)
    : DoctorView(u"VIEW_Radiologist"_s, true, u"MODE_RADIOLOGUE"_s, u"SIGNIN_TITLE_RADIOLOGIST"_s, parent) {}

} // namespace mirelo
