// The host at scale, through what a user or the add-on touches: a real host process
// driven over D-Bus by the add-on's builders and its «Отмена», and the host's window
// in process for painting. Each mode prints "key value" lines that bench/table.sh reads.
//
//   scale_bench grid   <side> [--undo <bound s>]   side x side grid over the link; host Undo after it
//   scale_bench circle <count>                    circular array with turned copies over the link
//   scale_bench files  <shapes> <path>            build, memory, Save, «Отмена», Open in a new host
//   scale_bench paint  <path>                     window opens the file: first paint, zoom frames
//
// Run the link modes under dbus-run-session; each starts its own host process.
#include "app/controller.h"
#include "benchsupport.h"
#include "builders/circulararray.h"
#include "builders/rectarray.h"
#include "canvas.h"
#include "host/dbuslink.h"
#include "mainwindow.h"
#include "model/document.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::put;
using bench::seconds;
using Host = bench::HostProcess;

// The work, then the host's answer to a cheap call sent after it: every clock of work
// over the link here (grid, circle, «Отмена», Undo) stops there.
template <class Work>
double untilSettled(const Host& host, Work&& work, int boundMs = 600000)
{
    QElapsedTimer t;
    t.start();
    work();
    const double settle = host.settle(boundMs);
    const double s = seconds(t);
    return settle < 0 ? -s : s;
}

struct Built {
    double seconds = 0;   // from the builder's first call to the host's answer after its work
    double builder = 0;   // until the builder returned
    qint64 copies = 0;
};

// A rows x columns grid of a 0.1 in square at 5 mm pitch, from the add-on's builder;
// the journal, when given, is the add-on's own (for its «Отмена»).
Built buildGrid(const Host& host, int rows, int columns, bench::Journal* journal = nullptr)
{
    bench::Journal own;
    bench::Journal& j = journal ? *journal : own;
    const host::Shape source = host.app().ActivePage().DrawRectangle(0, 0, 0.1, 0.1);
    builders::RectArrayInput in;
    in.shapeName = source.Name();
    in.rows = static_cast<qint16>(rows);
    in.columns = static_cast<qint16>(columns);
    in.rowPitchMm = 5;
    in.columnPitchMm = 5;
    host.settle();
    Built b;
    QElapsedTimer builder;
    b.seconds = untilSettled(host, [&] {
        builders::BuildEnv env = j.env(host.app());
        builder.start();
        const builders::BuildResult r = builders::buildRectArray(env, in);
        b.builder = seconds(builder);
        b.copies = r.copies;
        if (r.outcome != builders::Outcome::Built)
            std::fprintf(stderr, "grid build failed: %s\n", qPrintable(r.failure));
    });
    return b;
}

int gridMode(int side, double undoBoundS)
{
    const Host host(QStringLiteral("Grid"), {QStringLiteral("--max-shapes"), QStringLiteral("4000000")});
    if (!host.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(host.error()));
        return 2;
    }
    const double rssBefore = host.rss();
    const qint64 busPid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.DBus")).value();
    const qint64 self = QCoreApplication::applicationPid();
    const double cpu0[3] = {bench::cpuSeconds(self), bench::cpuSeconds(host.pid()), bench::cpuSeconds(busPid)};
    const Built b = buildGrid(host, side, side);
    // Where the CPU went (10 ms ticks): the add-on, the host, the bus daemon.
    const double copies = std::max<qint64>(1, b.copies);
    put("grid_addon_cpu_us_per_copy", (bench::cpuSeconds(self) - cpu0[0]) / copies * 1e6);
    put("grid_host_cpu_us_per_copy", (bench::cpuSeconds(host.pid()) - cpu0[1]) / copies * 1e6);
    put("grid_bus_cpu_us_per_copy", (bench::cpuSeconds(busPid) - cpu0[2]) / copies * 1e6);
    put("grid_copies", b.copies);
    put("grid_build_s", b.builder);
    put("grid_host_drain_s", b.seconds - b.builder);   // host work left when the builder returned
    put("grid_us_per_copy", b.seconds / copies * 1e6);
    put("grid_host_bytes_per_shape", (host.rss() - rssBefore) / std::max<qint64>(1, b.copies + 1));
    if (undoBoundS > 0) {
        // As the grid: from sending Undo to the host's answer to the next call.
        // Negative: no answer within the bound.
        double reply = 0;
        const double s = untilSettled(host, [&] {
            reply = host.timedCall(QStringLiteral("Undo"), {}, int(undoBoundS * 1000));
        }, int(undoBoundS * 1000));
        put("grid_host_undo_reply_s", reply);
        put("grid_host_undo_s", reply < 0 ? -std::abs(s) : s);
    }
    return b.copies == qint64(side) * side - 1 ? 0 : 1;
}

