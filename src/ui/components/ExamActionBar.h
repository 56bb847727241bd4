// ExamActionBar: the pieces of the dark action bar that the exam screens (board, series viewer,
// report) share, so the three look and behave alike.
#pragma once

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace mirelo {

class ExamActionBar {
public:
    // A flat button showing an Icons entry at the layout's icon size, reached by Tab; a click leaves
    // the focus where it is.
    static QToolButton *iconButton(const QString &name, const QString &icon, QWidget *parent);
    // The centred bold title label ("LAB_Title").
    static QLabel *titleLabel(QWidget *parent);
};

} // namespace mirelo
