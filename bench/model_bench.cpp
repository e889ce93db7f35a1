// Lookups, duplicates and deletes cost the same on a page of 100,000 shapes as on an
// empty one: prints both and their ratio, from one run.
#include "model/automation.h"
#include "model/document.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
