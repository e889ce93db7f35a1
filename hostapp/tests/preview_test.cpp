// A construction preview a bus client shows in the host window: drawn above the page,
// never part of the drawing, and gone with its client, its page or its drawing.
#include "addonwindow.h"
#include "bustest.h"
#include "hosttest.h"

#include "automation/server.h"
#include "model/fileformat.h"

#include <QAction>
#include <QMenuBar>
#include <QSettings>
#include <QtEndian>

using hosttest::Client;
using hosttest::Window;
using hosttest::eventually;
using hosttest::uniqueName;

namespace {

QByteArray pack(const std::vector<double>& values)
{
    QByteArray bytes(qsizetype(values.size() * sizeof(double)), Qt::Uninitialized);
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], bytes.data() + i * sizeof(double));
    return bytes;
}

struct HostWithPreview {
    Window w;
    AutomationServer server{w.doc};
    QString service = uniqueName("preview");

    HostWithPreview()
    {
        servePreview(server, *w.canvas);
        QString why;
        EXPECT_TRUE(server.registerOn(QDBusConnection::sessionBus(), service, &why)) << why.toStdString();
    }
    QDBusMessage setPreview(Client& c, int page, int source, const std::vector<double>& copies,
                            const std::vector<double>& lines = {}, const QStringList& letters = {},
                            const std::vector<double>& places = {})
    {
        return c.call(service, "SetPreview", {page, source, pack(copies), pack(lines), letters, pack(places)});
    }
    qsizetype shown() const
    {
        const model::Preview* p = w.canvas->previewLayer().preview();
        return p ? p->count() : -1;
    }
    // Accent-coloured pixels (outline or its translucent fill) of the viewport within
    // a third of an inch of a page point.
    int accentAt(double x, double y)
    {
        QApplication::processEvents();
        const QImage image = w.viewport()->grab().toImage();
        const QPoint c = w.at(x, y);
        int n = 0;
        for (int dy = -24; dy <= 24; ++dy)
            for (int dx = -24; dx <= 24; ++dx) {
                const QPoint q = c + QPoint(dx, dy);
                if (!image.rect().contains(q))
                    continue;
                const QColor px = image.pixelColor(q);
                n += px.blue() - px.red() > 30;
            }
        return n;
    }
};

