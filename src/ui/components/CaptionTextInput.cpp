/*
 * Keeps a caption inside the line edit's own text and hides it from callers of text(). A flag says
 * whether the displayed string is the caption or user text. It must change before the base text
 * does, because textChanged runs emitIfChanged() at once and that reads text() through the flag.
 * Focus, printable keys and committed input method text remove the caption, and focus out brings
 * it back over an empty field.
 */
#include "components/CaptionTextInput.h"

#include "skins/Palette.h"
#include "utils/WidgetStyle.h"

#include <QEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace mirelo {

using namespace Qt::StringLiterals;

CaptionTextInput::CaptionTextInput(QWidget *parent)
    : QLineEdit(parent) {
    setStyleWatermark();
    connect(this, &QLineEdit::textChanged, this, &CaptionTextInput::emitIfChanged);
}

QString CaptionTextInput::text() const {
    return _showsCaption ? QString(u""_s) : QLineEdit::text();
}

void CaptionTextInput::setText(const QString &text) {
    if (!text.isEmpty())
        _showsCaption = false;
    QLineEdit::setText(text);
    // Needed besides the textChanged connection: with the caption "Name" showing, setting "Name"
    // leaves the displayed string as it was, so textChanged stays silent although text() goes from
    // "" to "Name".
    emitIfChanged();
}

void CaptionTextInput::setCaption(const QString &caption) {
    if (!text().isEmpty())
        return;
    _caption = caption;
    // A field with the focus is being typed into: its caption waits for the focus to leave,
    // or what the user types would go after it and read as "".
    if (hasFocus())
        return;
    _showsCaption = true;
    QLineEdit::setText(caption);
    emitIfChanged();
}

void CaptionTextInput::SwitchToWatermarkIfNeeded() {
    if (!text().isEmpty() || hasFocus())
        return;
    _showsCaption = true;
    QLineEdit::setText(_caption);
    setStyleWatermark();
    emitIfChanged();
}

void CaptionTextInput::setStyleWatermark() {
    applyLook(true);
}

void CaptionTextInput::setStyleNoWatermark() {
    applyLook(false);
}

void CaptionTextInput::applyLook(bool watermark) {
    m_watermarkLook = watermark;
    QFont f = font();
    f.setItalic(watermark);
    setFont(f);
    // The caption stays readable in a password field.
    setEchoMode(!watermark && _isPassword ? QLineEdit::Password : QLineEdit::Normal);
    QPalette p = palette();
    const QColor colour = Palette::color(watermark ? Palette::captionInk : Palette::fieldInk);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

bool CaptionTextInput::event(QEvent *event) {
    if (event->type() == QEvent::Polish && !m_created)
        creationComplete();
    return QLineEdit::event(event);
}

// The constructor chose the watermark look, which a caption set before the first polish keeps;
// otherwise the normal look, with its password mask, is applied here.
void CaptionTextInput::creationComplete() {
    m_created = true;
    if (!_showsCaption)
        setStyleNoWatermark();
}

void CaptionTextInput::focusInEvent(QFocusEvent *event) {
    if (_showsCaption)
        dropCaption();
    QLineEdit::focusInEvent(event);
}

void CaptionTextInput::keyPressEvent(QKeyEvent *event) {
    // Typing never goes after the caption, however the field was reached.
    if (_showsCaption && !event->text().isEmpty() && event->text().at(0).isPrint())
        dropCaption();
    QLineEdit::keyPressEvent(event);
}

void CaptionTextInput::inputMethodEvent(QInputMethodEvent *event) {
    if (_showsCaption && !event->commitString().isEmpty())
        dropCaption();
    QLineEdit::inputMethodEvent(event);
}

// text() reads "" both before and after this, so listeners normally hear nothing when the caption
// goes.
void CaptionTextInput::dropCaption() {
    _showsCaption = false;
    QLineEdit::setText(QString());
    setStyleNoWatermark();
    emitIfChanged();
}

void CaptionTextInput::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    SwitchToWatermarkIfNeeded();
}

// Either orientation matches: 800 x 1280 fits a 1280 x 800 reference, but only at an equal dpi.
bool CaptionTextInput::screenMatches(int across, int down, int dpi, int width, int height, int refDpi) {
    return dpi == refDpi && ((across == width && down == height) || (across == height && down == width));
}

bool CaptionTextInput::adaptSize(int deviceAcross, int deviceDown, int deviceDpi, int width1, int height1,
                                 int dpi1, int width2, int height2, int dpi2) {
    if (!screenMatches(deviceAcross, deviceDown, deviceDpi, width1, height1, dpi1) &&
        !screenMatches(deviceAcross, deviceDown, deviceDpi, width2, height2, dpi2))
        return false;
    WidgetStyle::setPixelSize(this, 24);
    setFixedSize(556, 66);
    return true;
}

void CaptionTextInput::emitIfChanged() {
    const QString now = text();
    if (now == m_lastText)
        return;
    // Stored before the signal, so a slot that sets the text again is compared with the new value,
    // and the second call made by setText() emits nothing.
    m_lastText = now;
    emit textValueChanged(now);
}

} // namespace mirelo
