#include "bench_main.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>

namespace bench {
namespace {

struct Around {
    std::function<bool()> before;
    std::function<void(const Results&)> after;
};

std::vector<Around>& registry()
{
    static std::vector<Around> list;
    return list;
}

// Prints as usual and keeps each run's seconds per iteration for the `after` work.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                results[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    Results results;
};

} // namespace

bool aroundRuns(std::function<bool()> before, std::function<void(const Results&)> after)
{
    registry().push_back({std::move(before), std::move(after)});
    return true;
}

} // namespace bench

// Widgets made by a benchmark in globals go with qAddPostRoutine, before the application.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const auto& around : bench::registry())
        if (around.before && !around.before())
            return 2;
    // The recorder prints as the console does; without `after` work the flags choose.
    const bool record = std::any_of(bench::registry().begin(), bench::registry().end(),
                                    [](const auto& around) { return bool(around.after); });
    bench::Recorder recorder;
    if (record)
        benchmark::RunSpecifiedBenchmarks(&recorder);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& around : bench::registry())
        if (around.after)
            around.after(recorder.results);
    return 0;
}
