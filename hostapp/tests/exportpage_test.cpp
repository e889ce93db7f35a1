// A page exported without the window's dialog: ExportPage over the bus and
// `chertezh --export` on the command line write what File > Export writes, and refuse
// what they cannot write without leaving a file behind.
#include "bustest.h"
#include "hosttest.h"

#include "automation/server.h"
#include "automation/wire.h"
#include "pageexport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

using hosttest::Client;
using hosttest::Window;
using hosttest::uniqueName;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing export reaches
// expectSameExport as an empty result that its first assertions reject.
QByteArray readExported(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Page 1: a rectangle, an ellipse, a line and a large text-only word; page 2 (not
// active): one rectangle elsewhere. The word's box, in page inches, for looking at ink.
constexpr QRectF kWordBox(2, 4, 4, 1.5);

// One drawing in a test window, exported by both the bus and the command-line tests; `second`
// keeps the ID that addPage returned for the "Back" page.
struct Drawing {
    Window w;
    int second = 0;

    Drawing()
    {
        const int page = w.page();
        w.doc.drawRectangle(page, 1, 1, 3, 2);
        w.doc.drawRectangle(page, 5, 1, 7, 3, model::Geometry::Ellipse);
        w.doc.drawLine(page, 1, 6, 9, 7);
        const int word = w.doc.drawRectangle(page, kWordBox.left(), kWordBox.top(), kWordBox.right(),
                                             kWordBox.bottom());
        // Text Only fill and line leave the box itself without ink, so dark pixels inside kWordBox
        // can only be the word's glyphs, set 0.8 in high in a box 1.5 in tall.
        w.doc.setFillStyle(page, word, QStringLiteral("Text Only"));
        w.doc.setLineStyle(page, word, QStringLiteral("Text Only"));
        w.doc.setText(page, word, QStringLiteral("Чертёж"));
        w.doc.setFormula(page, word, QStringLiteral("Char.Size"), QStringLiteral("0.8 in"), true);
        second = w.doc.addPage(QStringLiteral("Back"));
        w.doc.drawRectangle(second, 7, 1, 9, 3);
        // Flushed so the canvas holds an item for everything drawn before the first export renders
        // it.
        w.canvas->flush();
    }

    // What File > Export writes for page `pageId`, shown in the window for it.
    void windowExport(int pageId, const QString& path)
    {
        // The window's export commands draw the active page, so the wanted page is made active for
        // the export and the earlier one is restored after it; the bus test relies on that restore
        // when it checks the active page at its end.
        const int was = w.doc.activePageId();
        w.doc.setActivePage(pageId);
        w.canvas->flush();
        switch (PageExport::formatOf(path)) {
        case PageExport::Format::Svg: w.window->exportSvg(path); break;
        case PageExport::Format::Png: w.window->exportPng(path); break;
        case PageExport::Format::Pdf: w.window->exportPdf(path); break;
        // ADD_FAILURE rather than an assertion, so the active page is still restored below for a
        // path with no known suffix.
        case PageExport::Format::None: ADD_FAILURE() << "no format: " << path.toStdString(); break;
        }
        w.doc.setActivePage(was);
        w.canvas->flush();
    }
};

// The pixels of a 150 dpi page export covering a box given in page inches.
QRect pixelsOf(QRectF inches)
{
    // Pixels per scene unit; with scene units in points this is 150 / 72, so one page inch becomes
    // 150 pixels.
    const double scale = PageExport::kPngDotsPerInch / units::kPointsPerInch;
    const QPointF corner = Canvas::sheetRect().topLeft();
    // Normalised so the rectangle has a positive width and height whichever order the conversion
    // puts the corners in.
    const QRectF scene = QRectF(units::pageToScene(inches.topLeft()), units::pageToScene(inches.bottomRight()))
                             .normalized();
    // Scene points are taken from the sheet's corner, which is pixel (0, 0) of the export;
    // toAlignedRect rounds outward, so a pixel the box only partly covers still counts.
    return QRectF((scene.topLeft() - corner) * scale, (scene.bottomRight() - corner) * scale).toAlignedRect();
}

// Ink (dark pixels) of a 150 dpi page export inside a box given in page inches.
int inkIn(const QString& png, QRectF inches)
{
    // An image that fails to load is null with an empty rect, so the clipped box is empty and the
    // count is 0.
    const QImage image = QImage::fromData(readExported(png), "PNG");
    const QRect px = pixelsOf(inches).intersected(image.rect());
    int ink = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

// The same picture: SVG text, PDF bytes but for the time it was made, PNG pixels.
// Glyph edges may differ by a few grey levels with what the process rasterised before
// (Qt's glyph cache), so within the word only those are let pass.
void expectSameExport(const QString& actual, const QString& expected)
{
    const QByteArray a = readExported(actual);
    const QByteArray b = readExported(expected);
    ASSERT_FALSE(a.isEmpty()) << actual.toStdString();
    ASSERT_FALSE(b.isEmpty()) << expected.toStdString();
    switch (PageExport::formatOf(actual)) {
    case PageExport::Format::Png: {
        // Both images are brought to one pixel format, so a difference in stored format alone
        // never counts as a changed pixel.
        const QImage x = QImage::fromData(a, "PNG").convertToFormat(QImage::Format_ARGB32);
        const QImage y = QImage::fromData(b, "PNG").convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(x.isNull());
        ASSERT_EQ(x.size(), y.size());
        const QRect word = pixelsOf(kWordBox);
        int outside = 0;
        int worst = 0;
        for (int row = 0; row < x.height(); ++row)
            for (int col = 0; col < x.width(); ++col) {
                const QRgb p = x.pixel(col, row);
                const QRgb q = y.pixel(col, row);
                if (p == q)
                    continue;
                // A differing pixel outside the word fails the test by itself; inside the word
                // only the largest grey difference is kept, which may be at most 32.
                if (!word.contains(col, row))
                    ++outside;
                worst = std::max(worst, std::abs(qGray(p) - qGray(q)));
            }
        EXPECT_EQ(outside, 0) << "pixels differ outside the text";
        EXPECT_LE(worst, 32) << "the text differs";
        break;
    }
    case PageExport::Format::Pdf: {
        EXPECT_TRUE(a.startsWith("%PDF-"));
        // "[^s]" keeps /Pages, the page tree's node, out of the count, so exactly one page object
        // is expected.
        static const QRegularExpression pages(QStringLiteral("/Type\\s*/Page[^s]"));
        EXPECT_EQ(QString::fromLatin1(a).count(pages), 1);
        // The creation date differs from run to run, so it is cut from both files before the rest
        // is compared byte for byte.
        static const QRegularExpression date(QStringLiteral("/CreationDate \\([^)]*\\)"));
        EXPECT_EQ(QString::fromLatin1(a).remove(date), QString::fromLatin1(b).remove(date));
        break;
    }
    // SVG, and any other suffix, is compared as whole UTF-8 text.
    default:
        EXPECT_EQ(QString::fromUtf8(a), QString::fromUtf8(b));
    }
}

QStringList filesIn(const QTemporaryDir& dir)
{
    // Hidden entries and folders are listed too, so a leftover temporary file or a half-made
    // folder would change the list.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Member order matters: the drawing is built before the server that takes its document, and the
// service name is set before the constructor registers it.
struct ExportingHost {
    Drawing d;
    AutomationServer server{d.w.doc};
    QString service = uniqueName("export");
    Client client;

    ExportingHost()
    {
        // The export call is added to the server before it is registered on the session bus, so
        // ExportPage answers from the first request.
        PageExport::serve(server, d.w.doc);
        QString why;
        EXPECT_TRUE(server.registerOn(QDBusConnection::sessionBus(), service, &why)) << why.toStdString();
    }
    QDBusMessage exportPage(int page, const QString& path)
    {
        return client.call(service, "ExportPage", {page, path});
    }
};

} // namespace

// Page 0 is the active page, any other by ID; the suffix's case does not matter.
TEST(ExportPage, BusWritesWhatTheWindowExports)
{
    ExportingHost host;
    QTemporaryDir dir;
    const struct {
        int page;   // -1: the second page's ID
        const char* file;
        const char* windowFile;
    } cases[] = {
        {0, "bus.svg", "win.svg"},
        {0, "bus.png", "win.png"},
        {0, "bus.pdf", "win.pdf"},
        {-1, "back.PNG", "win-back.png"},
        {-1, "back.Svg", "win-back.svg"},
    };
    // Taken before any export, so the end of the test can show exporting left the drawing as it
    // was.
    const QString firstPageDocument = host.d.w.doc.identity();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int page = c.page < 0 ? host.d.second : c.page;
        const QString path = dir.filePath(QLatin1String(c.file));
        const QDBusMessage reply = host.exportPage(page, path);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The window has no page 0, so a bus case that asked for the active page is compared with
        // the window's export of that page by its own ID.
        host.d.windowExport(page == 0 ? host.d.w.page() : page, dir.filePath(QLatin1String(c.windowFile)));
        expectSameExport(path, dir.filePath(QLatin1String(c.windowFile)));
    }
    // Exporting changed nothing: same page active, same drawing, nothing to save.
    EXPECT_NE(host.d.w.page(), host.d.second);
    EXPECT_EQ(host.d.w.doc.identity(), firstPageDocument);
    // The back page's only rectangle lies at x 7 to 9, y 1 to 3, clear of kWordBox (x 2 to 6, y 4
    // to 5.5), so its export must have no ink there at all.
    EXPECT_GT(inkIn(dir.filePath(QStringLiteral("bus.png")), kWordBox), 200);   // the word was drawn
    EXPECT_EQ(inkIn(dir.filePath(QStringLiteral("back.PNG")), kWordBox), 0);
}

TEST(ExportPage, BusRefusalsNameTheirErrorAndWriteNothing)
{
    ExportingHost host;
    QTemporaryDir dir;
    // "plain" is an ordinary file, so "plain/page.png" asks to write under a file; "folder.svg" is
    // a folder with a valid suffix, so only its being a folder can be refused.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.svg")));
    const struct {
        int page;
        QString path;
        const char* error;
        const char* says;
    } cases[] = {
        {0, dir.filePath(QStringLiteral("page.txt")), "BadArgument", ".svg, .png or .pdf"},
        {0, dir.filePath(QStringLiteral("page")), "BadArgument", ".svg, .png or .pdf"},
        {0, QStringLiteral("relative/page.svg"), "BadArgument", "absolute"},
        {0, dir.filePath(QStringLiteral("missing/page.svg")), "File", "missing/page.svg"},
        {0, dir.filePath(QStringLiteral("plain/page.png")), "File", "plain/page.png"},
        {0, dir.filePath(QStringLiteral("folder.svg")), "File", "folder.svg"},
        {999, dir.filePath(QStringLiteral("page.pdf")), "NoSuchPage", "999"},
        {-5, dir.filePath(QStringLiteral("page.pdf")), "NoSuchPage", "-5"},
    };
    // Taken after that setup, so the list holds "plain" and "folder.svg" and every refusal must
    // leave it exactly so.
    const QStringList before = filesIn(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QDBusMessage reply = host.exportPage(c.page, c.path);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        // The error name is the shared prefix followed by the case's name, for example the prefix
        // plus "NoSuchPage" for pages 999 and -5.
        EXPECT_EQ(reply.errorName(), QLatin1String(chz::kErrorPrefix) + QLatin1String(c.error));
        EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(c.says))) << reply.errorMessage().toStdString();
        EXPECT_EQ(filesIn(dir), before);
        // The relative case must not create anything under the process's own working folder
        // either.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative")));
    }
    // A file that cannot be written says why.
    const QDBusMessage missing = host.exportPage(0, dir.filePath(QStringLiteral("missing/page.svg")));
    // The message carries the system's own reason for a missing parent folder, not only the path.
    EXPECT_TRUE(missing.errorMessage().contains(QStringLiteral("No such file or directory")))
        << missing.errorMessage().toStdString();
}

