// ZorvanAlert: the modal pop-up with a message and one button, 300 x 330 pixels, skinned by
// AlertSkin. It opens over a parent widget (a screen or the application's top-level container),
// centred on it, inside that parent's window; while it is open modally, no other widget of the
// application takes input. Screens never build one: they call ZorvanAlertMgr::open.
//
// Content: VGRP_Main holds LABEL_alertContent (shows errorText and follows its changes) and
// BTN_Ok, which closes the alert. Closing keeps the alert for the next open.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace mirelo {

class AlertSkin;

class ZorvanAlert : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 330;

    explicit ZorvanAlert(QWidget *parent = nullptr);
    ~ZorvanAlert() override;

    // _errorText, the message.
    QString errorText() const { return _errorText; }
    void setErrorText(const QString &text);

    // Shows the alert over parent (nullptr: the active window), centred on it. Opening while it
    // is open moves it to the new parent and keeps it open. Returns at once.
    void open(QWidget *parent, bool modal);
    void close();
    bool isOpen() const { return m_open; }
    bool isModal() const { return m_modal; }
    QWidget *openedOver() const { return m_parent; }

    AlertSkin *skin() const { return m_skin; }
    QLabel *contentLabel() const { return m_label; }
    QPushButton *closeButton() const { return m_button; }

signals:
    void errorTextChanged(const QString &text);
    void opened();
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void centre();
    QWidget *ensureOverlay();
    void retranslate();
    bool isInsideAlert(QObject *object) const;
    // After closing: back to the control that had the focus before the alert opened.
    void restoreFocus();

    QString _errorText;
    AlertSkin *m_skin = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_button = nullptr;
    // Full-window layer that holds the alert and dims what lies beneath; it lives in the window
    // the alert is shown over, and is made again when that window went away.
    QPointer<QWidget> m_overlay;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focusBefore;
    bool m_open = false;
    bool m_modal = false;
};

} // namespace mirelo
