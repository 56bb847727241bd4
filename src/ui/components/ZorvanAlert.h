// ZorvanAlert: the modal pop-up with a message and one button, 300 x 330 pixels, skinned by
// AlertSkin. It opens over a parent widget (a screen or the application's top-level container),
// centred on it, inside that parent's window; while it is open modally, no other widget of the
// application takes input. Screens never build one: they call ZorvanAlertMgr::open.
//
// Content: VGRP_Main holds LABEL_alertContent (shows errorText and follows its changes) and
// BTN_Ok, which closes the alert. Closing keeps the alert for the next open.
//
// A question (ask) adds BTN_Cancel beside BTN_Ok, which then carries the text of what is
// asked; Cancel is the default: it has the focus, and Escape, Enter and Return answer with it.
// The answer closes the alert; anything that closes it or opens another message is Cancel.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace mirelo {

class AlertSkin;

class ZorvanAlert : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 330; // the least height: a long message makes it taller
    // The chrome's margins (AlertSkin), the content group's side margins, and what the body holds
    // besides the label and the button (margins, spacing, borders).
    static constexpr int kChromeMargin = 14;
    static constexpr int kGroupMargin = 4;
    static constexpr int kBodyExtras = 2 * kChromeMargin + 8 + 4 + 12 + 4;

    explicit ZorvanAlert(QWidget *parent = nullptr);
    ~ZorvanAlert() override;

    // _errorText, the message.
    QString errorText() const { return _errorText; }
    void setErrorText(const QString &text);

    // Shows the alert over parent (nullptr: the active window), centred on it. Opening while it
    // is open moves it to the new parent and keeps it open. Returns at once.
    void open(QWidget *parent, bool modal);
    // Opens the alert modally over parent with message as a question: confirmText on the button
    // that accepts, Cancel on the default one. answered runs once, after the alert closed, with
    // true only when the person pressed the accepting button.
    void ask(const QString &message, const QString &confirmText, QWidget *parent,
             std::function<void(bool)> answered);
    bool isAsking() const { return bool(m_answered); }
    void close();
    bool isOpen() const { return m_open; }
    bool isModal() const { return m_modal; }
    QWidget *openedOver() const { return m_parent; }

    AlertSkin *skin() const { return m_skin; }
    QLabel *contentLabel() const { return m_label; }
    QPushButton *closeButton() const { return m_button; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void errorTextChanged(const QString &text);
    void opened();
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void centre();
    void fitText();
    QWidget *ensureOverlay();
    void retranslate();
    bool isInsideAlert(QObject *object) const;
    // After closing: back to the control that had the focus before the alert opened.
    void restoreFocus();
    // Ends a question with its answer; the handler runs after the alert's state is settled.
    void finishQuestion(bool accepted);

    QString _errorText;
    AlertSkin *m_skin = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_button = nullptr;
    QPushButton *m_cancel = nullptr;
    std::function<void(bool)> m_answered;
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
