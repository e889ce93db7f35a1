#pragma once
#include <QLabel>
#include <QLineEdit>

// Stand-ins for the form control set's label and text box, with the events the
// dialog handles.

// A label that reports mouse moves and clicks; takes no focus.
class FormLabel : public QLabel {
    Q_OBJECT
public:
    explicit FormLabel(const QString& text, QWidget* parent = nullptr);
    // The label's back colour (drawn with autoFillBackground).
    void setBackColor(const QColor& color);
    QColor backColor() const;

signals:
    void mouseMoved(int button, int shift, double x, double y);
    void clicked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// A text box. "Exit" fires when the focus moves from it to another control of the
// same dialog (not when another window takes the focus).
class FormTextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit FormTextBox(const QString& text, QWidget* parent = nullptr);

    // Writes the value as code does: never cut to maxLength(), which limits typing
    // only. A longer value may be shortened by the user but not lengthened.
    void setValue(const QString& text);

signals:
    void exited(bool& cancel);
    void doubleClicked(bool& cancel);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int typingLimit_ = 0; // maxLength() to restore once the text is short again; 0: none
};
