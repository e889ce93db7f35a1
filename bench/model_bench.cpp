// Lookups, duplicates and deletes cost the same on a page of 100,000 shapes as on an
// empty one: prints both and their ratio, from one run.
#include "model/automation.h"
#include "model/document.h"
#include "model/fileformat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <optional>
#include <cstdio>
#include <ctime>
#include <malloc.h>

namespace {

struct Costs {
    double duplicate = 0, remove = 0, lookup = 0; // ns per operation, best of 5 rounds
};

Costs measure(int extraShapes)
{
    model::Document doc(model::Syntax::point());
    const int p = doc.activePageId();
    const int seed = doc.drawRectangle(p, 0, 0, 1, 1);
    for (int i = 0; i < extraShapes; ++i)
        doc.drawRectangle(p, i, 0, i + 1, 1);
    model::Automation automation(doc);
    const QVariantList lookupArgs{0, QStringLiteral("name:Sheet.1"), QStringLiteral("PinX")};
    const auto best = [](auto&& op, int count) {
        qint64 bestNs = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer t;
            t.start();
            op(count);
            bestNs = std::min(bestNs, t.nsecsElapsed());
        }
        return double(bestNs) / count;
    };
    Costs c;
    c.lookup = best([&](int n) { for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(automation.call(QStringLiteral("ResultIU"), lookupArgs)); }, 2000);
    std::vector<int> made;
    c.duplicate = best([&](int n) { for (int i = 0; i < n; ++i) made.push_back(doc.duplicate(p, seed)); }, 1000);
    size_t next = 0;
    c.remove = best([&](int n) { for (int i = 0; i < n; ++i) doc.deleteShape(p, made[next++]); }, 1000);
    return c;
}

void BM_LargePage(benchmark::State& state)
{
    for (auto _ : state) {
        const Costs small = measure(0);
        const Costs large = measure(100000);
        state.counters["dup_ratio"] = large.duplicate / small.duplicate;
        state.counters["del_ratio"] = large.remove / small.remove;
        state.counters["lookup_ratio"] = large.lookup / small.lookup;
        std::printf("\n                 empty page   100,000 shapes   ratio\n");
        std::printf("  lookup+read   %9.0f ns   %11.0f ns   %5.2f\n", small.lookup, large.lookup, large.lookup / small.lookup);
        std::printf("  duplicate     %9.0f ns   %11.0f ns   %5.2f\n", small.duplicate, large.duplicate, large.duplicate / small.duplicate);
        std::printf("  delete        %9.0f ns   %11.0f ns   %5.2f\n", small.remove, large.remove, large.remove / small.remove);
    }
}
BENCHMARK(BM_LargePage)->Iterations(1)->Unit(benchmark::kMillisecond);

// Heap in use, from the allocator: what the model holds, without what was freed.
double heapBytes()
{
    return double(mallinfo2().uordblks);
}

// CPU time of this process: on shared, loaded cores it says more than the clock.
double cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The add-on's grid, in process: one undo step of `copies` duplicates of a rectangle,
// each moved by two number formulas as the builders write them.
int buildGrid(model::Document& doc, int copies)
{
    const int p = doc.activePageId();
    const int source = doc.drawRectangle(p, 0, 0, 0.1, 0.1);
    doc.beginUndoScope(QStringLiteral("2-D array"));
    for (int i = 0; i < copies; ++i) {
        const int id = doc.duplicate(p, source);
        doc.setFormula(p, id, QStringLiteral("PinX"), doc.syntax().number(0.05 + 0.125 * (i % 100)), true);
        doc.setFormula(p, id, QStringLiteral("PinY"), doc.syntax().number(0.05 + 0.125 * (i / 100)), true);
    }
    doc.endUndoScope();
    return source;
}

