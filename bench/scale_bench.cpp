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
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// CPU seconds a process has used so far (all its threads), or -1.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command name: state is the first, utime the 12th, stime the 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

void put(const char* key, double value) { std::printf("%s %.6g\n", key, value); std::fflush(stdout); }

// Resident memory of a process, bytes (0 when unreadable).
double rssBytes(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

// A host process of our own on the session bus, its window offscreen.
class Host {
public:
    explicit Host(const QString& tag)
        : service_(QStringLiteral("org.chertezh.ScaleBench%1%2").arg(tag).arg(QCoreApplication::applicationPid()))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(CHZ_HOST_BINARY),
                       {QStringLiteral("--service"), service_, QStringLiteral("--max-shapes"), QStringLiteral("4000000")});
        for (int i = 0; i < 400 && !QDBusConnection::sessionBus().interface()->isServiceRegistered(service_); ++i)
            QThread::msleep(25);
        app_.emplace(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service_));
        settle();
    }
    ~Host()
    {
        app_.reset();
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    const host::Application& app() const { return *app_; }
    qint64 pid() const { return process_.processId(); }
    double rss() const { return rssBytes(pid()); }

    // A raw call with its own bound, for the calls that may take long (files, Undo).
    // Returns the seconds taken, or a negative number when no answer came in time.
    double timedCall(const QString& method, const QVariantList& args, int boundMs) const
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service_, QString::fromLatin1(host::kObjectPath),
                                                        QStringLiteral("org.chertezh.Host1"), method);
        m.setArguments(args);
        QElapsedTimer t;
        t.start();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, boundMs);
        const double s = seconds(t);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "%s: %s %s\n", qPrintable(method), qPrintable(reply.errorName()),
                         qPrintable(reply.errorMessage()));
            return -s;
        }
        return s;
    }
    // Lets the host finish what its event loop still holds (canvas refresh): one
    // blocking call answered after it.
    void settle() const { timedCall(QStringLiteral("ShapeCount"), {0}, 600000); }

private:
    QString service_;
    QProcess process_;
    std::optional<host::Application> app_;
};

struct Built {
    double seconds = 0;
    qint64 copies = 0;
};

Built buildGrid(const host::Application& app, int rows, int columns, QString* journal = nullptr,
                int* journalPage = nullptr, QString* journalDocument = nullptr)
{
    QString ownJournal;
    int ownPage = 0;
    QString ownDocument;
    const host::Shape source = app.ActivePage().DrawRectangle(0, 0, 0.1, 0.1);
    builders::BuildEnv env(app);
    env.journal = journal ? journal : &ownJournal;
    env.journalPage = journalPage ? journalPage : &ownPage;
    env.journalDocument = journalDocument ? journalDocument : &ownDocument;
    builders::RectArrayInput in;
    in.shapeName = source.Name();
    in.rows = static_cast<qint16>(rows);
    in.columns = static_cast<qint16>(columns);
    in.rowPitchMm = 5;
    in.columnPitchMm = 5;
    QElapsedTimer t;
    t.start();
    const builders::BuildResult r = builders::buildRectArray(env, in);
    Built b{seconds(t), r.copies};
    if (r.outcome != builders::Outcome::Built)
        std::fprintf(stderr, "grid build failed: %s\n", qPrintable(r.failure));
    return b;
}

int gridMode(int side, double undoBoundS)
{
    const Host host(QStringLiteral("Grid"));
    const double rssBefore = host.rss();
    const qint64 busPid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.DBus")).value();
    const double cpu0[3] = {cpuSeconds(QCoreApplication::applicationPid()), cpuSeconds(host.pid()), cpuSeconds(busPid)};
    const Built b = buildGrid(host.app(), side, side);
    QElapsedTimer t;
    t.start();
    host.settle();
    const double drain = seconds(t);
    // Where the CPU went (10 ms ticks): the add-on, the host, the bus daemon.
    const double copies = std::max<qint64>(1, b.copies);
    put("grid_addon_cpu_us_per_copy", (cpuSeconds(QCoreApplication::applicationPid()) - cpu0[0]) / copies * 1e6);
    put("grid_host_cpu_us_per_copy", (cpuSeconds(host.pid()) - cpu0[1]) / copies * 1e6);
    put("grid_bus_cpu_us_per_copy", (cpuSeconds(busPid) - cpu0[2]) / copies * 1e6);
    put("grid_copies", b.copies);
    put("grid_build_s", b.seconds);
    put("grid_host_drain_s", drain);   // host work left when the builder returned
    put("grid_us_per_copy", (b.seconds + drain) / std::max<qint64>(1, b.copies) * 1e6);
    put("grid_host_bytes_per_shape", (host.rss() - rssBefore) / std::max<qint64>(1, b.copies + 1));
    if (undoBoundS > 0) {
        // The reply to Undo may come before the window has caught up: the undo counts
        // as done when the host answers the next call. Negative: no answer within the bound.
        const double s = host.timedCall(QStringLiteral("Undo"), {}, int(undoBoundS * 1000));
        put("grid_host_undo_reply_s", s);
        if (s > 0) {
            const double next = host.timedCall(QStringLiteral("ShapeCount"), {0}, int((undoBoundS - s) * 1000) + 1);
            put("grid_host_undo_s", next > 0 ? s + next : next - s);
        }
    }
    return b.copies == qint64(side) * side - 1 ? 0 : 1;
}

