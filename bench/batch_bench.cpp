// What the host spends reading a Batch before it runs any call: the host's reader,
// which counts the calls by skipping them and refuses an oversized batch unread,
// against unpacking the whole batch (how QtDBus reads a list by default). The
// message arrives through the connection's local loop; only the read is timed.
// Run under dbus-run-session.
#include "automation/wire.h"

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

} // namespace

BENCHMARK(BM_HostReader)->Arg(100)->Arg(chz::kMaxBatchCalls)->Arg(1'000'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackWhole)->Arg(100)->Arg(chz::kMaxBatchCalls)->Arg(1'000'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
