#include "intext.h"

#include "model/document.h"
#include "model/groups.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr double kFallbackCharPoints = 12.0;   // for a shape whose character size shows nothing
constexpr double kMinWidthEms = 2.0;           // an editor on a text box narrower than this is widened
constexpr double kEditorZ = 1e12;

// The editor: keys that end the editing are its own, the rest are a text editor's.
class TextBox : public QTextEdit {
public:
    std::function<void()> finish;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (event->key() == Qt::Key_Escape || (enter && (event->modifiers() & Qt::ControlModifier))) {
            event->accept();
            if (finish)
                finish();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
};

const model::Page* findPage(const model::Document& doc, int pageId)
{
    for (const auto& page : doc.pages())
        if (page->id() == pageId)
            return page.get();
    return nullptr;
}

QString textOf(const QTextDocument& document)
{
    // Raw text keeps what was typed (no-break spaces too); only the editor's own line
    // and paragraph separators become the model's newlines.
    QString text = document.toRawText();
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    return text;
}

} // namespace

InPlaceText::InPlaceText(model::Document& document, QGraphicsScene* scene, QObject* parent)
    : QObject(parent), doc_(document), scene_(scene)
{
    connect(&doc_, &model::Document::shapeRemoved, this, [this](int pageId, int shapeId) {
        if (active() && shapeId_ && pageId == pageId_ && shapeId == shapeId_)
            closeUnwritten(tr("The text was not written: its shape was deleted while it was being edited."));
    });
    connect(&doc_, &model::Document::shapeChanged, this, [this](int pageId, int shapeId) {
        if (active() && shapeId_ && pageId == pageId_ && shapeId == shapeId_)
            place();
    });
    connect(&doc_, &model::Document::pagesChanged, this, [this] {
        if (active() && !findPage(doc_, pageId_))
            closeUnwritten(tr("The text was not written: its page was deleted while it was being edited."));
    });
    connect(&doc_, &model::Document::contentReset, this, [this] {
        if (active())
            closeUnwritten(tr("The text was not written: the drawing was replaced while it was being edited."));
    });
    // Another page shown: the text is finished as if the person clicked elsewhere; the
    // editor cannot stay over the other page when that is refused.
    connect(&doc_, &model::Document::activePageChanged, this, [this] {
        if (active() && !finish())
            closeUnwritten(tr("The text was not written: another page was shown while it was being edited."));
    });
}

InPlaceText::~InPlaceText()
{
    // The scene owns the editor and may outlive this.
    if (editor_)
        static_cast<TextBox*>(editor_)->finish = nullptr;
}

bool InPlaceText::editShape(int pageId, int shapeId)
{
    if (!finish())
        return false;
    const model::Page* page = findPage(doc_, pageId);
    const model::Shape* shape = page ? page->byId(shapeId) : nullptr;
    return shape && start(pageId, shapeId, *shape);
}

bool InPlaceText::editNew(int pageId, QPointF a, QPointF b)
{
    if (!finish() || !findPage(doc_, pageId))
        return false;
    // The shape the text tool will make, made in a scratch drawing of the same syntax.
    auto scratch = std::make_unique<model::Document>(doc_.syntax());
    const int page = scratch->activePageId();
    int id = 0;
    try {
        scratch->setDefaultStyle(doc_.defaultStyle());
        id = scratch->drawRectangle(page, a.x(), a.y(), b.x(), b.y(), model::Geometry::Rectangle, true);
        scratch->setFillStyle(page, id, QStringLiteral("Text Only"));
        scratch->setLineStyle(page, id, QStringLiteral("Text Only"));
    } catch (const model::Error& e) {
        emit message(e.message());
        return false;
    }
    scratch_ = std::move(scratch);
    scratchId_ = id;
    newA_ = a;
    newB_ = b;
    return start(pageId, 0, scratch_->shape(page, id));
}

bool InPlaceText::start(int pageId, int shapeId, const model::Shape& shape)
{
    pageId_ = pageId;
    shapeId_ = shapeId;
    drawing_ = doc_.identity();
    original_ = shape.text;

    auto* box = new TextBox;
    box->finish = [this] { finish(); };
    box->setFrameShape(QFrame::NoFrame);
    box->setAcceptRichText(false);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QTextEdit::WidgetWidth);
    box->setWordWrapMode(QTextOption::WordWrap);
    const ShapeItem::TextFrame frame = ShapeItem::textFrame(shape);
    const QFont font = ShapeItem::textFont(frame.family, frame.bold, frame.italic);
    box->setFont(font);
    box->document()->setDefaultFont(font);
    box->document()->setDocumentMargin(0);
    // The shape's text colour on what lies beneath, as the shape's text is drawn.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, QColor::fromRgb(frame.colour));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    box->setPalette(palette);
    box->setAttribute(Qt::WA_TranslucentBackground);
    box->viewport()->setAutoFillBackground(false);
    static const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    QTextOption option = box->document()->defaultTextOption();
    option.setAlignment(horizontal[std::min<int>(frame.hAlign, 2)]);
    option.setWrapMode(QTextOption::WordWrap);
    box->document()->setDefaultTextOption(option);
    box->setPlainText(original_);
    box->moveCursor(QTextCursor::End);
    editor_ = box;

    proxy_ = scene_->addWidget(box);
    proxy_->setZValue(kEditorZ);
    connect(box->document(), &QTextDocument::contentsChanged, this, [this] { place(); });
    place();
    proxy_->setFocus(Qt::OtherFocusReason);
    box->setFocus(Qt::OtherFocusReason);
    emit started();
    return true;
}

