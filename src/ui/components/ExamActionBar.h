// ExamActionBar: the pieces of the dark action bar that the exam screens (board, series viewer,
// report) share, so the three look and behave alike.
#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace mirelo {

class ExamActionBar {
public:
    // A flat button showing an Icons entry at the layout's icon size, reached by Tab; a click leaves
    // the focus where it is.
    static QToolButton *iconButton(const QString &name, const QString &icon, QWidget *parent);
    // The centred bold title label ("LAB_Title").
    static QLabel *titleLabel(QWidget *parent);
    // The dark bar ("GRP_ActionBar") added to the top of a screen's layout; the screen puts its
    // buttons and title on the row returned.
    static QHBoxLayout *addTo(QVBoxLayout *screenLayout, QWidget *screen);
    // The style sheet rules of the bar and its buttons, for the screen's own style sheet.
    static QString styleSheet();
};

} // namespace mirelo
