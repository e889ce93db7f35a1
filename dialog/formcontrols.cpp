/*
 * Qt widgets that act like the form control set's label and text box. FormLabel fills its
 * background from the palette, reports mouse moves in points with button and shift bit masks, and
 * turns a left press followed by a release inside it into a click. FormTextBox lets code write
 * values longer than maxLength by raising the limit and keeping the typing limit in typingLimit_,
 * which is restored once typing or a later setValue brings the text back within it. Exit is raised
 * only when the focus passes to another widget of the same window.
 */
#include "formcontrols.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>

namespace {

// Button and shift masks as the form control set reports them.
int buttonMask(Qt::MouseButtons buttons)
{
    // Left 1, right 2, middle 4; left with middle held gives 5.
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0)
        | (buttons & Qt::MiddleButton ? 4 : 0);
}

int shiftMask(Qt::KeyboardModifiers mods)
{
    // Shift 1, Ctrl 2, Alt 4; Shift with Alt gives 5.
    return (mods & Qt::ShiftModifier ? 1 : 0) | (mods & Qt::ControlModifier ? 2 : 0)
        | (mods & Qt::AltModifier ? 4 : 0);
}

} // namespace

FormLabel::FormLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Without auto-fill the palette's background role is not painted, so setBackColor would show
    // nothing.
    setAutoFillBackground(true);
    setBackColor(palette().color(QPalette::Button));
}

void FormLabel::setBackColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(backgroundRole(), color);
    setPalette(p);
}

QColor FormLabel::backColor() const
{
    return palette().color(backgroundRole());
}

void FormLabel::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
    // Pixels to points at the logical DPI: at 96 DPI, 48 pixels become 36 points.
    const double toPoints = 72.0 / logicalDpiX();
    emit mouseMoved(buttonMask(event->buttons()), shiftMask(event->modifiers()),
                    event->position().x() * toPoints, event->position().y() * toPoints);
}

void FormLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    // The press is remembered so a release that began elsewhere is no click.
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void FormLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    // A click is a press and a release on the label.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

FormTextBox::FormTextBox(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    // textEdited fires only for user edits, not for setText, so only typing can shrink a raised
    // limit.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (typingLimit_ == 0)
            return;
        // A value written longer than the limit: let the limit shrink with the text.
        setMaxLength(std::max<int>(typingLimit_, typed.size()));
        if (typed.size() <= typingLimit_)
            typingLimit_ = 0;
    });
}

void FormTextBox::setValue(const QString& text)
{
    // While an over-long value is shown, maxLength is the raised one; the saved limit is the real
    // one.
    const int limit = typingLimit_ ? typingLimit_ : maxLength();
    if (text.size() > limit) {
        typingLimit_ = limit;
        setMaxLength(text.size());
        setText(text);
    } else {
        setText(text);
        if (typingLimit_) {
            setMaxLength(typingLimit_);
            typingLimit_ = 0;
        }
    }
}

void FormTextBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Exit: the focus went to another control of this dialog, not to another window.
    const Qt::FocusReason reason = event->reason();
    // Focus taken by window activation or a popup is not a move to another control.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    const QWidget* next = QApplication::focusWidget();
    // No focused widget, the same widget, or one in another window: no Exit.
    if (!next || next == this || next->window() != window())
        return;
    // The Cancel flag is offered to handlers but not read afterwards.
    bool cancel = false;
    emit exited(cancel);
}

void FormTextBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    bool cancel = false;
    emit doubleClicked(cancel);
}