const model::Shape* InPlaceText::currentShape() const
{
    if (scratch_)
        return scratch_->activePage().byId(scratchId_);
    const model::Page* page = findPage(doc_, pageId_);
    return page ? page->byId(shapeId_) : nullptr;
}

// Over the shape's text box in its turn, laid out as the shape's text is: the box's
// width in reference pixels, scaled to the character size, placed by the alignment.
void InPlaceText::place()
{
    const model::Shape* shape = currentShape();
    if (!editor_ || !shape)
        return;
    // A member of a group: over it where the group puts it on the page.
    std::optional<model::Shape> placed;
    if (shape->parent)
        if (const model::Page* page = findPage(doc_, pageId_))
            shape = &placed.emplace(model::onPage(*page, *shape));
    const ShapeItem::TextFrame frame = ShapeItem::textFrame(*shape);
    // Another client may restyle the shape meanwhile.
    const QFont font = ShapeItem::textFont(frame.family, frame.bold, frame.italic);
    if (editor_->document()->defaultFont() != font) {
        editor_->setFont(font);
        editor_->document()->setDefaultFont(font);
    }
    if (editor_->palette().color(QPalette::Text).rgba() != frame.colour) {
        QPalette palette = editor_->palette();
        palette.setColor(QPalette::Text, QColor::fromRgb(frame.colour));
        editor_->setPalette(palette);
    }
    const double points = frame.charSize > 0 ? frame.charSize : kFallbackCharPoints;
    const double scale = points / ShapeItem::kRefPixels;
    const double width = std::max(frame.box.width() / scale, kMinWidthEms * ShapeItem::kRefPixels);
    QTextDocument* document = editor_->document();
    document->setTextWidth(width);
    const double height = document->size().height();
    // The caret a scene point wide: it stays visible at the usual zooms.
    editor_->setCursorWidth(std::max(1, int(std::lround(1.0 / scale))));
    editor_->resize(int(std::ceil(width)), int(std::ceil(height)) + 2);
    const double x = frame.box.left() + (frame.box.width() - width * scale) * frame.hAlign / 2.0;
    const double y = frame.box.top() + (frame.box.height() - height * scale) * frame.vAlign / 2.0;
    QTransform t = frame.toScene;
    t.translate(x, y);
    t.scale(scale, scale);
    proxy_->setTransform(t);
}

QString InPlaceText::text() const
{
    return editor_ ? textOf(*editor_->document()) : QString();
}

bool InPlaceText::finish()
{
    if (!active())
        return true;
    // The editor serves the bus meanwhile: the IDs it holds may now name another drawing's shape.
    if (doc_.identity() != drawing_) {
        closeUnwritten(tr("The text was not written: the drawing was replaced while it was being edited."));
        return true;
    }
    if (!findPage(doc_, pageId_)) {
        closeUnwritten(tr("The text was not written: its page was deleted while it was being edited."));
        return true;
    }
    const QString typed = text();
    try {
        if (scratch_) {
            if (typed.isEmpty()) {
                close();
                return true;
            }
            // Checked as the drawing will check it, before anything is made there.
            scratch_->setText(scratch_->activePageId(), scratchId_, typed);
            doc_.beginUndoScope(tr("Text"));
            try {
                const int id = doc_.drawRectangle(pageId_, newA_.x(), newA_.y(), newB_.x(), newB_.y(),
                                                  model::Geometry::Rectangle, true);
                doc_.setFillStyle(pageId_, id, QStringLiteral("Text Only"));
                doc_.setLineStyle(pageId_, id, QStringLiteral("Text Only"));
                doc_.setText(pageId_, id, typed);
            } catch (...) {
                doc_.endUndoScope();
                throw;
            }
            doc_.endUndoScope();
        } else {
            if (!currentShape()) {
                closeUnwritten(tr("The text was not written: its shape was deleted while it was being edited."));
                return true;
            }
            if (typed != original_)
                doc_.setText(pageId_, shapeId_, typed);
        }
    } catch (const model::Error& e) {
        emit message(e.message());
        return false;
    }
    close();
    return true;
}

void InPlaceText::closeUnwritten(const QString& why)
{
    emit message(why);
    close();
}

void InPlaceText::close()
{
    if (!proxy_)
        return;
    // Called from the editor's own key handler too: it goes once the event is done.
    QGraphicsProxyWidget* proxy = std::exchange(proxy_, nullptr);
    editor_ = nullptr;
    proxy->hide();
    proxy->deleteLater();
    scratch_.reset();
    scratchId_ = 0;
    shapeId_ = 0;
    pageId_ = 0;
    emit closed();
}
