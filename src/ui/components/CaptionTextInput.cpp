/*
 * Keeps a caption and the user's text in the one text of a line edit, with `_showsCaption` telling
 * which of the two is there. Focus, keys and input methods take the caption away, and losing the
 * focus brings it back if nothing was entered. Both ways end in `emitIfChanged()`, which compares
 * what `text()` reads, so swapping the caption in or out is not announced as a change. The look
 * (italics, colour, masking) is a separate state that does not follow the flag by itself. The
 * accessible interface at the top reads the same flag to keep the caption out of the value.
 */
#include "components/CaptionTextInput.h"

#include "skins/Palette.h"
#include "utils/WidgetStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// The field as readers see it. The caption lives in the line edit's text, so Qt's own interface
// would read "Identifier" as what an empty field holds, and an empty password field (unmasked to
// show its caption) as a plain field holding "Password". Here the text is what the user typed
// (masked in a password field), empty while the caption shows; the caption is the field's name
// when the screen gave it none, as a placeholder is; and a password field stays one throughout.
class AccessibleCaptionInput : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleCaptionInput(CaptionTextInput *input)
        : QAccessibleWidget(input, QAccessible::EditableText) {}

    // The cast to the text interface matters: it is the second base, at its own address within the
    // object, and a void pointer to the whole object would point readers at the wrong one.
    void *interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                               : QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !input()->isReadOnly();
        s.readOnly = input()->isReadOnly();
        s.selectableText = true;
        // Both tests are needed: a password field showing its caption has the Normal echo mode,
        // and a field can be masked by its echo mode alone.
        s.passwordEdit = input()->isPassword() || input()->echoMode() != QLineEdit::Normal;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return content();
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? input()->caption() : name;
        }
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString &text) override {
        if (t != QAccessible::Value || input()->isReadOnly()) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        input()->setText(text);
        // Without the focus no focus-out will follow to bring the caption back, so it is asked for
        // here.
        if (text.isEmpty() && !input()->hasFocus())
            input()->SwitchToWatermarkIfNeeded();
    }

    // QAccessibleTextInterface, over what the user typed.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        *startOffset = *endOffset = 0;
        // Offsets in the line edit count caption characters while the caption shows, so no
        // selection is reported then; both results are already 0. A line edit has one selection at
        // most, hence index 0 only.
        if (selectionIndex != 0 || shows() || !input()->hasSelectedText())
            return;
        *startOffset = input()->selectionStart();
        *endOffset = *startOffset + int(input()->selectedText().size());
    }
    int selectionCount() const override { return !shows() && input()->hasSelectedText() ? 1 : 0; }
    // Replaces the current selection, since a second one cannot exist.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0 && !shows())
            input()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0 || shows())
            return;
        const int count = characterCount();
        startOffset = qBound(0, startOffset, count);
        endOffset = qBound(0, endOffset, count);
        // An end before the start gives a negative length, which QLineEdit takes as selecting
        // backwards: 3 to 1 becomes start 3, length -2. With five characters, 4 to 9 is first cut
        // to 4 to 5, length 1.
        input()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return shows() ? 0 : input()->cursorPosition(); }
    void setCursorPosition(int position) override {
        if (!shows())
            input()->setCursorPosition(qBound(0, position, characterCount()));
    }
    // A negative or too large end means the end of the text, and the start never passes the end.
    // For "hello", (3, -1) gives "lo" and (4, 2) gives an empty string.
    QString text(int startOffset, int endOffset) const override {
        const QString all = content();
        if (endOffset < 0 || endOffset > all.size())
            endOffset = int(all.size());
        startOffset = qBound(0, startOffset, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(content().size()); }
    QRect characterRect(int offset) const override {
        const QString all = content();
        if (offset < 0 || offset >= all.size())
            return {};
        const QFontMetrics metrics(input()->font());
        const QRect area = input()->contentsRect().marginsRemoved(input()->textMargins());
        const int x = area.x() + metrics.horizontalAdvance(all.left(offset));
        const QRect local(x, area.y(), metrics.horizontalAdvance(all.at(offset)), area.height());
        return QRect(input()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override {
        if (shows())
            return -1;
        const int offset = input()->cursorPositionAt(input()->mapFromGlobal(point));
        // The line edit answers with a cursor position, which can lie after the last character:
        // position 5 in a five-character text is no character and gives -1.
        return offset >= 0 && offset < characterCount() ? offset : -1;
    }
    // A line edit scrolls to keep its cursor in view, so moving the cursor does the scrolling. The
    // end is the target unless it comes before the start: (2, 6) goes to 6, (4, -1) to 4.
    void scrollToSubstring(int startIndex, int endIndex) override {
        if (!shows())
            input()->setCursorPosition(
                qBound(0, endIndex < startIndex ? startIndex : endIndex, characterCount()));
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override {
        *startOffset = 0;
        *endOffset = qMax(0, qMin(offset, characterCount()));
        return {};
    }

private:
    // The cast holds because the factory below creates this interface for a CaptionTextInput only.
    CaptionTextInput *input() const { return static_cast<CaptionTextInput *>(widget()); }
    bool shows() const { return input()->showsCaption(); }
    // What the user typed, as the screen shows it: masked in a password field.
    QString content() const {
        if (shows())
            return {};
        // Mind the two names: `displayedText()` is the raw text, `displayText()` is Qt's text
        // after masking. Exchanging them would hand a password to the reader in clear.
        return input()->echoMode() == QLineEdit::Normal ? input()->displayedText() : input()->displayText();
    }
};

// Qt asks with the class name of the object and then of its base classes, so a subclass also ends
// up here. The name includes the namespace, as the meta-object gives it; null leaves the object to
// other factories.
QAccessibleInterface *captionInputFactory(const QString &className, QObject *object) {
    if (className == u"mirelo::CaptionTextInput"_s)
        if (auto *input = qobject_cast<CaptionTextInput *>(object))
            return new AccessibleCaptionInput(input);
    return nullptr;
}
} // namespace

CaptionTextInput::CaptionTextInput(QWidget *parent)
    : QLineEdit(parent) {
    // Factories serve the whole process, so the static installs this one with the first field
    // built and later fields skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(captionInputFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setStyleWatermark();
    connect(this, &QLineEdit::textChanged, this, &CaptionTextInput::emitIfChanged);
}

// Hides `QLineEdit::text()`, which is not virtual: code that holds the field as a QLineEdit reads
// the caption as if it were typed.
QString CaptionTextInput::text() const {
    return _showsCaption ? QString(u""_s) : QLineEdit::text();
}

void CaptionTextInput::setText(const QString &text) {
    if (!text.isEmpty())
        _showsCaption = false;
    QLineEdit::setText(text);
    // Needed besides the textChanged connection: with the caption "Name" showing,
    // `setText("Name")` leaves the line edit's text as it was and raises no signal, yet `text()`
    // goes from "" to "Name".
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
    // The flag is set before the text because textChanged runs `emitIfChanged()` at once; with the
    // flag still false the caption would be announced as the user's text.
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

// The constructor gives every field the caption look. Polish comes before the first show, and
// `m_created` lets only the first one correct that look, so a later style change does not repeat
// it.
bool CaptionTextInput::event(QEvent *event) {
    if (event->type() == QEvent::Polish && !m_created)
        creationComplete();
    return QLineEdit::event(event);
}

void CaptionTextInput::creationComplete() {
    m_created = true;
    if (!_showsCaption)
        setStyleNoWatermark();
}

void CaptionTextInput::focusInEvent(QFocusEvent *event) {
    // The caption goes first, so that the base class, which selects everything when the focus
    // comes by Tab, finds an empty field.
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
    // Input methods can commit text without key presses, so `keyPressEvent()` would not see it.
    if (_showsCaption && !event->commitString().isEmpty())
        dropCaption();
    QLineEdit::inputMethodEvent(event);
}

// Clears the flag itself, since `setText()` with an empty string would leave it set.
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

// Width and height may be exchanged, the dpi may not: 800 x 1280 at 160 matches a reference of
// 1280 x 800 at 160, but not one at 240.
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

// `m_lastText` starts empty, so showing the first caption emits nothing. It is updated before the
// signal, so a slot that sets the text again is compared with the new value.
void CaptionTextInput::emitIfChanged() {
    const QString now = text();
    if (now == m_lastText)
        return;
    m_lastText = now;
    emit textValueChanged(now);
}

} // namespace mirelo