int circleMode(int count)
{
    const Host host(QStringLiteral("Circle"));
    if (!host.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(host.error()));
        return 2;
    }
    const host::Application& app = host.app();
    const host::Shape centre = app.ActivePage().DrawRectangle(4, 4, 4.1, 4.1);
    const host::Shape source = app.ActivePage().DrawRectangle(6, 3.95, 6.2, 4.05);
    const QString sourceName = source.Name();
    bench::Journal journal;
    builders::CircularArrayInput in;
    in.shapeName = [&] { return sourceName; };
    in.centreName = centre.Name();
    in.itemCount = static_cast<qint16>(count);
    in.arcAngle = 360;
    in.step = [] { return false; };
    in.turn = [] { return true; };
    host.settle();
    builders::BuildResult r;
    QElapsedTimer builder;
    double build = 0;
    const double total = untilSettled(host, [&] {
        builders::BuildEnv env = journal.env(app);
        builder.start();
        r = builders::buildCircularArray(env, in);
        build = seconds(builder);
    });
    if (r.outcome != builders::Outcome::Built)
        std::fprintf(stderr, "circular build failed: %s\n", qPrintable(r.failure));
    put("circle_copies", r.copies);
    put("circle_build_s", build);
    put("circle_total_s", total);
    return r.copies == count - 1 ? 0 : 1;
}

int filesMode(int shapes, const QString& path)
{
    const int columns = 400, rows = (shapes + columns - 1) / columns;
    double openS = 0, emptyRss = 0, openedRss = 0;
    {
        modAddon::Controller addon;
        const Host host(QStringLiteral("Files"), {QStringLiteral("--max-shapes"), QStringLiteral("4000000")});
        if (!host.error().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(host.error()));
            return 2;
        }
        const double rssBefore = host.rss();
        addon.AppHost = host.app();
        bench::Journal journal;
        const Built b = buildGrid(host, rows, columns, &journal);
        addon.CreatedIds = journal.ids;
        addon.CreatedPageId = journal.page;
        addon.CreatedDocumentId = journal.document;
        const qint64 count = b.copies + 1;
        put("files_shapes", count);
        put("files_host_bytes_per_shape", (host.rss() - rssBefore) / count);
        QFile::remove(path);
        put("files_save_s", host.timedCall(QStringLiteral("Save"), {QFileInfo(path).absoluteFilePath()}));
        put("files_bytes_per_shape", double(QFileInfo(path).size()) / count);
        host.settle();

        // The add-on's «Отмена» of the whole build, as its button runs it; as the grid,
        // until the host answers the next call.
        QElapsedTimer reply;
        double replyS = 0;
        put("files_addon_undo_s", untilSettled(host, [&] {
            reply.start();
            addon.DelArr();
            replyS = seconds(reply);
        }));
        put("files_addon_undo_reply_s", replyS);   // until «Отмена» returned
        const int left = host.app().link().wait(host.app().link().call(QStringLiteral("ShapeCount"), {0})).toInt();
        if (left != 1)
            std::fprintf(stderr, "«Отмена» left %d shapes, expected 1\n", left);
    }
    {
        const Host host(QStringLiteral("Open"), {QStringLiteral("--max-shapes"), QStringLiteral("4000000")});
        if (!host.error().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(host.error()));
            return 2;
        }
        emptyRss = host.rss();
        // A fresh host has nothing unsaved: a plain Open, which never drops changes.
        openS = host.timedCall(QStringLiteral("Open"), {QFileInfo(path).absoluteFilePath()});
        put("files_open_s", openS);
        put("files_open_drain_s", host.settle());   // host work queued by the open (canvas)
        openedRss = host.rss();
        const int count = host.app().link().wait(host.app().link().call(QStringLiteral("ShapeCount"), {0})).toInt();
        put("files_opened_bytes_per_shape", (openedRss - emptyRss) / std::max(1, count));
    }
    return 0;
}

