// CaptionTextInput: a one-line input that shows a caption (watermark) in grey italics while it is
// empty and unfocused, and can mask the user's text as a password.
//
// The caption lives in the displayed text: text() reads "" while the caption shows, and the
// displayed text otherwise (displayedText() always gives what is on screen).
//   - setText(v): v other than "" clears showsCaption(); any v becomes the displayed text; the
//     look does not change.
//   - setCaption(c): only while text() reads "": shows c, remembers it, showsCaption() is true;
//     over user text it does nothing at all.
//   - setIsPassword(on): masking of the normal look, applied at the next setStyleNoWatermark().
//   - A field that has the focus never shows its caption: setCaption() and
//     SwitchToWatermarkIfNeeded() then only remember it, and focus out shows it.
//   - Focus in over the caption empties the field in the normal look; focus out calls
//     SwitchToWatermarkIfNeeded(). At the end of creation (first polish, before the first show)
//     a field that does not show its caption takes the normal look.
#pragma once

#include <QLineEdit>

namespace mirelo {

class CaptionTextInput : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textValueChanged)
public:
    explicit CaptionTextInput(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QString displayedText() const { return QLineEdit::text(); }

    void setCaption(const QString &caption);
    QString caption() const { return _caption; }
    void setIsPassword(bool isPassword) { _isPassword = isPassword; }
    bool isPassword() const { return _isPassword; }
    bool showsCaption() const { return _showsCaption; }
    bool isWatermarkLook() const { return m_watermarkLook; }

    void SwitchToWatermarkIfNeeded();
    void setStyleWatermark();
    void setStyleNoWatermark();

    // Large tablets: when the device (across, down, dpi) matches the first reference screen, or
    // else the second, in either orientation with the dpi equal, the field takes font size 24
    // and 556 x 66 pixels; otherwise nothing changes. Returns whether it matched.
    bool adaptSize(int deviceAcross, int deviceDown, int deviceDpi, int width1, int height1, int dpi1,
                   int width2, int height2, int dpi2);
    static bool screenMatches(int across, int down, int dpi, int width, int height, int refDpi);

signals:
    // The text property changed (as text() reads it).
    void textValueChanged(const QString &text);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void applyLook(bool watermark);
    // Empties the field of its caption, in the normal look.
    void dropCaption();
    void creationComplete();
    void emitIfChanged();

    bool _showsCaption = false;
    bool _isPassword = false;
    QString _caption;
    bool m_watermarkLook = false;
    bool m_created = false;
    QString m_lastText;
};

} // namespace mirelo
