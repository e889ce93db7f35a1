// How much a construction costs over the bus compared with the same construction in
// process, with the same host work on both sides: the model with the host's window
// (canvas, pages, cells panel) following it. Over the link that is a host process;
// in process the same window over the model, its event loop turned every frame as
// the host's runs between calls. Every clock runs from the add-on code's first call
// to the host having finished: its answer to a cheap call sent after the work
// (bench::HostProcess::settle), in process the events then due.
// Run under a session bus (dbus-run-session); it starts its own host process.
#include "bench_main.h"
#include "benchsupport.h"
#include "builders/circulararray.h"
#include "builders/rectarray.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

std::unique_ptr<bench::HostProcess> g_host;
std::unique_ptr<bench::InProcessHost> g_local;
double g_inProcess = 1e300, g_overLink = 1e300, g_roundTrip = 1e300; // best seconds per op
double g_turnedInProcess = 1e300, g_turnedOverLink = 1e300;            // seconds per copy
double g_undoInProcess = 1e300, g_undoOverLink = 1e300;                // seconds for the whole undo
constexpr qint16 kTurnedItems = 10000;
constexpr int kUndoRows = 10, kUndoColumns = 10000; // 99,999 copies
constexpr int kSide = 100;
constexpr int kCopies = kSide * kSide - 1;

// The work, then the host's settle: the one place every clock here stops.
template <class Host, class Work>
double untilSettled(Host& host, Work&& work)
{
    QElapsedTimer t;
    t.start();
    work();
    host.settle();
    return bench::seconds(t);
}

builders::RectArrayInput gridInput(const QString& name, int rows = kSide, int columns = kSide)
{
    builders::RectArrayInput in;
    in.shapeName = name;
    in.rows = static_cast<qint16>(rows);
    in.columns = static_cast<qint16>(columns);
    in.rowPitchMm = 5;
    in.columnPitchMm = 5;
    return in;
}

void check(const builders::BuildResult& r, qint64 copies, const char* what)
{
    if (r.outcome != builders::Outcome::Built || r.copies != copies)
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(r.failure));
}

// The two sides: the host process, or the same host in this process.
template <class Host>
builders::BuildEnv envFor(Host& host, bench::Journal& journal)
{
    if constexpr (std::is_same_v<Host, bench::InProcessHost>)
        return host.env(journal);
    else
        return journal.env(host.app());
}

template <class Host>
void grid(benchmark::State& state, Host& host, double& best)
{
    for (auto _ : state) {
        const QString name = bench::freshPage(host.app(), 0, 0, 0.1, 0.1);
        host.settle();
        bench::Journal journal;
        const double s = untilSettled(host, [&] {
            builders::BuildEnv env = envFor(host, journal);
            check(builders::buildRectArray(env, gridInput(name)), kCopies, "grid");
        });
        state.SetIterationTime(s);
        best = std::min(best, s / kCopies);
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
}

// A circular array of kTurnedItems turned copies ("Поворот") about a centre shape.
template <class Host>
void turned(benchmark::State& state, Host& host, double& best)
{
    for (auto _ : state) {
        const QString centre = bench::freshPage(host.app(), 3.9, 3.9, 4.1, 4.1);
        const QString shape = host.app().ActivePage().DrawRectangle(5, 4, 5.5, 4.25).Name();
        host.settle();
        bench::Journal journal;
        builders::CircularArrayInput in;
        in.shapeName = [shape] { return shape; };
        in.centreName = centre;
        in.itemCount = kTurnedItems;
        in.arcAngle = 360;
        in.step = [] { return false; };
        in.turn = [] { return true; };
        const double s = untilSettled(host, [&] {
            builders::BuildEnv env = envFor(host, journal);
            check(builders::buildCircularArray(env, in), kTurnedItems - 1, "turned circle");
        });
        state.SetIterationTime(s);
        best = std::min(best, s / (kTurnedItems - 1));
    }
}

// Builds a grid of about 100,000 copies untimed, then times the add-on's «Отмена» of it.
template <class Host>
void undo(benchmark::State& state, Host& host, double& best)
{
    for (auto _ : state) {
        const QString name = bench::freshPage(host.app(), 0, 0, 0.1, 0.1);
        bench::Journal journal;
        builders::BuildEnv env = envFor(host, journal);
        check(builders::buildRectArray(env, gridInput(name, kUndoRows, kUndoColumns)),
              qint64(kUndoRows) * kUndoColumns - 1, "build for undo");
        const std::vector<int> ids = builders::parseJournal(journal.ids);
        host.settle();   // the host shows the new copies first; «Отмена» is pressed once it answers
        const double s = untilSettled(host, [&] {
            try {
                builders::deleteShapes(host.app(), journal.document, journal.page, ids, QStringLiteral("Отмена массива"));
            } catch (const host::HostError& e) {
                std::fprintf(stderr, "undo failed: %s\n", qPrintable(e.message()));
            }
        });
        state.SetIterationTime(s);
        best = std::min(best, s);
    }
}

bool haveHost(benchmark::State& state)
{
    if (g_host && g_host->error().isEmpty())
        return true;
    static std::string why;
    why = g_host ? g_host->error().toStdString() : std::string("no host");
    state.SkipWithError(why.c_str());
    return false;
}

void BM_GridInProcess(benchmark::State& state) { grid(state, *g_local, g_inProcess); }
void BM_GridOverLink(benchmark::State& state)
{
    if (haveHost(state))
        grid(state, *g_host, g_overLink);
}
void BM_TurnedCircleInProcess(benchmark::State& state) { turned(state, *g_local, g_turnedInProcess); }
void BM_TurnedCircleOverLink(benchmark::State& state)
{
    if (haveHost(state))
        turned(state, *g_host, g_turnedOverLink);
}
void BM_UndoManyInProcess(benchmark::State& state) { undo(state, *g_local, g_undoInProcess); }
void BM_UndoManyOverLink(benchmark::State& state)
{
    if (haveHost(state))
        undo(state, *g_host, g_undoOverLink);
}

// One blocking call through the link, answered at once.
void BM_RoundTrip(benchmark::State& state)
{
    if (!haveHost(state))
        return;
    const host::Application& app = g_host->app();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(app.ActiveWindow().Selection().Count());
        g_roundTrip = std::min(g_roundTrip, t.nsecsElapsed() / 1e9 / 1000);
    }
}

