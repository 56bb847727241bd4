// DoctorView ("VIEW_Doctor"): the Doctor sign-in screen, first screen of its tab. It stays alive while
// covered.
#pragma once

#include "shell/View.h"

namespace mirelo {

class DoctorView : public View {
    Q_OBJECT
public:
    explicit DoctorView(QWidget *parent = nullptr);
};

} // namespace mirelo
