// The construction preview: working it out with the builders' own arithmetic (a
// 100 x 100 grid, a turned circle of 10,000 copies) over a host in this process, and
// the host window's layer painting a preview of 1,000,000 copies.
// Then the way from a key in a field to the preview painted, piece by piece, for three
// sizes, printed as one table at the end (run under dbus-run-session).
#include "bench_main.h"
#include "benchsupport.h"
#include "builders/preview.h"
#include "canvas.h"
#include "host/dbuslink.h"
#include "model/document.h"
#include "previewlayer.h"
#include "testsupport/locallink.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct LocalHost {
    model::Document doc{model::Syntax::point()};
    std::shared_ptr<host::LocalLink> link = std::make_shared<host::LocalLink>(doc);
    int page = doc.activePageId();
    int shape = doc.drawRectangle(page, 1, 1, 1.2, 1.1);
    int centre = doc.drawRectangle(page, 4, 4, 4.1, 4.1, model::Geometry::Ellipse);
    QString name(int id) const { return doc.shape(page, id).name; }
};

void BM_PreviewGrid100x100(benchmark::State& state)
{
    LocalHost h;
    builders::BuildEnv env{host::Application(h.link)};
    builders::RectArrayInput in;
    in.shapeName = h.name(h.shape);
    in.rows = 100;
    in.columns = 100;
    in.rowPitchMm = 5;
    in.columnPitchMm = 5;
    for (auto _ : state) {
        const builders::PreviewResult r = builders::previewRectArray(env, in);
        if (r.data.count() != 9999)
            state.SkipWithError("wrong preview");
        benchmark::DoNotOptimize(r.data.copies.data());
    }
    state.SetItemsProcessed(state.iterations() * 9999);
}

void BM_PreviewCircle10000Turned(benchmark::State& state)
{
    LocalHost h;
    builders::BuildEnv env{host::Application(h.link)};
    builders::CircularArrayInput in;
    in.shapeName = [name = h.name(h.shape)] { return name; };
    in.centreName = h.name(h.centre);
    in.itemCount = 10000;
    in.arcAngle = 360;
    in.step = [] { return false; };
    in.turn = [] { return true; };
    for (auto _ : state) {
        const builders::PreviewResult r = builders::previewCircularArray(env, in);
        if (r.data.count() != 9999)
            state.SkipWithError("wrong preview");
        benchmark::DoNotOptimize(r.data.copies.data());
    }
    state.SetItemsProcessed(state.iterations() * 9999);
}

// 1,000 x 1,000 turned copies of a 0.1 x 0.05 in rectangle, 0.2 in apart.
std::shared_ptr<const model::Preview> millionCopies()
{
    auto p = std::make_shared<model::Preview>();
    p->width = 0.1;
    p->height = 0.05;
    p->locPinX = 0.05;
    p->locPinY = 0.025;
    std::vector<double> copies;
    copies.reserve(3'000'000);
    for (int r = 0; r < 1000; ++r)
        for (int c = 0; c < 1000; ++c)
            copies.insert(copies.end(), {c * 0.2, r * 0.2, 0.3});
    p->copies = std::move(copies);
    return p;
}

PreviewLayer& millionLayer()
{
    static PreviewLayer layer = [] {
        PreviewLayer l;
        l.set(millionCopies());
        return l;
    }();
    return layer;
}

void BM_PreviewLayerIndex1M(benchmark::State& state)
{
    const auto p = millionCopies();
    for (auto _ : state) {
        PreviewLayer layer;
        layer.set(p);
        benchmark::DoNotOptimize(layer.bounds());
    }
}

// Paints into a 1600 x 1131 image with the view scaled so that `pixelsPerInch` holds:
// arg 0 fits all million copies (each a pixel block), arg 1 shows a part at 96 ppi
// where copies are drawn as outlines.
void BM_PreviewLayerPaint1M(benchmark::State& state)
{
    PreviewLayer& layer = millionLayer();
    QImage image(1600, 1131, QImage::Format_ARGB32_Premultiplied);
    const QRectF all = layer.bounds();
    const bool whole = state.range(0) == 0;
    const double scale = whole ? std::min(image.width() / all.width(), image.height() / all.height()) : 96.0 / 72.0;
    qsizetype looked = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(-all.topLeft());
        const QRectF area = painter.worldTransform().inverted().mapRect(QRectF(image.rect()));
        looked = layer.paint(&painter, area);
    }
    state.counters["items"] = double(looked);
}

} // namespace

BENCHMARK(BM_PreviewGrid100x100)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PreviewCircle10000Turned)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PreviewLayerIndex1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreviewLayerPaint1M)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Arg(0)->Arg(1);

