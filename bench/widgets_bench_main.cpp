#include <QApplication>
#include <benchmark/benchmark.h>

// The main of the benchmarks that need widgets: headless by default. A benchmark that
// keeps widgets in globals frees them with qAddPostRoutine, before the application ends.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
