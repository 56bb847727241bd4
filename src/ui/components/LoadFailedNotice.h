// LoadFailedNotice: the card an exam screen shows when none of its pictures could be loaded (a
// board or a viewer restored after the server's data changed): why, the first failure's reason
// in the current language, and a button back to the exam list (or the sign-in screen) beneath
// the exam's screens.
//
//   LoadFailedNotice::showOver(board, picture->errorString());
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace mirelo {

class SlideTransition;
class View;

class LoadFailedNotice : public QFrame {
    Q_OBJECT
public:
    static LoadFailedNotice *showOver(View *view, const QString &reason);
    static void hideOver(View *view);
    static LoadFailedNotice *of(const View *view);

    // The first failure's reason in the current language, without addresses or paths.
    QString reason() const;
    QPushButton *backButton() const { return m_back; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LoadFailedNotice(View *view);
    void retranslate();
    void place();
    void goBack();
    // How many exam screens (boards, viewers, report) lie on top of the tab's stack.
    int examScreensOnTop() const;

    View *m_view = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_back = nullptr;
    QString m_reason; // as the failure gave it
    SlideTransition *m_transition = nullptr;
};

} // namespace mirelo