namespace {

// ---- from a key to the preview painted ----------------------------------------------

enum class Size { Grid, Circle, Million };
constexpr Size kSizes[] = {Size::Grid, Size::Circle, Size::Million};
const char* sizeName(Size s)
{
    switch (s) {
    case Size::Grid: return "grid 100x100";
    case Size::Circle: return "circle 10k";
    case Size::Million: return "grid 1000x1000";
    }
    return "";
}
qsizetype sizeCount(Size s) { return s == Size::Million ? 999'999 : 9'999; }

// The source (and centre) a construction of each size copies, in inches: the grids a
// small box at 5 mm and 0.5 mm pitch, the circle turned copies about a centre 3 in off.
struct Picks {
    QString source, centre;
};
const double kSourceBox[2][4] = {{1, 1, 1.1, 1.05}, {1, 1, 1.01, 1.005}};
const double kCentreBox[4] = {4, 4, 4.1, 4.1};

// Works the construction out as the add-on does after a key: over `app`, handling
// its events every 20 ms.
builders::PreviewResult compute(const host::Application& app, Size size, const Picks& picks)
{
    builders::BuildEnv env(app);
    env.progressIntervalMs = 20;
    env.progress = [](qint64, qint64) {
        QCoreApplication::processEvents();
        return true;
    };
    if (size == Size::Circle) {
        builders::CircularArrayInput in;
        in.shapeName = [name = picks.source] { return name; };
        in.centreName = picks.centre;
        in.itemCount = 10000;
        in.arcAngle = 360;
        in.step = [] { return false; };
        in.turn = [] { return true; };
        return builders::previewCircularArray(env, in);
    }
    builders::RectArrayInput in;
    in.shapeName = picks.source;
    in.rows = in.columns = size == Size::Grid ? 100 : 1000;
    in.rowPitchMm = in.columnPitchMm = size == Size::Grid ? 5 : 0.5;
    return builders::previewRectArray(env, in);
}

// A host process with a page of each size's picks.
struct RemoteHost {
    bench::HostProcess process{QStringLiteral("preview")};
    std::map<Size, std::pair<int, Picks>> pages;

    // Makes the page of `size` the active one; its picks.
    const Picks& use(Size size)
    {
        const host::Application& app = process.app();
        auto it = pages.find(size);
        if (it == pages.end()) {
            Picks p;
            const double* box = kSourceBox[size == Size::Million ? 1 : 0];
            p.source = bench::freshPage(app, box[0], box[1], box[2], box[3]);
            p.centre = app.ActivePage().DrawRectangle(kCentreBox[0], kCentreBox[1], kCentreBox[2], kCentreBox[3]).Name();
            it = pages.emplace(size, std::pair(app.ActivePage().ID(), p)).first;
        }
        app.link().call(QStringLiteral("SetActivePage"), {it->second.first});
        app.flush();
        return it->second.second;
    }
};
std::unique_ptr<RemoteHost> theRemote;
RemoteHost* remote(benchmark::State& state)
{
    if (!theRemote)
        theRemote = std::make_unique<RemoteHost>();
    if (!theRemote->process.error().isEmpty()) {
        state.SkipWithError(theRemote->process.error().toStdString().c_str());
        return nullptr;
    }
    return theRemote.get();
}

// The host's part in this process: the drawing with the picks, the preview worked out
// over it, and a canvas of the host window's default size.
struct LocalScene {
    model::Document doc{model::Syntax::point()};
    int page = doc.activePageId();
    int source = 0;
    builders::PreviewResult result;
    QByteArray copies, lines, places;

