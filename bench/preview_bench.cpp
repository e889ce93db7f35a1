// The construction preview: working it out with the builders' own arithmetic (a
// 100 x 100 grid, a turned circle of 10,000 copies) over a host in this process, and
// the host window's layer painting a preview of 1,000,000 copies.
#include "bench_main.h"
#include "builders/preview.h"
#include "model/document.h"
#include "previewlayer.h"
#include "testsupport/locallink.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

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
    p->copies.reserve(3'000'000);
    for (int r = 0; r < 1000; ++r)
        for (int c = 0; c < 1000; ++c)
            p->copies.insert(p->copies.end(), {c * 0.2, r * 0.2, 0.3});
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
