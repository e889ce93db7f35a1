// A shape's text typed in place on the canvas: keys reach the editor and not the
// shapes, finishing writes one undo step, the editor sits over the shape's text and
// closes unwritten when its shape or the drawing goes away.
#include "bustest.h"
#include "hosttest.h"

#include "automation/server.h"

#include <QClipboard>
#include <QGraphicsProxyWidget>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUndoStack>
#include <functional>

using hosttest::Window;

namespace {

struct Editing : Window {
    InPlaceText& text() { return canvas->inPlaceText(); }
    QTextEdit* editor() { return text().editor(); }
    int steps() { return doc.undoStack()->index(); }
    QString status() const { return window->statusBar()->currentMessage(); }
    // A shape with text, selected, its text being edited (F2).
    int editNewShape(const QString& initial)
    {
        const int id = doc.drawRectangle(page(), 2, 2, 4, 3);
        if (!initial.isEmpty())
            doc.setText(page(), id, initial);
        canvas->flush();
        key(Qt::Key_F2);
        EXPECT_TRUE(text().active());
        return id;
    }
};

} // namespace

// The keys go through the window as a person's do: tool letters, Backspace, Ctrl+A and
// Ctrl+C are the editor's while it is open.
TEST(InPlaceText, TypedTextIsOneUndoStepAndKeysStayInTheEditor)
{
    Editing w;
    const int id = w.doc.drawRectangle(w.page(), 2, 2, 4, 3);
    w.doc.setText(w.page(), id, QStringLiteral("Hi"));
    const int shapes = w.doc.activePage().count();
    w.canvas->flush();
    QTest::mouseDClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, w.at(3, 2.5));
    ASSERT_TRUE(w.text().active());
    EXPECT_EQ(w.text().shapeId(), id);
    EXPECT_EQ(w.editor()->toPlainText(), QStringLiteral("Hi"));
    const int before = w.steps();

    w.key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.viewport(), QStringLiteral("Travel"));
    w.key(Qt::Key_Return);
    QTest::keyClicks(w.viewport(), QStringLiteral("xy"));
    w.key(Qt::Key_Backspace);
    w.key(Qt::Key_Left);
    w.key(Qt::Key_Delete);   // the x after the caret
    QTest::keyClicks(w.viewport(), QStringLiteral("z"));
    w.key(Qt::Key_A, Qt::ControlModifier);
    w.key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->text(), QStringLiteral("Travel\nz"));
    EXPECT_FALSE(clip->hasFormat(QStringLiteral("image/svg+xml")));
    EXPECT_EQ(w.canvas->tool(), Canvas::Tool::Select);
    EXPECT_EQ(w.doc.activePage().count(), shapes);
    EXPECT_EQ(w.doc.shape(w.page(), id).text, QStringLiteral("Hi"));   // nothing written yet
    EXPECT_EQ(w.steps(), before);

    w.key(Qt::Key_Escape);
    EXPECT_FALSE(w.text().active());
    EXPECT_EQ(w.doc.shape(w.page(), id).text, QStringLiteral("Travel\nz"));
    EXPECT_EQ(w.steps(), before + 1);
    w.doc.undoStack()->undo();
    EXPECT_EQ(w.doc.shape(w.page(), id).text, QStringLiteral("Hi"));
    // The canvas has its keys back.
    EXPECT_EQ(w.doc.selection(), (QList<int>{id}));
    w.key(Qt::Key_Delete);
    EXPECT_EQ(w.doc.activePage().byId(id), nullptr);
}

