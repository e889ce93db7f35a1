#pragma once
#include "shapeitem.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <memory>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QTextEdit;
namespace model { class Document; }

// A shape's text edited where it shows: a frameless text editor placed in the scene
// over the shape's text box, turned and zoomed with it, in the canvas's reference font
// (or the shape's family, bold, italic) scaled to the shape's character size, with the
// shape's alignment and text colour.
//
// Escape, Ctrl+Return or a click outside finish the editing and keep the text, as in
// the common drawing programs; Return starts a new line. Finishing writes the text as
// one undo step, nothing when it is unchanged. A new text (the text tool) enters the
// drawing only when finished with some text: shape, styles and text in one step.
//
// The editor closes without writing when its shape, its page or the drawing goes away
// meanwhile, and says why. A refused write (text too long, another client's undo
// scope) keeps the editor open with the reason, so nothing typed is lost.
class InPlaceText : public QObject {
    Q_OBJECT
public:
    InPlaceText(model::Document& document, QGraphicsScene* scene, QObject* parent = nullptr);
    ~InPlaceText() override;

    // Starts editing the text of a shape; finishes any editing in progress first.
    // False when the shape does not exist or the editing in progress was kept open.
    bool editShape(int pageId, int shapeId);
    // Starts a new text-only shape with corners a and b (page inches) on a page.
    bool editNew(int pageId, QPointF a, QPointF b);

    bool active() const { return editor_ != nullptr; }
    int shapeId() const { return shapeId_; }   // 0 for a new text or when not editing
    QTextEdit* editor() const { return editor_; }
    QGraphicsProxyWidget* proxy() const { return proxy_; }
    // The text as it will be written.
    QString text() const;

    // Writes the text and closes. Returns false, the editor staying open, when the
    // model refused it.
    bool finish();

signals:
    void message(const QString& text);
    void started();
    void closed();

private:
    bool start(int pageId, int shapeId, const model::Shape& shape);
    void close();
    void closeUnwritten(const QString& why);
    void place();
    const model::Shape* currentShape() const;

    model::Document& doc_;
    QGraphicsScene* scene_;
    QTextEdit* editor_ = nullptr;   // owned by proxy_
    QGraphicsProxyWidget* proxy_ = nullptr;
    int pageId_ = 0;
    int shapeId_ = 0;
    QString drawing_;               // the document's identity when the editing began
    QString original_;
    // A new text: its corners, and a scratch drawing holding the shape it will be, which
    // gives its layout and checks its text as the drawing will.
    QPointF newA_, newB_;
    std::unique_ptr<model::Document> scratch_;
    int scratchId_ = 0;
};
