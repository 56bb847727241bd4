// StudyView ("VIEW_Study"): the Study sign-in screen, first screen of its tab. It stays alive while covered.
#pragma once

#include "shell/View.h"

namespace mirelo {

class StudyView : public View {
    Q_OBJECT
public:
    explicit StudyView(QWidget *parent = nullptr);
};

} // namespace mirelo
