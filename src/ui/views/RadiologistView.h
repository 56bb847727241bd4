// RadiologistView ("VIEW_Radiologist"): the Radiologist sign-in screen, first screen of its tab. It stays
// alive while covered.
#pragma once

#include "shell/View.h"

namespace mirelo {

class RadiologistView : public View {
    Q_OBJECT
public:
    explicit RadiologistView(QWidget *parent = nullptr);
};

} // namespace mirelo
