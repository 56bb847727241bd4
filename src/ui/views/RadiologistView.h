// RadiologistView ("VIEW_Radiologist"): the doctor's sign-in screen for a radiologist, first
// screen of the Radiologist tab: the call says bRadiologue true and the list searches in
// "MODE_RADIOLOGUE". Its fallback flag is its own.
#pragma once

#include "views/DoctorView.h"

namespace mirelo {

class RadiologistView : public DoctorView {
    Q_OBJECT
public:
    explicit RadiologistView(QWidget *parent = nullptr);
};

} // namespace mirelo
