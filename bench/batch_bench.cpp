// An oversized Batch. BM_RefusedOverBus: from the client, a real host process sent
// the batch over the session bus, timed from the send (the client's own packing of the
// message included) to the refusal's arrival: the bus library's receipt on both sides,
// the bus daemon and the host's reader. BM_HostReader / BM_UnpackWhole: only what the
// reader spends before it runs any call: the host's reader, which counts the calls by
// skipping them and refuses an oversized batch unread, against unpacking the whole
// batch (how QtDBus reads a list by default); the message comes through the
// connection's local loop and only the read is timed. Run under dbus-run-session.
#include "automation/wire.h"
#include "bench_main.h"
#include "benchsupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

class Reader : public QDBusVirtualObject {
public:
    bool whole = false;
    double seconds = 0;
    qsizetype calls = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& msg, const QDBusConnection& connection) override
    {
        const QDBusArgument arg = msg.arguments().at(0).value<QDBusArgument>();
        QElapsedTimer t;
        t.start();
        chz::BatchCallList out;
        if (whole)
            arg >> static_cast<QList<chz::BatchCall>&>(out);
        else
            QDBusMetaType::demarshall(arg, QMetaType::fromType<chz::BatchCallList>(), &out);
        seconds = t.nsecsElapsed() / 1e9;
        calls = out.size();
        connection.send(msg.createReply());
        return true;
    }
};

void readBatch(benchmark::State& state, bool whole)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        state.SkipWithError("no session bus: run under dbus-run-session");
        return;
    }
    chz::registerWireTypes();
    Reader reader;
    reader.whole = whole;
    const QString path = QStringLiteral("/bench/batch");
    bus.registerVirtualObject(path, &reader);
    const chz::BatchCallList calls(state.range(0), chz::BatchCall{QStringLiteral("DrawRectangle"), {0, 1.0, 1.0, 2.0, 2.0}});
    QDBusMessage msg = QDBusMessage::createMethodCall(bus.baseService(), path, QStringLiteral("org.chertezh.Bench"),
                                                      QStringLiteral("Batch"));
    msg << QVariant::fromValue(calls);
    for (auto _ : state) {
        bus.call(msg, QDBus::Block, 600000);
        state.SetIterationTime(reader.seconds);
    }
    state.counters["calls_read"] = double(reader.calls);
    bus.unregisterObject(path);
}

void BM_HostReader(benchmark::State& state) { readBatch(state, false); }
void BM_UnpackWhole(benchmark::State& state) { readBatch(state, true); }

std::unique_ptr<bench::HostProcess> g_host;

void BM_RefusedOverBus(benchmark::State& state)
{
    if (!g_host || !g_host->error().isEmpty()) {
        static std::string why;
        why = g_host ? g_host->error().toStdString() : std::string("no host");
        state.SkipWithError(why.c_str());
        return;
    }
    chz::registerWireTypes();
    const chz::BatchCallList calls(state.range(0), chz::BatchCall{QStringLiteral("DrawRectangle"), {0, 1.0, 1.0, 2.0, 2.0}});
    QDBusMessage msg = QDBusMessage::createMethodCall(g_host->service(), QStringLiteral("/org/chertezh/Host"),
                                                      QStringLiteral("org.chertezh.Host1"), QStringLiteral("Batch"));
    msg << QVariant::fromValue(calls);
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QDBusMessage reply = bus.call(msg, QDBus::Block, 60000);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (reply.type() != QDBusMessage::ErrorMessage || !reply.errorName().endsWith(QLatin1String(".BadArgument"))) {
            static std::string why;
            why = "expected a refusal, got: " + reply.errorName().toStdString() + " " + reply.errorMessage().toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
    }
    // Nothing of the batch ran.
    state.counters["shapes_after"] = g_host->app().link().wait(g_host->app().link().call(QStringLiteral("ShapeCount"), {0})).toDouble();
}

const bool registered = bench::aroundRuns(
    [] {
        g_host = std::make_unique<bench::HostProcess>(QStringLiteral("Batch"));
        if (!g_host->error().isEmpty())
            std::fprintf(stderr, "batch_bench: %s\n", qPrintable(g_host->error()));
        return true;
    },
    [](const bench::Results&) { g_host.reset(); });

} // namespace

// Over the bus at most 600,000: a batch of 1,000,000 such calls is a 96 MB array, over
// the 64 MiB a D-Bus array may hold, and the bus daemon drops the sender unanswered.
BENCHMARK(BM_RefusedOverBus)->Arg(chz::kMaxBatchCalls + 1)->Arg(600'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostReader)->Arg(100)->Arg(chz::kMaxBatchCalls)->Arg(1'000'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackWhole)->Arg(100)->Arg(chz::kMaxBatchCalls)->Arg(1'000'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
