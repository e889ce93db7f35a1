// Drawings of many pages in the host window: opening one, and page operations
// (add, switch, rename) on a drawing of 2 and of 20,000 pages. Each operation's
// cost should not grow with the number of pages.
#include "canvas.h"
#include "mainwindow.h"
#include "model/document.h"
#include "model/fileformat.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUndoStack>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

// A saved drawing of `pages` pages with one shape each, made once per size.
QString drawingFile(int pages)
{
    // The directory and the map are static, so each page count's file is written once per process
    // and kept until exit; a later call with the same count returns the stored path without
    // building anything.
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    auto it = files.find(pages);
    if (it != files.end())
        return it->second;
    model::Document doc(model::Syntax::point());
    std::vector<std::unique_ptr<model::Page>> list;
    for (int i = 1; i <= pages; ++i)
        list.push_back(std::make_unique<model::Page>(i, QStringLiteral("Page-%1").arg(i)));
    // The pages are handed over whole, numbered 1 to `pages`, before any shape is drawn, so the
    // loop below gives each page exactly one rectangle.
    doc.replaceContent(std::move(list), 1, pages + 1);
    for (const auto& p : doc.pages())
        doc.drawRectangle(p->id(), 1, 1, 2, 2);
    const QString path = dir.filePath(QStringLiteral("pages%1.chz").arg(pages));
    model::FileFormat::save(doc, path);
    return files.emplace(pages, path).first->second;
}

struct Host {
    model::Document doc{model::Syntax::point()};
    MainWindow window{doc};
    explicit Host(int pages)
    {
        // Any error the window would report aborts the run, so a failed load cannot pass for a
        // fast one.
        window.showError = [](const QString&, const QString& text) { qFatal("%s", qPrintable(text)); };
        window.resize(1100, 760);
        window.show();
        window.loadFile(drawingFile(pages));
        QCoreApplication::processEvents();
    }
    void settle()
    {
        // The canvas is flushed and then pending events are drained, so a timed step includes the
        // redraw its change caused.
        window.canvas()->flush();
        QCoreApplication::processEvents();
    }
};

void BM_OpenDrawing(benchmark::State& state)
{
    const int pages = int(state.range(0));
    // Called before the loop so that writing the file is not part of the timing.
    drawingFile(pages);
    model::Document doc(model::Syntax::point());
    MainWindow window(doc);
    window.resize(1100, 760);
    window.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // Each iteration loads the same file into the same window again, replacing the drawing
        // already open.
        window.loadFile(drawingFile(pages));
        window.canvas()->flush();
        QCoreApplication::processEvents();
    }
}

// As the window's "+" does: a new page that becomes the active one.
void BM_AddPage(benchmark::State& state)
{
    Host host(int(state.range(0)));
    for (auto _ : state) {
        host.window.addPage();
        host.settle();
        // The undo runs untimed and restores the page count, so every iteration adds a page to a
        // drawing of the same size.
        state.PauseTiming();
        host.doc.undoStack()->undo();
        host.settle();
        state.ResumeTiming();
    }
}

void BM_SwitchPage(benchmark::State& state)
{
    Host host(int(state.range(0)));
    const int first = host.doc.pages().front()->id(), last = host.doc.pages().back()->id();
    bool toLast = true;
    for (auto _ : state) {
        // Alternating between the first and the last page makes every iteration a real switch.
        host.doc.setActivePage(toLast ? last : first);
        host.settle();
        toLast = !toLast;
    }
}

void BM_RenamePage(benchmark::State& state)
{
    Host host(int(state.range(0)));
    const int last = host.doc.pages().back()->id();
    int n = 0;
    for (auto _ : state) {
        // The counter gives each name a new value, e.g. "Renamed 1" then "Renamed 2", so no rename
        // repeats the current name.
        host.doc.renamePage(last, QStringLiteral("Renamed %1").arg(++n));
        host.settle();
    }
}

} // namespace

BENCHMARK(BM_OpenDrawing)->Unit(benchmark::kMillisecond)->Arg(2)->Arg(1000)->Arg(20000)->Iterations(1);
BENCHMARK(BM_AddPage)->Unit(benchmark::kMillisecond)->Arg(2)->Arg(1000)->Arg(20000)->Iterations(5);
BENCHMARK(BM_SwitchPage)->Unit(benchmark::kMillisecond)->Arg(2)->Arg(1000)->Arg(20000)->Iterations(5);
BENCHMARK(BM_RenamePage)->Unit(benchmark::kMillisecond)->Arg(2)->Arg(1000)->Arg(20000)->Iterations(5);
