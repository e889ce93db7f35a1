// How much a construction costs over the bus compared with the same construction in
// process: a 100 x 100 grid from the rectangular array builder, non-animated.
// Run under a session bus (dbus-run-session); it starts its own host process.
#include "builders/circulararray.h"
#include "builders/rectarray.h"
#include "host/dbuslink.h"
#include "testsupport/locallink.h"
#include "model/document.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Set in main before any benchmark runs. Every over-link benchmark and the undo ping address this
// name.
QString g_service;
// 1e300 marks "not measured": main prints a section only once its figure has dropped below it.
double g_inProcess = 1e300, g_overLink = 1e300, g_roundTrip = 1e300; // best seconds per op
double g_turnedInProcess = 1e300, g_turnedOverLink = 1e300;            // seconds per copy
double g_undoInProcess = 1e300, g_undoOverLink = 1e300;                // seconds for the whole undo
constexpr qint16 kTurnedItems = 10000;
// 10 × 10,000 cells less the source shape, which fills the first cell.
constexpr int kUndoRows = 10, kUndoColumns = 10000; // 99,999 copies
constexpr int kSide = 100;
// 100 × 100 = 10,000 cells, minus the source: 9,999.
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

// The journal and page only let the build record its work. They are dropped, since these grids are
// never undone.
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
    // A failed or short build is reported, but its time is still returned and can still win the
    // minimum.
    if (result.outcome != builders::Outcome::Built || result.copies != kCopies)
        std::fprintf(stderr, "build failed: %s\n", qPrintable(result.failure));
    return seconds;
}

// A circular array of kTurnedItems turned copies ("Поворот") about a centre shape.
double turnedOnce(const host::Application& app, const QString& shape, const QString& centre)
{
    QString journal;
    int page = 0;
    builders::BuildEnv env(app);
    env.journal = &journal;
    env.journalPage = &page;
    builders::CircularArrayInput in;
    // The shape name is given as a callable. Step off and turn on make every copy rotated about
    // the centre over a full 360°.
    in.shapeName = [shape] { return shape; };
    in.centreName = centre;
    in.itemCount = kTurnedItems;
    in.arcAngle = 360;
    in.step = [] { return false; };
    in.turn = [] { return true; };
    QElapsedTimer t;
    t.start();
    const auto result = builders::buildCircularArray(env, in);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (result.outcome != builders::Outcome::Built || result.copies != kTurnedItems - 1)
        std::fprintf(stderr, "turned build failed: %s\n", qPrintable(result.failure));
    // Per copy. For example, 2.0 s over 9,999 copies is about 200 µs.
    return seconds / (kTurnedItems - 1);
}

// Builds a grid of about 100,000 copies untimed, then times the add-on's «Отмена» of it.
double undoOnce(const host::Application& app, const QString& name, const std::function<void()>& settle = [] {})
{
    QString journal, document;
    int page = 0;
    builders::BuildEnv env(app);
    env.journal = &journal;
    env.journalPage = &page;
    // deleteShapes needs the drawing as well as the page and IDs, so this build records all three.
    env.journalDocument = &document;
    builders::RectArrayInput in = gridInput(name);
    in.rows = kUndoRows;
    in.columns = kUndoColumns;
    const auto built = builders::buildRectArray(env, in);
    if (built.outcome != builders::Outcome::Built)
        std::fprintf(stderr, "build for undo failed: %s\n", qPrintable(built.failure));
    // The IDs are parsed and the host is settled before the clock starts, so only the deletion is
    // timed.
    const std::vector<int> ids = builders::parseJournal(journal);
    settle();
    QElapsedTimer t;
    t.start();
    try {
        builders::deleteShapes(app, document, page, ids, QStringLiteral("Отмена массива"));
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "undo failed: %s\n", qPrintable(e.message()));
    }
    return t.nsecsElapsed() / 1e9;
}

void BM_TurnedCircleInProcess(benchmark::State& state)
{
    for (auto _ : state) {
        // Setting up the document stays out of the library's timing. The recorded figure uses
        // turnedOnce's own clock either way.
        state.PauseTiming();
        model::Document doc;
        const int p = doc.activePageId();
        const int centre = doc.drawRectangle(p, 3.9, 3.9, 4.1, 4.1, model::Geometry::Ellipse);
        const int shape = doc.drawRectangle(p, 5, 4, 5.5, 4.25);
        const host::Application app(std::make_shared<host::LocalLink>(doc));
        state.ResumeTiming();
        g_turnedInProcess = std::min(g_turnedInProcess, turnedOnce(app, doc.shape(p, shape).name, doc.shape(p, centre).name));
    }
}

void BM_TurnedCircleOverLink(benchmark::State& state)
{
    // One link is made for the whole benchmark and reused by every iteration.
    const host::Application app(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), g_service));
    for (auto _ : state) {
        state.PauseTiming();
        // The reply is waited for, since its page number is needed. SetActivePage's reply is not.
        const int page = app.link().wait(app.link().call(QStringLiteral("AddPage"), {QString()})).toInt();
        app.link().call(QStringLiteral("SetActivePage"), {page});
        const QString centre = app.ActivePage().DrawRectangle(3.9, 3.9, 4.1, 4.1).Name();
        const QString shape = app.ActivePage().DrawRectangle(5, 4, 5.5, 4.25).Name();
        state.ResumeTiming();
        g_turnedOverLink = std::min(g_turnedOverLink, turnedOnce(app, shape, centre));
    }
}

