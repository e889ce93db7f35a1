// Crash recovery's cost on the document's (the window's) thread and the time to read a
// large drawing back from its record:
// - building 100,000 shapes as the add-on does (copy, then its pin written), with and
//   without a recorder, events handled every 200 shapes as the host's loop would;
// - editing single shapes of a 100,000-shape drawing for 3 s (the first edit copies
//   the whole drawing for the record);
// - reading a record of 100,000 shapes into a new document.
// The longest pause is the longest single copy of changes handed to the writer.
#include "model/fileformat.h"
#include "model/recovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace model;

namespace {

constexpr int kShapes = 100'000;

void build(Document& doc, int count)
{
    const int first = doc.drawRectangle(1, 0, 0, 1, 0.5);
    int last = first;
    for (int i = 1; i < count; ++i) {
        last = doc.duplicate(1, last);
        doc.setResultIU(1, last, QStringLiteral("PinX"), 0.5 + (i % 300) * 1.2);
        doc.setResultIU(1, last, QStringLiteral("PinY"), 0.25 + (i / 300) * 0.7);
        if (i % 200 == 0)
            QCoreApplication::processEvents();
    }
}

void report(benchmark::State& state, const RecoveryRecorder& recorder)
{
    state.counters["max_pause_ms"] = recorder.pauses().maxNs / 1e6;
    state.counters["max_pause_cpu_ms"] = recorder.pauses().maxCpuNs / 1e6;
    state.counters["copies"] = double(recorder.pauses().count);
    state.counters["pause_total_ms"] = recorder.pauses().totalNs / 1e6;
}

void BM_Build100k(benchmark::State& state)
{
    const bool recording = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        Document doc(Syntax::point());
        std::unique_ptr<RecoveryRecorder> recorder;
        if (recording)
            recorder = std::make_unique<RecoveryRecorder>(doc, folder.path());
        build(doc, kShapes);
        state.PauseTiming();
        if (recorder) {
            recorder->flushAll();
            recorder->waitWritten();
            report(state, *recorder);
        }
        state.ResumeTiming();
    }
}

void BM_Edit100k(benchmark::State& state)
{
    QTemporaryDir folder;
    Document doc(Syntax::point());
    build(doc, kShapes);
    doc.markSaved(); // as if just opened
    RecoveryRecorder recorder(doc, folder.path());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; t.elapsed() < 3000; ++i) {
            doc.setResultIU(1, 1 + (i * 7919) % kShapes, QStringLiteral("Width"), 1 + i % 5);
            QCoreApplication::processEvents();
        }
        while (!recorder.settled())
            QCoreApplication::processEvents();
        recorder.waitWritten();
    }
    report(state, recorder);
}

void BM_Recover100k(benchmark::State& state)
{
    QTemporaryDir folder;
    Document doc(Syntax::point());
    build(doc, kShapes);
    RecoveryRecorder recorder(doc, folder.path());
    doc.setText(1, 1, QStringLiteral("changed"));
    recorder.flushAll();
    recorder.waitWritten();
    for (auto _ : state) {
        Document again(Syntax::point());
        Recovery::load(again, recorder.recordPath());
        if (again.shapeCount() != kShapes)
            state.SkipWithError("wrong shape count");
    }
    state.counters["record_MB"] = QFileInfo(recorder.recordPath()).size() / 1e6;
}

// The bare copy of every shape, as a whole drawing's record starts.
void BM_CopyAll100k(benchmark::State& state)
{
    Document doc(Syntax::point());
    build(doc, kShapes);
    for (auto _ : state) {
        std::vector<std::pair<int, Shape>> copies;
        copies.reserve(kShapes);
        for (const auto& [id, shape] : doc.page(1).shapes())
            copies.emplace_back(1, *shape);
        benchmark::DoNotOptimize(copies.data());
    }
}

} // namespace

BENCHMARK(BM_CopyAll100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Edit100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Recover100k)->Unit(benchmark::kMillisecond)->Iterations(3);
