#pragma once
// The one main of the Google Benchmark programs (bench_main.cpp): a QApplication,
// headless unless QT_QPA_PLATFORM says otherwise, then the runs. A benchmark file
// that needs work around the runs (a host process to start, ratios to print) hands
// it over from a static initialiser:
//
//   const bool registered = bench::aroundRuns([] { return startHost(); }, [](const bench::Results& r) { ... });
#include <functional>
#include <map>
#include <string>

namespace bench {

// Real seconds per iteration of each run that finished without error, by the
// benchmark's function name (a later run of the same function replaces an earlier one).
using Results = std::map<std::string, double>;

// `before` runs once the application exists, before any benchmark (false: no runs,
// exit code 2); `after` once the runs are done, while the application still exists.
bool aroundRuns(std::function<bool()> before, std::function<void(const Results&)> after = {});

} // namespace bench
