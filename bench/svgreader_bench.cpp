// Reading SVG drawings: 10,000 shapes of every kind with styles and transforms (about
// 1.4 MB), and the same count drawn by <use> copies of one group of ten.
#include "model/svgreader.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

using namespace model;

namespace {

// Both drawings hold this many groups, and the shapes/s counter multiplies by it times ten.
constexpr int kGroups = 1000;   // of ten shapes each

// Mixes absolute and relative path commands, percent rgb inside style, pt and px units, dash
// arrays and three transform functions, so attribute, style and transform parsing all run.
const char* const kTen =
    "<rect x='1' y='2' width='30' height='20' rx='3' fill='#4a90d9' stroke='black' stroke-width='0.5'/>"
    "<circle cx='40' cy='10' r='8' fill='none' stroke='crimson' stroke-dasharray='2 1'/>"
    "<ellipse cx='60' cy='10' rx='9' ry='4' transform='rotate(20 60 10)'/>"
    "<line x1='0' y1='30' x2='70' y2='30' style='stroke: rgb(10%, 20%, 30%); stroke-width: 2px'/>"
    "<polyline points='0,40 10,50 20,40 30,50 40,40' fill='none' stroke='green'/>"
    "<polygon points='50,40 60,55 70,40' opacity='0.5'/>"
    "<path d='M0 60 C10 50 20 50 30 60 S50 70 60 60 Q70 50 80 60 T100 60 A10 5 30 0 1 120 60 Z'/>"
    "<path d='m0 70 h10 v10 h-10 z m20 0 l5 5 5-5 5 5'/>"
    "<text x='0' y='95' font-family='DejaVu Sans' font-size='10pt' font-weight='bold'>Label</text>"
    "<rect x='80' y='80' width='10' height='10' transform='skewX(15)'/>";

QByteArray drawing()
{
    QByteArray out = "<svg xmlns='http://www.w3.org/2000/svg' width='297mm' height='210mm' viewBox='0 0 4000 3000'>";
    // Lays the groups on a grid of 40 columns and 25 rows, 100 units apart. For example, i = 41
    // gives translate(100 100), and the last row sits at 2400, inside the 3000-high viewBox.
    for (int i = 0; i < kGroups; ++i)
        out += "<g transform='translate(" + QByteArray::number(i % 40 * 100) + ' ' +
               QByteArray::number(i / 40 * 100) + ")' fill='gold'>" + kTen + "</g>";
    return out + "</svg>";
}

QByteArray copies()
{
    // The ten shapes appear once, inside defs, and each use below places that group on the same
    // grid, so the reader resolves 1000 references to one id.
    QByteArray out = "<svg xmlns='http://www.w3.org/2000/svg' width='297mm' height='210mm' viewBox='0 0 4000 3000'>"
                     "<defs><g id='ten'>" + QByteArray(kTen) + "</g></defs>";
    for (int i = 0; i < kGroups; ++i)
        out += "<use href='#ten' x='" + QByteArray::number(i % 40 * 100) + "' y='" + QByteArray::number(i / 40 * 100) +
               "'/>";
    return out + "</svg>";
}

void read(benchmark::State& state, const QByteArray& svg)
{
    // Only readSvg is timed; the drawing was built before read was called.
    for (auto _ : state) {
        SvgReadResult r = readSvg(svg);
        // Reading the child count keeps the parse result in use, so it is not optimised away.
        benchmark::DoNotOptimize(r.root.children.size());
    }
    // kIsRate divides by elapsed time. Both benchmarks count 10,000 shapes, so their rates compare
    // directly.
    state.counters["shapes/s"] = benchmark::Counter(double(state.iterations()) * kGroups * 10, benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(svg.size());
}

void BM_ReadSvgShapes(benchmark::State& state) { read(state, drawing()); }
void BM_ReadSvgUseCopies(benchmark::State& state) { read(state, copies()); }

} // namespace

// kMillisecond only sets the unit in which times are reported.
BENCHMARK(BM_ReadSvgShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSvgUseCopies)->Unit(benchmark::kMillisecond);