// Bytes per shape of the model with its undo history after a build, and of the same
// drawing opened from its file; file bytes per shape; Save and Open times.
void BM_ShapeMemoryAndFiles(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grid.chz"));
        double built = 0, opened = 0, saveMs = 0, openMs = 0, saveCpu = 0, openCpu = 0;
        qint64 fileBytes = 0;
        {
            const double before = heapBytes();
            model::Document doc(model::Syntax::point());
            buildGrid(doc, n);
            built = (heapBytes() - before) / n;
            QElapsedTimer t;
            t.start();
            const double cpu = cpuMs();
            model::FileFormat::save(doc, path);
            saveCpu = cpuMs() - cpu;
            saveMs = double(t.nsecsElapsed()) / 1e6;
            fileBytes = QFileInfo(path).size();
        }
        {
            const double before = heapBytes();
            model::Document doc(model::Syntax::point());
            QElapsedTimer t;
            t.start();
            const double cpu = cpuMs();
            model::FileFormat::load(doc, path);
            openCpu = cpuMs() - cpu;
            openMs = double(t.nsecsElapsed()) / 1e6;
            opened = (heapBytes() - before) / n;
        }
        state.counters["bytes_per_shape_built"] = built;
        state.counters["bytes_per_shape_opened"] = opened;
        state.counters["file_bytes_per_shape"] = double(fileBytes) / n;
        state.counters["save_ms"] = saveMs;
        state.counters["open_ms"] = openMs;
        state.counters["save_cpu_ms"] = saveCpu;
        state.counters["open_cpu_ms"] = openCpu;
        std::printf("\n  %d shapes: model+undo %.0f B/shape built, %.0f B/shape opened; file %.0f B/shape; "
                    "save %.0f ms (CPU %.0f ms), open %.0f ms (CPU %.0f ms)\n", n, built, opened,
                    double(fileBytes) / n, saveMs, saveCpu, openMs, openCpu);
    }
}
BENCHMARK(BM_ShapeMemoryAndFiles)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One cell write as the builders make it (a number formula), on a page of 100,000
// shapes, outside and inside an undo scope.
void BM_CellWrite(benchmark::State& state)
{
    model::Document doc(model::Syntax::point());
    buildGrid(doc, 100000);
    const int p = doc.activePageId();
    const bool scoped = state.range(0) != 0;
    if (scoped)
        doc.beginUndoScope(QStringLiteral("writes"));
    const int target = doc.activePage().shapes().rbegin()->first;
    int i = 0;
    for (auto _ : state)
        doc.setFormula(p, target, QStringLiteral("PinX"), doc.syntax().number(1 + 0.001 * (++i % 1000)), false);
    if (scoped)
        doc.endUndoScope();
}
BENCHMARK(BM_CellWrite)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Undo and redo of one build of `copies` shapes (the host's Edit > Undo).
void BM_UndoBuild(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        model::Document doc(model::Syntax::point());
        doc.setShapeLimit(n + 1);
        QElapsedTimer t;
        t.start();
        buildGrid(doc, n);
        const double buildMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        doc.undoStack()->undo();
        const double undoMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        doc.undoStack()->redo();
        const double redoMs = double(t.nsecsElapsed()) / 1e6;
        state.counters["build_ms"] = buildMs;
        state.counters["undo_ms"] = undoMs;
        state.counters["redo_ms"] = redoMs;
        std::printf("\n  %d copies: build %.0f ms, undo %.0f ms, redo %.0f ms\n", n, buildMs, undoMs, redoMs);
    }
}
BENCHMARK(BM_UndoBuild)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Deleting `copies` shapes as one undo step (the host's side of the add-on's «Отмена»).
void BM_DeleteShapes(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::optional<model::Document> doc;
    for (auto _ : state) {
        state.PauseTiming();
        doc.reset();   // the last one's clean-up is not part of the figure
        doc.emplace(model::Syntax::point());
        doc->setShapeLimit(n + 1);
        buildGrid(*doc, n);
        const int page = doc->activePageId();
        QList<int> ids;
        for (const auto& [id, shape] : doc->page(page).shapes())
            ids.append(id);
        state.ResumeTiming();
        doc->deleteShapes(page, ids, QStringLiteral("Delete"));
    }
}
BENCHMARK(BM_DeleteShapes)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
