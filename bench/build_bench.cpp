// How much a construction costs over the bus compared with the same construction in
// process: a 100 x 100 grid from the rectangular array builder, non-animated.
// Run under a session bus (dbus-run-session); it starts its own host process.
#include "builders/rectarray.h"
#include "host/dbuslink.h"
#include "testsupport/locallink.h"
#include "model/document.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>

namespace {

QString g_service;
double g_inProcess = 1e300, g_overLink = 1e300, g_roundTrip = 1e300; // best seconds per op
constexpr int kSide = 100;
constexpr int kCopies = kSide * kSide - 1;

builders::RectArrayInput gridInput(const QString& name)
{
    builders::RectArrayInput in;
    in.shapeName = name;
    in.rows = kSide;
    in.columns = kSide;
    in.rowPitchMm = 5;
    in.columnPitchMm = 5;
    return in;
}

double buildOnce(const host::Application& app, const QString& name)
{
    QString journal;
    int page = 0;
    builders::BuildEnv env(app);
    env.journal = &journal;
    env.journalPage = &page;
    QElapsedTimer t;
    t.start();
    const auto result = builders::buildRectArray(env, gridInput(name));
    const double seconds = t.nsecsElapsed() / 1e9;
    if (result.outcome != builders::Outcome::Built || result.copies != kCopies)
        std::fprintf(stderr, "build failed: %s\n", qPrintable(result.failure));
    return seconds;
}

void BM_GridInProcess(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        model::Document doc;
        const int id = doc.drawRectangle(doc.activePageId(), 0, 0, 0.1, 0.1);
        const host::Application app(std::make_shared<host::LocalLink>(doc));
        state.ResumeTiming();
        const double s = buildOnce(app, doc.shape(doc.activePageId(), id).name);
        g_inProcess = std::min(g_inProcess, s / kCopies);
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
}

void BM_GridOverLink(benchmark::State& state)
{
    const host::Application app(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), g_service));
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh page each time, so every build starts from the same drawing.
        const int page = app.link().wait(app.link().call(QStringLiteral("AddPage"), {QString()})).toInt();
        app.link().call(QStringLiteral("SetActivePage"), {page});
        const host::Shape source = app.ActivePage().DrawRectangle(0, 0, 0.1, 0.1);
        const QString name = source.Name();
        state.ResumeTiming();
        const double s = buildOnce(app, name);
        g_overLink = std::min(g_overLink, s / kCopies);
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
}

void BM_RoundTrip(benchmark::State& state)
{
    const host::Application app(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), g_service));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(app.ActiveWindow().Selection().Count());
        g_roundTrip = std::min(g_roundTrip, t.nsecsElapsed() / 1e9 / 1000);
    }
}

BENCHMARK(BM_GridInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridOverLink)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 2;
    }
    g_service = QStringLiteral("org.chertezh.BuildBench%1").arg(QCoreApplication::applicationPid());
    QProcess hostProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    hostProcess.setProcessEnvironment(env);
    hostProcess.start(QStringLiteral(CHZ_HOST_BINARY), {QStringLiteral("--service"), g_service});
    for (int i = 0; i < 200 && !QDBusConnection::sessionBus().interface()->isServiceRegistered(g_service); ++i)
        QThread::msleep(25);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n100 x 100 grid (%d copies), best of 3:\n", kCopies);
    std::printf("  in process:        %8.2f us per copy\n", g_inProcess * 1e6);
    std::printf("  over the link:     %8.2f us per copy\n", g_overLink * 1e6);
    std::printf("  bus round trip:    %8.2f us\n", g_roundTrip * 1e6);
    std::printf("  per-copy cost in round trips: %.3f\n", g_overLink / g_roundTrip);
    std::printf("  link over in-process:         %.1f\n", g_overLink / g_inProcess);
    hostProcess.terminate();
    hostProcess.waitForFinished(3000);
    return 0;
}
