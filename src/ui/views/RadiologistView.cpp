#include "views/RadiologistView.h"

#include "shell/ViewRegistry.h"

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
struct Registrar {
    Registrar() { ViewRegistry::registerView<RadiologistView>(u"VIEW_Radiologist"_s); }
} registrar;
} // namespace

RadiologistView::RadiologistView(QWidget *parent)
    : DoctorView(u"VIEW_Radiologist"_s, true, u"MODE_RADIOLOGUE"_s, u"SIGNIN_TITLE_RADIOLOGIST"_s, parent) {}

} // namespace mirelo
