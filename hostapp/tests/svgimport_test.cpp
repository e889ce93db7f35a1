// SVG drawings in the window: Open of an .svg, File > Import SVG, and a paste of
// image/svg+xml from another program.
#include "clipboard.h"
#include "hosttest.h"
#include "model/fileformat.h"
#include "model/tests/snapshot.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUndoStack>

using hosttest::Window;

namespace {

// 2 x 1 in: a square at the left, a group of a circle and a line, and an image left out.
const QByteArray kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='2in' height='1in' viewBox='0 0 192 96'>"
                        "<rect x='0' y='0' width='96' height='96' fill='#ff0000'/>"
                        "<g><circle cx='144' cy='48' r='24'/><line x1='96' y1='96' x2='192' y2='0' stroke='blue'/></g>"
                        "<image href='a.png' width='5' height='5'/></svg>";

QString write(const QTemporaryDir& dir, const char* name, const QByteArray& data)
{
    QFile f(dir.filePath(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return f.fileName();
}

// The shapes the SVG makes, selected, where the SVG puts them.
void expectImported(const model::Document& doc, int page)
{
    const QList<int> sel = doc.selection();
    ASSERT_EQ(sel.size(), 2);
    const model::Shape& square = doc.shape(page, sel[0]);
    EXPECT_EQ(square.geometry, model::Geometry::Rectangle);
    EXPECT_NEAR(square.value(model::CellId::PinX), 0.5, 1e-9);
    EXPECT_NEAR(square.value(model::CellId::PinY), 0.5, 1e-9);
    EXPECT_EQ(square.value(model::CellId::FillColor), 0xFF0000);
    EXPECT_TRUE(doc.shape(page, sel[1]).isGroup());
    EXPECT_EQ(doc.members(page, sel[1]).size(), 2);
    EXPECT_EQ(doc.page(page).count(), 4);
}

TEST(SvgWindowTest, OpenOfAnSvgMakesANewUntitledDrawing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Window w;
    w.doc.drawRectangle(w.page(), 3, 3, 4, 4);
    const QString identity = w.doc.identity();
    w.window->askPath = [&](const QString&, const QString& filter, bool) {
        EXPECT_TRUE(filter.contains(QLatin1String("*.svg")));
        return write(dir, "picture.svg", kSvg);
    };
    ASSERT_TRUE(w.window->fileOpen());
    EXPECT_NE(w.doc.identity(), identity);
    EXPECT_TRUE(w.window->filePath().isEmpty()); // Save asks for a name
    expectImported(w.doc, w.page());
    EXPECT_TRUE(w.window->statusBar()->currentMessage().contains(QLatin1String("1 image")))
        << w.window->statusBar()->currentMessage().toStdString();

    // A file that is not SVG is refused and the drawing stays.
    const QString before = snapshot(w.doc);
    w.window->askPath = [&](const QString&, const QString&, bool) { return write(dir, "bad.svg", "not xml <"); };
    EXPECT_FALSE(w.window->fileOpen());
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_EQ(snapshot(w.doc), before);
}

TEST(SvgWindowTest, ImportPutsTheDrawingOnTheActivePageAsOneStep)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Window w;
    const int kept = w.doc.drawRectangle(w.page(), 5, 5, 6, 6);
    const int steps = w.doc.undoStack()->count();
    w.window->askPath = [&](const QString&, const QString&, bool) { return write(dir, "p.svg", kSvg); };
    ASSERT_TRUE(w.window->fileImportSvg());
    ASSERT_TRUE(w.doc.page(w.page()).byId(kept));
    EXPECT_EQ(w.doc.page(w.page()).count(), 5);
    EXPECT_EQ(w.doc.undoStack()->count(), steps + 1);
    w.doc.undoStack()->undo();
    EXPECT_EQ(w.doc.page(w.page()).count(), 1);
}

TEST(SvgWindowTest, PasteOfAnotherProgramsSvg)
{
    Window w;
    QStringList messages;
    QObject::connect(w.canvas, &Canvas::message, w.canvas, [&](const QString& m) { messages << m; });
    auto* data = new QMimeData;
    data->setData(ShapeClipboard::kSvgMimeType, kSvg);
    QGuiApplication::clipboard()->setMimeData(data);
    w.key(Qt::Key_V, Qt::ControlModifier);
    expectImported(w.doc, w.page());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("1 image"))) << messages[0].toStdString();

    // Our own shapes win over their SVG image on the same clipboard.
    w.doc.setSelection({w.doc.selection().first()});
    w.key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData* ours = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(ours->hasFormat(ShapeClipboard::kMimeType));
    const int before = w.doc.page(w.page()).count();
    w.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.doc.page(w.page()).count(), before + 1);

    // A broken SVG: a message, nothing changes.
    const QString snap = snapshot(w.doc);
    data = new QMimeData;
    data->setData(ShapeClipboard::kSvgMimeType, "<svg");
    QGuiApplication::clipboard()->setMimeData(data);
    messages.clear();
    w.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(snapshot(w.doc), snap);
    EXPECT_EQ(messages.size(), 1);
}

} // namespace