TEST(PreviewTest, ShowsAboveThePageWithoutBecomingPartOfTheDrawing)
{
    HostWithPreview h;
    const int page = h.w.page();
    const int source = h.w.doc.drawRectangle(page, 1, 1, 1.5, 1.5);
    const int line = h.w.doc.drawLine(page, 1, 4, 1.5, 4.5);
    h.w.doc.deselectAll();
    const int steps = h.w.doc.undoStack()->count();
    const bool modified = h.w.doc.isModified();
    Client addon;
    EXPECT_EQ(h.accentAt(4, 2), 0);

    const QDBusMessage r = h.setPreview(addon, 0, source, {4, 2, 0.3, 5, 2, 0});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(h.shown(), 2);
    EXPECT_GT(h.accentAt(4, 2), 10);
    EXPECT_GT(h.accentAt(5, 2), 10);

    // Not a shape: no count, no undo step, no change, nothing to click, not in a file
    // or an exported picture.
    EXPECT_EQ(h.w.doc.page(page).count(), 2);
    EXPECT_EQ(h.w.doc.undoStack()->count(), steps);
    EXPECT_EQ(h.w.doc.isModified(), modified);
    h.w.click(4, 2);
    EXPECT_TRUE(h.w.doc.selection().isEmpty());
    model::Document reread;
    model::FileFormat::fromJson(reread, model::FileFormat::toJson(h.w.doc));
    EXPECT_EQ(reread.page(reread.activePageId()).count(), 2);
    const hosttest::Raster picture(*h.w.canvas, QRectF(3, 1, 3, 2), 40);
    EXPECT_EQ(picture.ink(QRectF(3.5, 1.5, 2, 1)), 0);

    // Lines and letters; a new preview replaces the old one.
    ASSERT_EQ(h.setPreview(addon, page, line, {}, {3, 3, 3.5, 3.5, 3, 3.2, 3.5, 3.7}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(h.shown(), 2);
    EXPECT_EQ(h.accentAt(4, 2), 0);
    ASSERT_EQ(h.setPreview(addon, 0, 0, {}, {}, {QStringLiteral("Ж")}, {4, 2, 0, 0.4}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(h.shown(), 1);
    EXPECT_GT(h.accentAt(4, 2), 10);

    // View > Show construction previews hides it without dropping it, and is remembered.
    QAction* toggle = nullptr;
    for (QAction* a : h.w.window->menuBar()->findChildren<QAction*>())
        if (a->text().remove(QLatin1Char('&')) == QLatin1String("Show construction previews"))
            toggle = a;
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(h.w.canvas->showPreviews());
    EXPECT_FALSE(QSettings().value(QStringLiteral("view/showPreviews")).toBool());
    EXPECT_EQ(h.accentAt(4, 2), 0);
    EXPECT_EQ(h.shown(), 1);
    toggle->trigger();
    EXPECT_GT(h.accentAt(4, 2), 10);
}

TEST(PreviewTest, GoesWithItsClientItsPageAndItsDrawing)
{
    HostWithPreview h;
    const int page = h.w.page();
    const int source = h.w.doc.drawRectangle(page, 1, 1, 1.5, 1.5);
    auto show = [&](Client& c) {
        const QDBusMessage r = h.setPreview(c, 0, source, {4, 2, 0});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        return h.shown() == 1;
    };
    Client addon, other;
    ASSERT_TRUE(show(addon));
    // Another client cannot take it away; its owner can.
    other.call(h.service, "ClearPreview");
    EXPECT_EQ(h.shown(), 1);
    addon.call(h.service, "ClearPreview");
    EXPECT_EQ(h.shown(), -1);

    ASSERT_TRUE(show(addon));
    addon.leave();
    EXPECT_TRUE(eventually([&] { return h.shown() == -1; }, 5000));

    Client again;
    ASSERT_TRUE(show(again));
    const int second = h.w.doc.addPage(QStringLiteral("Two"));
    h.w.doc.setActivePage(second);
    EXPECT_EQ(h.shown(), -1);
    h.w.doc.setActivePage(page);

    ASSERT_TRUE(show(again));
    h.w.window->fileNew();
    EXPECT_EQ(h.shown(), -1);
}

TEST(PreviewTest, GoesWithItsSourceShapeOnly)
{
    HostWithPreview h;
    const int page = h.w.page();
    const int source = h.w.doc.drawRectangle(page, 1, 1, 1.5, 1.5);
    const int other = h.w.doc.drawRectangle(page, 3, 3, 3.5, 3.5);
    Client addon;
    ASSERT_EQ(h.setPreview(addon, 0, source, {4, 2, 0}).type(), QDBusMessage::ReplyMessage);

    // Another shape deleted, the source moved: it stays (its client follows a move).
    h.w.doc.deleteShapes(page, {other}, QStringLiteral("x"));
    h.w.doc.setResultIU(page, source, QStringLiteral("PinX"), 2);
    EXPECT_EQ(h.shown(), 1);
    // The source deleted, by the window or a client: it goes, and an undo brings the
    // shape back but not the preview (its client works it out again).
    h.w.doc.deleteShapes(page, {source}, QStringLiteral("x"));
    EXPECT_EQ(h.shown(), -1);
    h.w.doc.undoStack()->undo();
    ASSERT_NO_THROW(h.w.doc.shape(page, source));
    EXPECT_EQ(h.shown(), -1);

    // Letters name no source: deletions leave them.
    ASSERT_EQ(h.setPreview(addon, 0, 0, {}, {}, {QStringLiteral("Ж")}, {4, 2, 0, 0.4}).type(), QDBusMessage::ReplyMessage);
    h.w.doc.deleteShapes(page, {source}, QStringLiteral("x"));
    EXPECT_EQ(h.shown(), 1);
}

TEST(PreviewTest, RefusalsAreNamedAndKeepThePreviewShown)
{
    HostWithPreview h;
    const int source = h.w.doc.drawRectangle(h.w.page(), 1, 1, 1.5, 1.5);
    Client addon;
    ASSERT_EQ(h.setPreview(addon, 0, source, {4, 2, 0}).type(), QDBusMessage::ReplyMessage);
    const std::string prefix = "org.chertezh.Host1.Error.";
    EXPECT_EQ(h.setPreview(addon, 0, source, {4, 2}).errorName().toStdString(), prefix + "BadArgument");
    EXPECT_EQ(h.setPreview(addon, 0, source + 5, {4, 2, 0}).errorName().toStdString(), prefix + "NoSuchShape");
    EXPECT_EQ(h.setPreview(addon, 99, source, {4, 2, 0}).errorName().toStdString(), prefix + "NoSuchPage");
    EXPECT_EQ(h.shown(), 1);
}

} // namespace
