// The cells panel on a page of 100,000 shapes: selecting a shape until the panel's
// table has painted it, and a cell write to another shape (which the panel skips).
#include "cellspanel.h"
#include "model/document.h"

#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kShapes = 100'000;

struct BigPage {
    model::Document doc{model::Syntax::point()};
    std::unique_ptr<CellsPanel> panel;
    std::vector<int> ids;
    BigPage()
    {
        panel = std::make_unique<CellsPanel>(doc);
        const int page = doc.activePageId();
        ids.reserve(kShapes);
        for (int i = 0; i < kShapes; ++i) {
            const double x = 0.25 + (i % 400) * 0.028, y = 0.5 + (i / 400) * 0.028;
            ids.push_back(doc.drawRectangle(page, x, y, x + 0.02, y + 0.02));
        }
        panel->resize(400, 600);
        panel->show();
        panel->model()->flush();
        QCoreApplication::processEvents();
    }
};
std::unique_ptr<BigPage> theBigPage;
BigPage& bigPage()
{
    if (!theBigPage) {
        theBigPage = std::make_unique<BigPage>();
        qAddPostRoutine([] { theBigPage.reset(); });   // its widgets go before the application
    }
    return *theBigPage;
}

// A new shape selected and the panel refreshed; with painted=1 its table is painted too.
void BM_SelectShape_PanelPainted(benchmark::State& state)
{
    BigPage& b = bigPage();
    size_t k = 0;
    for (auto _ : state) {
        k = (k + 7919) % b.ids.size();
        b.doc.select(b.ids[k], false);
        b.panel->model()->flush();
        if (state.range(0))
            b.panel->table()->viewport()->repaint();
    }
    if (b.panel->model()->shapeId() != b.ids[k])
        state.SkipWithError("the panel does not show the selected shape");
}

// A write to a shape the panel does not show, then the panel's flush.
void BM_OtherShapeChanged_PanelFlush(benchmark::State& state)
{
    BigPage& b = bigPage();
    b.doc.select(b.ids[0], false);
    b.panel->model()->flush();
    const int page = b.doc.activePageId();
    int v = 0;
    for (auto _ : state) {
        b.doc.setResultIU(page, b.ids[1 + (v % 1000)], QStringLiteral("PinX"), 1 + (v % 7));
        b.panel->model()->flush();
        ++v;
    }
    b.doc.undoStack()->clear();
}

// The same write with no panel following: the panel's share is the difference.
void BM_OtherShapeChanged_NoPanel(benchmark::State& state)
{
    model::Document doc{model::Syntax::point()};
    const int page = doc.activePageId();
    std::vector<int> ids;
    for (int i = 0; i < 1001; ++i)
        ids.push_back(doc.drawRectangle(page, 0, 0, 1, 1));
    doc.select(ids[0], false);
    int v = 0;
    for (auto _ : state) {
        doc.setResultIU(page, ids[1 + (v % 1000)], QStringLiteral("PinX"), 1 + (v % 7));
        ++v;
    }
}

} // namespace

BENCHMARK(BM_SelectShape_PanelPainted)->Unit(benchmark::kMicrosecond)->ArgName("painted")->Arg(0)->Arg(1);
BENCHMARK(BM_OtherShapeChanged_PanelFlush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OtherShapeChanged_NoPanel)->Unit(benchmark::kMicrosecond);