// The same call inside a batch, and a failed one stopping it there.
TEST(ExportPage, RunsInsideABatch)
{
    ExportingHost host;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("batch.svg"));
    const chz::BatchCallList calls{
        {QStringLiteral("ExportPage"), {QVariant(0), QVariant(path)}},
        {QStringLiteral("ExportPage"), {QVariant(0), QVariant(dir.filePath(QStringLiteral("x.bmp")))}},
        {QStringLiteral("ShapeCount"), {QVariant(0)}},
    };
    // A batch holding a failed call still gives an ordinary reply; the failure is reported in its
    // arguments.
    const QDBusMessage reply = host.client.call(host.service, "Batch", {QVariant::fromValue(calls)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Argument 1 is the failed call's place counting from 0, here the .bmp export, and argument 2
    // is that call's error name.
    EXPECT_EQ(reply.arguments().value(1).toInt(), 1);
    EXPECT_EQ(reply.arguments().value(2).toString(), QStringLiteral("BadArgument"));
    // The export before the failure was written in full and matches what the window writes.
    host.d.windowExport(host.d.w.page(), dir.filePath(QStringLiteral("win.svg")));
    expectSameExport(path, dir.filePath(QStringLiteral("win.svg")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.bmp"))));
}

namespace {

// exitCode stays -1 when the program did not finish or did not end normally, so an expected 0 or 1
// then fails.
struct HostRun {
    int exitCode = -1;
    QString err;
};

// The real program with no display, no platform chosen and no session bus.
HostRun runHost(const QStringList& args, const QString& stateHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these variables removed the program has no display, no platform setting and no session
    // bus, so it must export without any of them.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QLatin1String(name));
    // A state folder of the test's own, which the test then checks for a recovery record.
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    const QTemporaryDir runtime;   // a login session has one
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(CHZ_HOST_BINARY), args);
    HostRun run;
    // After 30 s the process is killed and waited for, so no program outlives the test; the run is
    // returned with its exit code at -1.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "chertezh did not end";
        return run;
    }
    // A crash gives -1 rather than whatever exit code QProcess reports for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

TEST(ExportCommandLine, WritesWhatTheWindowExportsWithoutADisplay)
{
    Drawing d;
    QTemporaryDir dir;
    QTemporaryDir state;
    const QString drawing = dir.filePath(QStringLiteral("in.chz"));
    d.w.window->saveFile(drawing);
    const struct {
        const char* file;
        QStringList pageArgs;
        int page;   // -1: the second page
    } cases[] = {
        {"cli.svg", {}, 0},
        {"cli.png", {}, 0},
        {"cli.PDF", {}, 0},
        {"back.png", {QStringLiteral("--page"), QStringLiteral("Back")}, -1},
        {"second.svg", {QStringLiteral("--page"), QStringLiteral("2")}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString out = dir.filePath(QLatin1String(c.file));
        // Each run passes the output path, then the drawing, then any page option.
        const HostRun run = runHost(QStringList{QStringLiteral("--export"), out, drawing} + c.pageArgs, state.path());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, QString());
        const QString windowFile = dir.filePath(QStringLiteral("win-") + QLatin1String(c.file));
        // "--page Back" gives the second page by name and "--page 2" by the number 2; both are
        // compared with the window's export of the second page.
        d.windowExport(c.page < 0 ? d.second : d.w.page(), windowFile);
        expectSameExport(out, windowFile);
    }
    EXPECT_GT(inkIn(dir.filePath(QStringLiteral("cli.png")), kWordBox), 200);   // fonts found offscreen
    EXPECT_FALSE(QFileInfo::exists(state.filePath(QStringLiteral("chertezh"))));   // no recovery record
}

TEST(ExportCommandLine, FailuresExitNonZeroSayWhyAndWriteNothing)
{
    Drawing d;
    QTemporaryDir dir;
    QTemporaryDir state;
    const QString drawing = dir.filePath(QStringLiteral("in.chz"));
    d.w.window->saveFile(drawing);
    const QString damaged = dir.filePath(QStringLiteral("damaged.chz"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first 200 bytes of a good drawing: a file that exists and starts right but is cut
        // short.
        f.write(readExported(drawing).left(200));
    }
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--export"), dir.filePath(QStringLiteral("out.bmp")), drawing}, ".svg, .png or .pdf"},
        {{QStringLiteral("--export"), out, dir.filePath(QStringLiteral("none.chz"))}, "none.chz"},
        {{QStringLiteral("--export"), out, damaged}, "damaged.chz"},
        {{QStringLiteral("--export"), out, dir.path()}, "folder"},
        {{QStringLiteral("--export"), dir.filePath(QStringLiteral("missing/out.svg")), drawing}, "No such file"},
        {{QStringLiteral("--export"), dir.filePath(QStringLiteral("in.chz/out.svg")), drawing}, "in.chz/out.svg"},
        {{QStringLiteral("--export"), out, drawing, QStringLiteral("--page"), QStringLiteral("Nowhere")}, "Nowhere"},
        {{QStringLiteral("--export"), out, drawing, QStringLiteral("--page"), QStringLiteral("3")}, "\"3\""},
        {{QStringLiteral("--export"), out}, "one drawing"},
        {{QStringLiteral("--export"), out, drawing, drawing}, "one drawing"},
        {{QStringLiteral("--export"), out, QStringLiteral("--recover"), drawing}, "--recover"},
    };
    // Taken after in.chz and damaged.chz are written, so every failing run must leave the folder
    // exactly as listed.
    const QStringList before = filesIn(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const HostRun run = runHost(c.args, state.path());
        // Every failure exits with exactly 1, and its message begins with the program's name and a
        // colon.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("chertezh: "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        EXPECT_EQ(filesIn(dir), before);
    }
}