    explicit LocalScene(Size size)
    {
        const double* box = kSourceBox[size == Size::Million ? 1 : 0];
        source = doc.drawRectangle(page, box[0], box[1], box[2], box[3]);
        const int centre = doc.drawRectangle(page, kCentreBox[0], kCentreBox[1], kCentreBox[2], kCentreBox[3]);
        doc.deselectAll();
        result = compute(host::Application(std::make_shared<host::LocalLink>(doc)), size,
                         {doc.shape(page, source).name, doc.shape(page, centre).name});
        auto pack = [](const std::vector<double>& v) {
            QByteArray b(qsizetype(v.size() * sizeof(double)), Qt::Uninitialized);
            for (size_t i = 0; i < v.size(); ++i)
                qToLittleEndian(v[i], b.data() + i * sizeof(double));
            return b;
        };
        copies = pack(result.data.copies);
        lines = pack(result.data.lines);
        places = pack(result.data.letterPlaces);
        seal();
    }
    // The form the link sends it in: a sealed memory file for a large one, as
    // DBusLink does, else the bytes.
    int sealed = -1;
    void seal()
    {
        if (copies.size() + lines.size() + places.size() < host::DBusLink::kSharedPreviewBytes)
            return;
        sealed = ::memfd_create("bench-preview", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        for (const QByteArray* part : {&copies, &lines, &places})
            if (::write(sealed, part->constData(), size_t(part->size())) != part->size())
                std::abort();
        if (::fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)
            std::abort();
    }
    LocalScene(const LocalScene&) = delete;
    LocalScene& operator=(const LocalScene&) = delete;
    ~LocalScene()
    {
        if (sealed >= 0)
            ::close(sealed);
    }
    std::shared_ptr<const model::Preview> apply() const
    {
        if (sealed >= 0)
            return std::make_shared<const model::Preview>(model::makePreviewShared(
                doc, page, source, sealed, qint64(result.data.copies.size() / 3), qint64(result.data.lines.size() / 4),
                result.data.letters));
        return std::make_shared<const model::Preview>(
            model::makePreview(doc, page, source, copies, lines, result.data.letters, places));
    }
};

bool wrong(benchmark::State& state, const builders::PreviewResult& r, Size size)
{
    if (r.build.outcome == builders::Outcome::Built && r.data.count() == sizeCount(size))
        return false;
    state.SkipWithError("wrong preview");
    return true;
}

// The add-on's computation after a key: the picks read from a host process over the
// bus, the builders' arithmetic over the recording link, the arrays SetPreview takes.
void BM_LatencyCompute(benchmark::State& state, Size size)
{
    RemoteHost* host = remote(state);
    if (!host)
        return;
    const Picks picks = host->use(size);
    for (auto _ : state) {
        const builders::PreviewResult r = compute(host->process.app(), size, picks);
        if (wrong(state, r, size))
            break;
    }
}

// The wire: packing the arrays (a large preview: writing them into a sealed memory
// file), the SetPreview call over the session bus to the host process and its reply
// (the host checks, unpacks or maps, and indexes the preview before it answers). The
// host's paint that follows is let run outside the clock.
void BM_LatencyWire(benchmark::State& state, Size size)
{
    RemoteHost* host = remote(state);
    if (!host)
        return;
    const host::Application& app = host->process.app();
    const builders::PreviewResult r = compute(app, size, host->use(size));
    if (wrong(state, r, size))
        return;
    for (auto _ : state) {
        const host::CallHandle call = builders::sendPreview(app.link(), r.data);
        app.link().wait(call);
        state.PauseTiming();
        host->process.settle();
        state.ResumeTiming();
    }
    builders::clearPreview(app.link());
    app.flush();
}

// The host's apply alone, in this process: checking and unpacking SetPreview's arrays
// (for the large size mapping and checking the sealed memory file the link sends
// instead; making it is the client's part, outside the clock) and indexing them for
// the canvas (part of the wire's reply time).
void BM_LatencyApply(benchmark::State& state, Size size)
{
    const LocalScene scene(size);
    if (wrong(state, scene.result, size))
        return;
    for (auto _ : state) {
        PreviewLayer layer;
        layer.set(scene.apply());
        benchmark::DoNotOptimize(layer.bounds());
    }
}

// One repaint of a canvas of the host window's default size (1100 x 760 less its bars:
// 1000 x 640) zoomed so that the whole construction shows: page, shapes and preview.
void BM_LatencyPaint(benchmark::State& state, Size size)
{
    LocalScene scene(size);
    if (wrong(state, scene.result, size))
        return;
    Canvas canvas(scene.doc);
    canvas.resize(1000, 640);
    canvas.show();
    QCoreApplication::processEvents();
    canvas.flush();
    canvas.setPreview(scene.apply());
    const QRectF all = canvas.previewLayer().bounds();
    const double scale = 0.95 * std::min(canvas.viewport()->width() / all.width(), canvas.viewport()->height() / all.height());
    canvas.setTransform(QTransform::fromScale(scale, scale));
    canvas.centerOn(all.center());
    canvas.viewport()->repaint();
    for (auto _ : state)
        canvas.viewport()->repaint();
}

const bool latencyRegistered = [] {
    for (const Size size : kSizes) {
        const std::string tail = std::string("/") + sizeName(size);
        const int rounds = size == Size::Million ? 3 : 20;
        benchmark::RegisterBenchmark(("Latency/compute" + tail).c_str(), BM_LatencyCompute, size)
            ->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();
        benchmark::RegisterBenchmark(("Latency/wire" + tail).c_str(), BM_LatencyWire, size)
            ->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();
        benchmark::RegisterBenchmark(("Latency/apply" + tail).c_str(), BM_LatencyApply, size)
            ->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();
        benchmark::RegisterBenchmark(("Latency/paint" + tail).c_str(), BM_LatencyPaint, size)
            ->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();
    }
    return bench::aroundRuns([] { return true; }, [](const bench::Results& results) {
        theRemote.reset();
        auto ms = [&](const char* piece, Size size) -> double {
            const auto it = results.find(std::string("Latency/") + piece + "/" + sizeName(size));
            return it == results.end() ? std::nan("") : it->second * 1000;
        };
        std::printf("\nFrom a key to the preview painted, ms (real time, mean of the iterations):\n");
        std::printf("%-16s %9s %9s %14s %9s %9s\n", "size", "compute", "wire", "(apply in it)", "paint", "sum");
        for (const Size size : kSizes) {
            const double sum = ms("compute", size) + ms("wire", size) + ms("paint", size);
            std::printf("%-16s %9.1f %9.1f %14.1f %9.1f %9.1f\n", sizeName(size), ms("compute", size),
                        ms("wire", size), ms("apply", size), ms("paint", size), sum);
        }
    });
}();

} // namespace