// Shapes of the page whose pin the view shows, and the smallest of them on screen (px).
std::pair<int, double> inView(const model::Document& doc, const Canvas& canvas)
{
    const QRect r = canvas.viewport()->rect();
    const QRectF page = QRectF(canvas.pagePoint(r.topLeft()), canvas.pagePoint(r.bottomRight())).normalized();
    const double pxPerInch = std::abs(canvas.viewPoint({1, 0}).x() - canvas.viewPoint({0, 0}).x());
    int count = 0;
    double smallest = 1e300;
    for (const auto& [id, shape] : doc.activePage().shapes()) {
        const double x = shape->value(model::CellId::PinX), y = shape->value(model::CellId::PinY);
        if (!page.contains(x, y))
            continue;
        ++count;
        smallest = std::min(smallest, std::max(shape->value(model::CellId::Width), shape->value(model::CellId::Height)) * pxPerInch);
    }
    return {count, count ? smallest : 0};
}

// Median repaint time of 12 zoom steps, out by `factor` and back in about the view's
// centre, starting from the current zoom.
double zoomFrameMs(Canvas* canvas, double factor)
{
    std::vector<double> frames;
    for (int i = 0; i < 12; ++i) {
        QElapsedTimer f;
        f.start();
        canvas->zoomBy(i % 2 == 0 ? 1 / factor : factor);
        canvas->viewport()->repaint();
        frames.push_back(seconds(f));
    }
    std::sort(frames.begin(), frames.end());
    return frames[frames.size() / 2] * 1e3;
}

int paintMode(const QString& path)
{
    model::Document doc;
    MainWindow window(doc);
    window.resize(1600, 1100);
    window.show();
    QCoreApplication::processEvents();
    Canvas* canvas = window.canvas();
    QElapsedTimer t;
    t.start();
    window.loadFile(path);
    const double open = seconds(t);
    QElapsedTimer p;
    p.start();
    QCoreApplication::processEvents();
    canvas->flush();
    canvas->viewport()->repaint();
    const double firstPaint = seconds(p);
    put("paint_open_s", open);
    put("paint_first_paint_s", firstPaint);   // from the open's return to the first frame drawn
    put("paint_open_to_frame_s", seconds(t));
    put("paint_shapes", doc.activePage().count());

    // The whole page in view: at this zoom every shape is under the canvas's 4 px and
    // drawn as a block of pixels. Zoom steps out by 1.25 and back keep all in view.
    canvas->fitPage();
    canvas->viewport()->repaint();
    const auto [all, allPx] = inView(doc, *canvas);
    put("paint_zoom_shapes", all);
    put("paint_zoom_shape_px", allPx);   // on screen; every shape is this size
    put("paint_zoom_frame_ms", zoomFrameMs(canvas, 1.25));

    // Zoomed in about the page's middle until at most N shapes are in view and every
    // one is drawn as a shape (4 px or more, the canvas's limit for a pixel block,
    // also after the step out); steps out by 1.1 and back.
    for (const int wanted : {10000, 1000}) {
        canvas->fitPage();
        for (int guard = 0; guard < 400; ++guard) {
            const auto [count, smallest] = inView(doc, *canvas);
            if (count <= wanted && smallest / 1.1 >= 4)
                break;
            canvas->zoomBy(1.02);
        }
        canvas->viewport()->repaint();
        const auto [in, smallest] = inView(doc, *canvas);
        canvas->zoomBy(1 / 1.1);
        const int out = inView(doc, *canvas).first;
        canvas->zoomBy(1.1);
        const QByteArray key = "paint_zoom" + QByteArray::number(wanted / 1000) + "k";
        put(key + "_shapes", in);
        put(key + "_shapes_out", out);          // in view after the step out
        put(key + "_smallest_px", smallest / 1.1);   // a shape's size after the step out
        put(key + "_frame_ms", zoomFrameMs(canvas, 1.1));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("paint"))
        return paintMode(args.value(2));
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 2;
    }
    try {
        if (mode == QLatin1String("grid")) {
            const int i = args.indexOf(QStringLiteral("--undo"));
            return gridMode(args.value(2).toInt(), i > 0 ? args.value(i + 1).toDouble() : 0);
        }
        if (mode == QLatin1String("circle"))
            return circleMode(args.value(2).toInt());
        if (mode == QLatin1String("files"))
            return filesMode(args.value(2).toInt(), args.value(3));
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "host error %s: %s\n", qPrintable(e.name()), e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: scale_bench grid <side> [--undo <s>] | circle <count> | files <shapes> <path> | paint <path>\n");
    return 2;
}