int circleMode(int count)
{
    const Host host(QStringLiteral("Circle"));
    const host::Application& app = host.app();
    const host::Shape centre = app.ActivePage().DrawRectangle(4, 4, 4.1, 4.1);
    const host::Shape source = app.ActivePage().DrawRectangle(6, 3.95, 6.2, 4.05);
    const QString sourceName = source.Name();
    QString journal, document;
    int page = 0;
    builders::BuildEnv env(app);
    env.journal = &journal;
    env.journalPage = &page;
    env.journalDocument = &document;
    builders::CircularArrayInput in;
    in.shapeName = [&] { return sourceName; };
    in.centreName = centre.Name();
    in.itemCount = static_cast<qint16>(count);
    in.arcAngle = 360;
    in.step = [] { return false; };
    in.turn = [] { return true; };
    QElapsedTimer t;
    t.start();
    const builders::BuildResult r = builders::buildCircularArray(env, in);
    const double build = seconds(t);
    host.settle();
    const double total = seconds(t);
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
        const Host host(QStringLiteral("Files"));
        const double rssBefore = host.rss();
        addon.AppHost = host.app();
        const Built b = buildGrid(host.app(), rows, columns, &addon.CreatedIds, &addon.CreatedPageId,
                                  &addon.CreatedDocumentId);
        host.settle();
        const qint64 count = b.copies + 1;
        put("files_shapes", count);
        put("files_host_bytes_per_shape", (host.rss() - rssBefore) / count);
        QFile::remove(path);
        put("files_save_s", host.timedCall(QStringLiteral("Save"), {QFileInfo(path).absoluteFilePath()}, 600000));
        put("files_bytes_per_shape", double(QFileInfo(path).size()) / count);

        // The add-on's «Отмена» of the whole build, as its button runs it.
        QElapsedTimer t;
        t.start();
        addon.DelArr();
        put("files_addon_undo_s", seconds(t));
        const int left = host.app().link().wait(host.app().link().call(QStringLiteral("ShapeCount"), {0})).toInt();
        if (left != 1)
            std::fprintf(stderr, "«Отмена» left %d shapes, expected 1\n", left);
    }
    {
        const Host host(QStringLiteral("Open"));
        emptyRss = host.rss();
        // A fresh host has nothing unsaved: a plain Open, which never drops changes.
        openS = host.timedCall(QStringLiteral("Open"), {QFileInfo(path).absoluteFilePath()}, 600000);
        QElapsedTimer t;
        t.start();
        host.settle();
        put("files_open_s", openS);
        put("files_open_drain_s", seconds(t));   // host work queued by the open (canvas)
        openedRss = host.rss();
        const int count = host.app().link().wait(host.app().link().call(QStringLiteral("ShapeCount"), {0})).toInt();
        put("files_opened_bytes_per_shape", (openedRss - emptyRss) / std::max(1, count));
    }
    return 0;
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

    // Zoom steps about the fitted page, out and back in: every shape stays in view.
    canvas->fitPage();
    canvas->viewport()->repaint();
    std::vector<double> frames;
    for (int i = 0; i < 12; ++i) {
        QElapsedTimer f;
        f.start();
        canvas->zoomBy(i % 2 == 0 ? 1 / 1.25 : 1.25);
        canvas->viewport()->repaint();
        frames.push_back(seconds(f));
    }
    std::sort(frames.begin(), frames.end());
    put("paint_zoom_frame_ms", frames[frames.size() / 2] * 1e3);
    put("paint_shapes", doc.activePage().count());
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