BENCHMARK(BM_GridInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_GridOverLink)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TurnedCircleInProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_TurnedCircleOverLink)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UndoManyInProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UndoManyOverLink)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

const bool registered = bench::aroundRuns(
    [] {
        g_host = std::make_unique<bench::HostProcess>(QStringLiteral("Build"));
        if (!g_host->error().isEmpty())
            std::fprintf(stderr, "build_bench: %s\n", qPrintable(g_host->error()));
        g_local = std::make_unique<bench::InProcessHost>();
        return true;
    },
    [](const bench::Results&) {
        const char* sides = "both sides: model + host window following; clocks stop when the host has finished";
        if (g_overLink < 1e300 && g_inProcess < 1e300) {
            std::printf("\n100 x 100 grid (%d copies), best of 3 (%s):\n", kCopies, sides);
            std::printf("  in process:        %8.2f us per copy\n", g_inProcess * 1e6);
            std::printf("  over the link:     %8.2f us per copy\n", g_overLink * 1e6);
            if (g_roundTrip < 1e300) {
                std::printf("  bus round trip:    %8.2f us\n", g_roundTrip * 1e6);
                std::printf("  per-copy cost in round trips: %.3f\n", g_overLink / g_roundTrip);
            }
            std::printf("  link over in-process:         %.1f\n", g_overLink / g_inProcess);
        }
        if (g_turnedOverLink < 1e300 && g_turnedInProcess < 1e300) {
            std::printf("\ncircular array of %d turned copies (\"Поворот\"), %s:\n", kTurnedItems - 1, sides);
            std::printf("  in process:        %8.2f us per copy\n", g_turnedInProcess * 1e6);
            std::printf("  over the link:     %8.2f us per copy\n", g_turnedOverLink * 1e6);
            std::printf("  link over in-process:         %.1f\n", g_turnedOverLink / g_turnedInProcess);
        }
        if (g_undoOverLink < 1e300 && g_undoInProcess < 1e300) {
            std::printf("\n«Отмена» of a %d x %d grid (%d copies), %s:\n", kUndoRows, kUndoColumns,
                        kUndoRows * kUndoColumns - 1, sides);
            std::printf("  in process:        %8.3f s\n", g_undoInProcess);
            std::printf("  over the link:     %8.3f s (goal <= 0.5 s)\n", g_undoOverLink);
        }
        g_local.reset();
        g_host.reset();
    });

} // namespace