TEST(InPlaceText, EveryWayOfFinishingKeepsTheTextWithoutAddingANewline)
{
    const struct {
        const char* how;
        std::function<void(Editing&)> finish;
    } cases[] = {
        {"Escape", [](Editing& w) { w.key(Qt::Key_Escape); }},
        {"Ctrl+Return", [](Editing& w) { w.key(Qt::Key_Return, Qt::ControlModifier); }},
        {"click on the empty page", [](Editing& w) { w.click(6, 1); }},
        {"another tool", [](Editing& w) { w.canvas->setTool(Canvas::Tool::Rectangle); }},
        {"focus to another widget", [](Editing& w) {
             auto* other = new QTextEdit(w.window.get());
             other->show();
             QTest::mouseClick(other, Qt::LeftButton);
             other->setFocus(Qt::MouseFocusReason);
             QApplication::processEvents();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Editing w;
        const int id = w.editNewShape(QString());
        const int before = w.steps();
        QTest::keyClicks(w.editor(), QStringLiteral("Word"));
        c.finish(w);
        w.canvas->flush();
        EXPECT_FALSE(w.text().active());
        EXPECT_EQ(w.doc.shape(w.page(), id).text, QStringLiteral("Word"));
        EXPECT_EQ(w.steps(), before + 1);
    }

    // Return is a new line, kept as typed; an unchanged text writes nothing.
    Editing w;
    const int id = w.editNewShape(QStringLiteral("One"));
    QTest::keyClick(w.editor(), Qt::Key_Return);
    QTest::keyClicks(w.editor(), QStringLiteral("Two"));
    QTest::keyClick(w.editor(), Qt::Key_Return);
    EXPECT_TRUE(w.text().active());
    w.key(Qt::Key_Escape);
    EXPECT_EQ(w.doc.shape(w.page(), id).text, QStringLiteral("One\nTwo\n"));
    const int before = w.steps();
    w.key(Qt::Key_F2);
    ASSERT_TRUE(w.text().active());
    w.click(6, 1);
    EXPECT_FALSE(w.text().active());
    EXPECT_EQ(w.steps(), before);
}

TEST(InPlaceText, TextToolMakesTheShapeOnlyWithText)
{
    Editing w;
    w.canvas->setTool(Canvas::Tool::Text);
    const int before = w.steps();
    w.click(3, 2);
    ASSERT_TRUE(w.text().active());
    EXPECT_EQ(w.doc.activePage().count(), 0);
    QTest::keyClicks(w.viewport(), QStringLiteral("Label"));
    w.key(Qt::Key_Escape);
    ASSERT_EQ(w.doc.activePage().count(), 1);
    const model::Shape& s = *w.doc.activePage().shapes().begin()->second;
    EXPECT_EQ(s.text, QStringLiteral("Label"));
    EXPECT_EQ(s.fillStyle, QStringLiteral("Text Only"));
    EXPECT_EQ(s.lineStyle, QStringLiteral("Text Only"));
    EXPECT_DOUBLE_EQ(w.cell(s.id, "PinX"), 3);
    EXPECT_DOUBLE_EQ(w.cell(s.id, "PinY"), 2);
    EXPECT_EQ(w.steps(), before + 1);
    w.doc.undoStack()->undo();
    EXPECT_EQ(w.doc.activePage().count(), 0);

    // Finished empty, by a click elsewhere that starts the next one, then by Escape:
    // no shape and no step.
    const int empty = w.steps();
    w.click(3, 2);
    ASSERT_TRUE(w.text().active());
    w.click(5, 1);
    EXPECT_TRUE(w.text().active());
    w.key(Qt::Key_Escape);
    EXPECT_FALSE(w.text().active());
    EXPECT_EQ(w.doc.activePage().count(), 0);
    EXPECT_EQ(w.steps(), empty);
    EXPECT_EQ(w.canvas->tool(), Canvas::Tool::Text);
}

TEST(InPlaceText, OverLongTextIsRefusedAndTheEditorStaysOpen)
{
    Editing w;
    const int id = w.editNewShape(QStringLiteral("keep"));
    const int before = w.steps();
    w.editor()->setPlainText(QString(model::kMaxTextBytes + 1, QLatin1Char('x')));
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(w.text().active());
    EXPECT_TRUE(w.status().contains(QString::number(model::kMaxTextBytes))) << w.status().toStdString();
    EXPECT_EQ(w.doc.shape(w.page(), id).text, QStringLiteral("keep"));
    EXPECT_EQ(w.steps(), before);
    w.editor()->setPlainText(QStringLiteral("short"));
    w.key(Qt::Key_Escape);
    EXPECT_FALSE(w.text().active());
    EXPECT_EQ(w.doc.shape(w.page(), id).text, QStringLiteral("short"));

    // A new text is checked before anything is made.
    w.canvas->setTool(Canvas::Tool::Text);
    w.click(6, 1);
    w.editor()->setPlainText(QString(model::kMaxTextBytes + 1, QLatin1Char('x')));
    const int shapes = w.doc.activePage().count();
    const int steps = w.steps();
    w.key(Qt::Key_Escape);
    EXPECT_TRUE(w.text().active());
    EXPECT_EQ(w.doc.activePage().count(), shapes);
    EXPECT_EQ(w.steps(), steps);
}

// Another client deletes the shape or its page, or opens another drawing: the editor
// closes at once, writes nothing, and the status bar says why.
TEST(InPlaceText, ClosesUnwrittenWhenItsShapeOrTheDrawingGoesAway)
{
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.chz"));
    {
        Editing w;
        w.doc.drawRectangle(w.page(), 2, 2, 4, 3);   // the same ID, in another drawing
        w.window->saveFile(other);
    }
    using Call = std::pair<const char*, QVariantList>;
    const struct {
        const char* what;
        bool newText;
        std::function<Call(Editing&, int id)> away;   // the other client's call
        const char* why;
    } cases[] = {
        {"shape deleted", false,
         [](Editing&, int id) { return Call("Delete", {0, QStringLiteral("id:%1").arg(id)}); }, "shape was deleted"},
        {"page deleted", true, [](Editing& w, int) { return Call("RemovePage", {w.page()}); }, "page was deleted"},
        {"drawing replaced", false, [&](Editing&, int) { return Call("OpenDiscarding", {other}); },
         "drawing was replaced"},
        {"drawing replaced, new text", true, [&](Editing&, int) { return Call("OpenDiscarding", {other}); },
         "drawing was replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Editing w;
        AutomationServer server{w.doc};
        server.openFile = [&w](const QString& path) { w.window->loadFile(path); };
        const QString service = hosttest::uniqueName("intext");
        QString why;
        ASSERT_TRUE(server.registerOn(QDBusConnection::sessionBus(), service, &why)) << why.toStdString();
        hosttest::Client client;
        int id = 0;
        if (c.newText) {
            w.doc.setActivePage(w.doc.addPage());
            w.canvas->setTool(Canvas::Tool::Text);
            w.click(3, 2);
        } else {
            id = w.editNewShape(QStringLiteral("old"));
        }
        ASSERT_TRUE(w.text().active());
        QTest::keyClicks(w.editor(), QStringLiteral("typed"));
        const auto [method, args] = c.away(w, id);
        const QDBusMessage reply = client.call(service, method, args);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        w.canvas->flush();
        EXPECT_FALSE(w.text().active());
        EXPECT_TRUE(w.status().contains(QLatin1String(c.why))) << w.status().toStdString();
        for (const auto& page : w.doc.pages())
            for (const auto& entry : page->shapes())
                EXPECT_FALSE(entry.second->text.contains(QLatin1String("typed")));
        // The canvas has its keys back.
        w.canvas->setTool(Canvas::Tool::Select);
        w.key(Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(w.doc.selection().size(), w.doc.activePage().count());
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
    }
}

// The editor lies over the shape's text box in its turn, in the reference font scaled
// to the character size, and follows the shape when another client moves it.
TEST(InPlaceText, EditorFollowsTheShapesTurnZoomAndMoves)
{
    Editing w;
    const int id = w.doc.drawRectangle(w.page(), 2, 2, 4, 3);
    w.doc.setFormula(w.page(), id, QStringLiteral("Angle"), QStringLiteral("90 deg"), false);
    w.doc.setText(w.page(), id, QStringLiteral("Turned"));
    w.canvas->flush();
    w.canvas->setTransform(QTransform::fromScale(2, 2));
    w.canvas->centerOn(units::pageToScene({3, 2.5}));
    w.key(Qt::Key_F2);
    ASSERT_TRUE(w.text().active());
    const QGraphicsProxyWidget* proxy = w.text().proxy();
    const double charPoints = w.cell(id, "Char.Size") * units::kPointsPerInch;
    EXPECT_EQ(w.editor()->font().pixelSize(), int(ShapeItem::kRefPixels));
    const QTransform t = proxy->sceneTransform();
    // Turned 90° on the page is -90° on screen; scaled to the character size.
    EXPECT_NEAR(t.m11(), 0, 1e-9);
    EXPECT_NEAR(t.m12(), -charPoints / ShapeItem::kRefPixels, 1e-9);
    // Centred text: the editor's middle is the shape's pin, on screen too.
    const auto middle = [&] { return w.canvas->mapFromScene(proxy->sceneBoundingRect().center()); };
    EXPECT_LE((middle() - w.at(3, 2.5)).manhattanLength(), 3);

    w.doc.moveShapes(w.page(), {id}, 1, 0);
    EXPECT_LE((middle() - w.at(4, 2.5)).manhattanLength(), 3);
    w.canvas->zoomBy(2);
    EXPECT_LE((middle() - w.at(4, 2.5)).manhattanLength(), 3);
    EXPECT_NEAR(w.canvas->mapFromScene(proxy->sceneBoundingRect()).boundingRect().height(),
                2 * 2 * proxy->sceneBoundingRect().height(), 3);
}

// The editor types in the shape's font and text colour, and follows a restyle made
// meanwhile by another client.
TEST(InPlaceText, EditorShowsTheShapesFontAndColour)
{
    Editing w;
    const int id = w.editNewShape(QStringLiteral("Hi"));
    ASSERT_TRUE(w.editor());
    EXPECT_EQ(w.editor()->document()->defaultFont(), ShapeItem::referenceFont());
    EXPECT_EQ(w.editor()->palette().color(QPalette::Text), QColor(Qt::black));

    for (const auto& [cell, formula] : {std::pair{"Char.Font", "\"DejaVu Serif\""}, {"Char.Bold", "1"},
                                        {"Char.Italic", "1"}, {"Char.Color", "RGB(0,128,0)"}})
        w.doc.setFormula(w.page(), id, QString::fromLatin1(cell), QString::fromLatin1(formula), false);
    const QFont font = w.editor()->document()->defaultFont();
    EXPECT_EQ(font.families().value(0), QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_EQ(font.pixelSize(), ShapeItem::referenceFont().pixelSize());   // scaled by the proxy, as before
    EXPECT_EQ(w.editor()->palette().color(QPalette::Text), QColor(0, 128, 0));
    // Finishing leaves the style as it was.
    w.key(Qt::Key_Escape);
    EXPECT_FALSE(w.text().active());
    EXPECT_EQ(w.doc.formula(w.page(), id, QStringLiteral("Char.Color")), QStringLiteral("RGB(0,128,0)"));

    // A shape styled before the editing begins opens with its look.
    w.key(Qt::Key_F2);
    ASSERT_TRUE(w.text().active());
    EXPECT_TRUE(w.editor()->document()->defaultFont().italic());
    EXPECT_EQ(w.editor()->palette().color(QPalette::Text), QColor(0, 128, 0));
    w.key(Qt::Key_Escape);
}

// A member of a moved group is edited where the group puts it on the page.
TEST(InPlaceText, AMembersEditorSitsOverItOnThePage)
{
    Editing w;
    const int id = w.doc.drawRectangle(w.page(), 1, 1, 2, 1.5);
    w.doc.setText(w.page(), id, QStringLiteral("Hi"));
    const int g = w.doc.group(w.page(), {id});
    w.doc.moveShapes(w.page(), {g}, 2, 2);
    w.doc.setSelection({id});
    w.canvas->flush();
    w.key(Qt::Key_F2);
    ASSERT_TRUE(w.text().active());
    const QPointF centre = units::sceneToPage(w.text().proxy()->sceneBoundingRect().center());
    EXPECT_NEAR(centre.x(), 3.5, 0.1);
    EXPECT_NEAR(centre.y(), 3.25, 0.1);
}
