// The per-copy call sequence of an array builder, in process (LocalLink) and over
// D-Bus (DBusLink to a host process started here), against the plain round trip of
// one blocking call on the same bus. Run under dbus-run-session.
#include "automation/wire.h"
#include "bench_main.h"
#include "benchsupport.h"
#include "host/dbuslink.h"
#include "testsupport/locallink.h"
#include "host/objectmodel.h"
#include "host/tests/dbus_hostprocess.h"
#include "model/document.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCopies = 10000;

std::unique_ptr<chz::testing::HostProcess> g_host;
QString g_hostError;

// One array build: every copy is a duplicate of the source found by name, moved and
// turned by 2-4 forced formula writes on the new selection, its ID read without
// waiting, and the selection cleared. One undo step for all.
// Returns the number of link calls it made.
int buildCopies(const host::Application& app, const QString& sourceName)
{
    const host::Page page = app.ActivePage();
    const host::Window window = app.ActiveWindow();
    static const char* const cells[] = {"PinX", "PinY", "Angle", "Width"};
    std::vector<host::Pending<int>> ids;
    ids.reserve(kCopies);
    int calls = 0;
    app.BeginUndoScope(QStringLiteral("Array"));
    for (int i = 0; i < kCopies; ++i) {
        page.Shapes().Item(sourceName).Duplicate();
        const host::Shape copy = window.Selection().PrimaryItem();
        const int writes = 2 + i % 3;
        for (int w = 0; w < writes; ++w)
            copy.Cells(QLatin1String(cells[w])).setFormulaForce(QStringLiteral("%1 mm").arg(i % 1000 + w));
        ids.push_back(copy.IDLater());
        window.DeselectAll();
        calls += 3 + writes;
    }
    app.EndUndoScope();
    const int last = ids.back().get(); // waits for everything queued
    benchmark::DoNotOptimize(last);
    return calls;
}

// With a host process: its CPU time and the bus daemon's, per copy, next to the
// wall time (which other load on the machine inflates).
void runBuilds(benchmark::State& state, const host::Application& app, qint64 hostPid = 0)
{
    const host::Shape source = app.ActivePage().DrawRectangle(0, 0, 1, 0.5);
    const QString name = source.Name();
    const qint64 busPid = hostPid > 0
        ? qint64(QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.DBus")).value()) : 0;
    int calls = 0;
    double hostCpu = 0, busCpu = 0;
    for (auto _ : state) {
        const double host0 = bench::cpuSeconds(hostPid), bus0 = bench::cpuSeconds(busPid);
        calls = buildCopies(app, name);
        hostCpu += bench::cpuSeconds(hostPid) - host0;
        busCpu += bench::cpuSeconds(busPid) - bus0;
        state.PauseTiming();
        app.link().wait(app.link().call(QStringLiteral("Undo"), {}));
        state.ResumeTiming();
    }
    const double copies = double(kCopies) * double(state.iterations());
    state.counters["calls_per_copy"] = double(calls) / kCopies;
    if (hostPid > 0) {
        state.counters["host_cpu_us_per_copy"] = hostCpu / copies * 1e6;
        state.counters["bus_cpu_us_per_copy"] = busCpu / copies * 1e6;
    }
}

void BM_CopiesInProcess(benchmark::State& state)
{
    model::Document document;
    runBuilds(state, host::Application(std::make_shared<host::LocalLink>(document)));
}

void BM_CopiesOverDBus(benchmark::State& state)
{
    if (!g_host) {
        state.SkipWithError(qPrintable(g_hostError));
        for (auto _ : state) {
        }
        return;
    }
    runBuilds(state, host::Application(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), g_host->service())),
              g_host->process().processId());
}

// One blocking method call and its reply, nothing else.
void BM_RoundTrip(benchmark::State& state)
{
    if (!g_host) {
        state.SkipWithError(qPrintable(g_hostError));
        for (auto _ : state) {
        }
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(g_host->service(), QLatin1String(chz::kObjectPath),
                                                             QLatin1String(chz::kInterface), QStringLiteral("SelectionCount"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (auto _ : state) {
        const QDBusMessage reply = bus.call(call, QDBus::Block);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError(qPrintable(reply.errorMessage()));
            break;
        }
    }
}

// The same through the link: a batch of one call.
void BM_RoundTripThroughLink(benchmark::State& state)
{
    if (!g_host) {
        state.SkipWithError(qPrintable(g_hostError));
        for (auto _ : state) {
        }
        return;
    }
    host::DBusLink link(QDBusConnection::sessionBus(), g_host->service());
    for (auto _ : state)
        benchmark::DoNotOptimize(link.wait(link.call(QStringLiteral("SelectionCount"), {})));
}

BENCHMARK(BM_CopiesInProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CopiesOverDBus)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RoundTripThroughLink)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The host starts before the runs; the ratios print after them.
const bool registered = bench::aroundRuns(
    [] {
        auto host = std::make_unique<chz::testing::HostProcess>(QStringLiteral(CHZ_HOST_BINARY));
        if (host->waitUntilReady(&g_hostError))
            g_host = std::move(host);
        else
            std::fprintf(stderr, "link_bench: no host: %s\n", qPrintable(g_hostError));
        return true;
    },
    [](const bench::Results& s) {
        const auto has = [&s](const char* name) { return s.count(name) != 0; };
        if (has("BM_CopiesInProcess") && has("BM_CopiesOverDBus") && has("BM_RoundTrip")) {
            const double local = s.at("BM_CopiesInProcess") / kCopies;
            const double remote = s.at("BM_CopiesOverDBus") / kCopies;
            const double roundTrip = s.at("BM_RoundTrip");
            std::printf("\nper copy in process (model only): %8.2f us\n", local * 1e6);
            std::printf("per copy over D-Bus (host with window): %8.2f us\n", remote * 1e6);
            std::printf("one blocking round trip:   %8.2f us\n", roundTrip * 1e6);
            if (has("BM_RoundTripThroughLink"))
                std::printf("one call waited on (link): %8.2f us\n", s.at("BM_RoundTripThroughLink") * 1e6);
            std::printf("per-copy cost in round trips:   %.3f (target <= 1)\n", remote / roundTrip);
            std::printf("link (host with window) over in-process (model only) per copy:  %.1fx\n", remote / local);
        }
        g_host.reset();
    });

} // namespace