void BM_UndoManyInProcess(benchmark::State& state)
{
    // No PauseTiming here: the library's time includes the set-up and the untimed build, but
    // g_undoInProcess keeps only undoOnce's own measure.
    for (auto _ : state) {
        model::Document doc;
        const int id = doc.drawRectangle(doc.activePageId(), 0, 0, 0.1, 0.1);
        const host::Application app(std::make_shared<host::LocalLink>(doc));
        g_undoInProcess = std::min(g_undoInProcess, undoOnce(app, doc.shape(doc.activePageId(), id).name));
    }
}

void BM_UndoManyOverLink(benchmark::State& state)
{
    const host::Application app(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), g_service));
    for (auto _ : state) {
        const int page = app.link().wait(app.link().call(QStringLiteral("AddPage"), {QString()})).toInt();
        app.link().call(QStringLiteral("SetActivePage"), {page});
        const QString name = app.ActivePage().DrawRectangle(0, 0, 0.1, 0.1).Name();
        // The host shows the new copies first; «Отмена» is pressed once it answers again.
        const auto settle = [] {
            // A plain blocking call with a 120 s bound. Its reply is ignored, since only the fact
            // that an answer came matters.
            const QDBusMessage ping = QDBusMessage::createMethodCall(g_service, QStringLiteral("/org/chertezh/Host"),
                                                                     QStringLiteral("org.chertezh.Host1"),
                                                                     QStringLiteral("SelectionCount"));
            QDBusConnection::sessionBus().call(ping, QDBus::Block, 120000);
        };
        g_undoOverLink = std::min(g_undoOverLink, undoOnce(app, name, settle));
    }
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
        // Kept as seconds per copy, the best of the iterations.
        g_inProcess = std::min(g_inProcess, s / kCopies);
    }
    // Reports a per-copy rate: 3 iterations give 29,997 items.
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
        // Name is read before timing resumes, so the build timed here matches the in-process one.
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
        // A thousand round trips are averaged. For example, 0.05 s over 1,000 calls is 50 µs per
        // trip.
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(app.ActiveWindow().Selection().Count());
        g_roundTrip = std::min(g_roundTrip, t.nsecsElapsed() / 1e9 / 1000);
    }
}

// The grid and round-trip benchmarks run three times to match the "best of 3" printed later. The
// long turned and undo cases run once.
BENCHMARK(BM_GridInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridOverLink)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TurnedCircleInProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TurnedCircleOverLink)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UndoManyInProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UndoManyOverLink)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The D-Bus and process classes need this application object to exist first.
    QCoreApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        // Exit code 2 tells "no bus" apart from a normal run.
        return 2;
    }
    // The pid in the name keeps concurrent runs from claiming the same service.
    g_service = QStringLiteral("org.chertezh.BuildBench%1").arg(QCoreApplication::applicationPid());
    QProcess hostProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Recovery records of the unsaved grids go to a folder of this run.
    const QTemporaryDir state;
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    hostProcess.setProcessEnvironment(env);
    // CHZ_HOST_ARGS: more options for the host, e.g. "--no-recovery" to compare.
    const QStringList hostArgs = qEnvironmentVariable("CHZ_HOST_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    hostProcess.start(QStringLiteral(CHZ_HOST_BINARY), QStringList{QStringLiteral("--service"), g_service} + hostArgs);
    // Waits at most 200 × 25 ms = 5 s. If the name never appears, the benchmarks still run and the
    // over-link ones meet no host.
    for (int i = 0; i < 200 && !QDBusConnection::sessionBus().interface()->isServiceRegistered(g_service); ++i)
        QThread::msleep(25);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both grid figures are needed for the ratios that follow.
    if (g_overLink < 1e300 && g_inProcess < 1e300) {
    std::printf("\n100 x 100 grid (%d copies), best of 3:\n", kCopies);
    std::printf("  in process:        %8.2f us per copy\n", g_inProcess * 1e6);
    std::printf("  over the link:     %8.2f us per copy\n", g_overLink * 1e6);
    std::printf("  bus round trip:    %8.2f us\n", g_roundTrip * 1e6);
    // Per-copy time over the link expressed in bus round trips. For example, 60 µs per copy over a
    // 50 µs round trip gives 1.200.
    std::printf("  per-copy cost in round trips: %.3f\n", g_overLink / g_roundTrip);
    std::printf("  link over in-process:         %.1f\n", g_overLink / g_inProcess);
    }
    if (g_turnedOverLink < 1e300) {
        std::printf("\ncircular array of %d turned copies (\"Поворот\"):\n", kTurnedItems - 1);
        std::printf("  in process:        %8.2f us per copy\n", g_turnedInProcess * 1e6);
        std::printf("  over the link:     %8.2f us per copy\n", g_turnedOverLink * 1e6);
        std::printf("  link over in-process:         %.1f\n", g_turnedOverLink / g_turnedInProcess);
    }
    if (g_undoOverLink < 1e300) {
        // 10 × 10,000 − 1 = 99,999 copies, the source cell excluded.
        std::printf("\n«Отмена» of a %d x %d grid (%d copies):\n", kUndoRows, kUndoColumns, kUndoRows * kUndoColumns - 1);
        std::printf("  in process:        %8.3f s\n", g_undoInProcess);
        std::printf("  over the link:     %8.3f s (goal <= 0.5 s)\n", g_undoOverLink);
    }
    // The host is stopped only here, after every benchmark has used it. Then there is a wait of up
    // to 3 s for it to exit.
    hostProcess.terminate();
    hostProcess.waitForFinished(3000);
    return 0;
}
