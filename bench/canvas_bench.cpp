// The host canvas on a page of 100,000 shapes: time to add them with the canvas
// following (in process through the automation model, and over D-Bus to a running
// host), frame time of a full-page repaint and of zoom steps, the first paint after
// opening a file, the cost per shape at 10,000 and 1,000,000, picking, and memory
// per shape.
#include "canvas.h"
#include "model/automation.h"
#include "model/document.h"
#include "model/fileformat.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

constexpr int kShapes = 100'000;
constexpr int kColumns = 400;   // 400 x 250 squares of 0.02 in, 0.028 in apart: 11.2 x 7 in

QVariantList rectArgs(int i)
{
    const double x = 0.25 + (i % kColumns) * 0.028, y = 0.5 + (i / kColumns) * 0.028;
    return {0, x, y, x + 0.02, y + 0.02};
}

void addShapes(model::Automation& automation, bool processEvents, int count = kShapes)
{
    for (int i = 0; i < count; ++i) {
        automation.call(QStringLiteral("DrawRectangle"), rectArgs(i));
        // The host's event loop runs between calls that come over the bus; let the
        // canvas's refresh timer fire as it would there.
        if (processEvents && i % 64 == 0)
            QCoreApplication::processEvents();
    }
}

// Large blocks (the canvas's arrays) are mapped apart from the heap: count both.
size_t heapBytes() { const auto m = mallinfo2(); return m.uordblks + m.hblkhd; }

// One page of 100,000 shapes with a canvas following it, built once for the frame
// and picking benchmarks.
struct BigPage {
    model::Document doc{model::Syntax::point()};
    std::unique_ptr<Canvas> canvas;
    BigPage()
    {
        canvas = std::make_unique<Canvas>(doc);
        model::Automation automation(doc);
        addShapes(automation, false);
        doc.deselectAll();
        canvas->flush();
        canvas->resize(1600, 1100);
        canvas->show();
        canvas->fitPage();
        QCoreApplication::processEvents();   // exposes the window, so repaints paint
    }
};
// Dropped before the application goes: its canvas is a widget.
std::unique_ptr<BigPage> theBigPage;
BigPage& bigPage()
{
    if (!theBigPage) {
        theBigPage = std::make_unique<BigPage>();
        qAddPostRoutine([] { theBigPage.reset(); });   // its widgets go before the application
    }
    return *theBigPage;
}

void BM_AddShapes_ModelOnly(benchmark::State& state)
{
    for (auto _ : state) {
        model::Document doc(model::Syntax::point());
        model::Automation automation(doc);
        addShapes(automation, false);
        benchmark::DoNotOptimize(doc.activePage().count());
    }
    state.counters["us_per_shape"] = benchmark::Counter(
        double(kShapes) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

// Arg 1: the canvas is on screen and repaints as the shapes come; 0: hidden.
void BM_AddShapes_CanvasFollowing(benchmark::State& state)
{
    for (auto _ : state) {
        model::Document doc(model::Syntax::point());
        Canvas canvas(doc);
        canvas.resize(1200, 800);
        if (state.range(0))
            canvas.show();
        const int before = canvas.refreshCount();
        model::Automation automation(doc);
        addShapes(automation, true);
        canvas.flush();
        if (canvas.itemCount() != kShapes)
            state.SkipWithError("canvas did not follow");
        state.counters["refreshes"] = canvas.refreshCount() - before;
    }
    state.counters["us_per_shape"] = benchmark::Counter(
        double(kShapes) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_MemoryPerShape(benchmark::State& state)
{
    for (auto _ : state) {
        const size_t start = heapBytes();
        auto doc = std::make_unique<model::Document>(model::Syntax::point());
        model::Automation automation(*doc);
        addShapes(automation, false);
        doc->undoStack()->clear();   // count the shapes, not their undo history
        const size_t model = heapBytes();
        auto canvas = std::make_unique<Canvas>(*doc);
        canvas->flush();
        {
            // A paint builds the canvas's index.
            QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            canvas->renderPage(&painter, QRectF(image.rect()), canvas->pageExtent());
        }
        const size_t withCanvas = heapBytes();
        state.counters["model_B_per_shape"] = double(model - start) / kShapes;
        state.counters["canvas_B_per_shape"] = double(withCanvas - model) / kShapes;
    }
}

// A full repaint of the page as the view shows it when fitted to the window.
void BM_FullPageRepaint_View(benchmark::State& state)
{
    BigPage& page = bigPage();
    page.canvas->viewport()->repaint();   // the first paint builds the scene's index
    for (auto _ : state)
        page.canvas->viewport()->repaint();
}

// A full repaint zoomed in to 400 % about the page's middle: the view shows a part.
void BM_FullPageRepaint_View400(benchmark::State& state)
{
    BigPage& page = bigPage();
    const QTransform before = page.canvas->transform();
    page.canvas->setTransform(QTransform::fromScale(4 * 96 / 72.0, 4 * 96 / 72.0));
    page.canvas->centerOn(Canvas::sheetRect().center());
    page.canvas->viewport()->repaint();
    for (auto _ : state)
        page.canvas->viewport()->repaint();
    page.canvas->setTransform(before);
    page.canvas->fitPage();
}

// The whole page rendered into an image of 1600 x 1131 (what export does).
void BM_FullPageRepaint_Image(benchmark::State& state)
{
    BigPage& page = bigPage();
    QImage image(1600, 1131, QImage::Format_ARGB32_Premultiplied);
    const QRectF source = page.canvas->pageExtent();
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        page.canvas->renderPage(&p, QRectF(image.rect()), source);
    }
}

// Zoom steps with every one of the 100,000 shapes in view: out by 1.2 and back in
// about the fitted page, one repaint per step. Each shape is then 2-3 px, under
// the canvas's 4 px, so all are drawn as pixel blocks (View400 draws them whole).
void BM_ZoomFrame_AllVisible(benchmark::State& state)
{
    BigPage& page = bigPage();
    page.canvas->fitPage();
    page.canvas->viewport()->repaint();
    bool out = true;
    for (auto _ : state) {
        page.canvas->zoomBy(out ? 1 / 1.2 : 1.2);
        page.canvas->viewport()->repaint();
        out = !out;
    }
    page.canvas->fitPage();
}

// A zoom frame of 10,000 shapes each drawn whole (7 px and more), half of them styled:
// boxes with a dashed coloured outline and a translucent fill, lines dashed with a dot
// and an arrowhead. Zoom steps out by 1.1 and back about the middle. Arg 0: the same
// shapes unstyled, for the styles' share.
void BM_ZoomFrame_Styled10k(benchmark::State& state)
{
    const bool styled = state.range(0) != 0;
    model::Document doc(model::Syntax::point());
    const int page = doc.activePageId();
    auto set = [&](int id, const char* cell, const char* formula) {
        doc.setFormula(page, id, QString::fromLatin1(cell), QString::fromLatin1(formula), false);
    };
    constexpr int kSide = 100;   // 0.07 in shapes 0.1 in apart: 10 x 10 in
    for (int i = 0; i < kSide * kSide; ++i) {
        const double x = 0.5 + (i % kSide) * 0.1, y = 0.5 + (i / kSide) * 0.1;
        if (i % 2 == 0) {
            doc.drawRectangle(page, x, y, x + 0.07, y + 0.07);
        } else if (!styled) {
            if (i % 4 == 1)
                doc.drawRectangle(page, x, y, x + 0.07, y + 0.07);
            else
                doc.drawLine(page, x, y, x + 0.07, y + 0.07);
        } else if (i % 4 == 1) {
            const int id = doc.drawRectangle(page, x, y, x + 0.07, y + 0.07);
            set(id, "LinePattern", "2");
            set(id, "LineColor", "RGB(200,40,40)");
            set(id, "FillColor", "RGB(40,90,200)");
            set(id, "FillTransparency", "0.5");
        } else {
            const int id = doc.drawLine(page, x, y, x + 0.07, y + 0.07);
            set(id, "LinePattern", "2");
            set(id, "LineColor", "RGB(40,140,40)");
            set(id, "BeginArrow", "3");
            set(id, "EndArrow", "1");
        }
    }
    doc.deselectAll();
    Canvas canvas(doc);
    canvas.resize(1600, 1100);
    canvas.show();
    QCoreApplication::processEvents();
    canvas.flush();
    const double scale = 1100.0 / (kSide * 0.1 + 0.2) / units::kPointsPerInch;   // the grid fills the height
    canvas.setTransform(QTransform::fromScale(scale, scale));
    canvas.centerOn(units::pageToScene({0.5 + kSide * 0.05, 0.5 + kSide * 0.05}));
    canvas.viewport()->repaint();
    bool out = true;
    for (auto _ : state) {
        canvas.zoomBy(out ? 1 / 1.1 : 1.1);
        canvas.viewport()->repaint();
        out = !out;
    }
    state.counters["shape_px"] = 0.07 * units::kPointsPerInch * scale / 1.1;   // the smallest, stepped out
}

// Open a file of 100,000 shapes into a shown canvas and paint it once: the time
// until the person sees the drawing, and the canvas's part of it.
void BM_FirstPaintAfterOpen(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.chz"));
    {
        model::Document doc(model::Syntax::point());
        model::Automation automation(doc);
        addShapes(automation, false);
        model::FileFormat::save(doc, path);
    }
    double openMs = 0, canvasMs = 0;
    for (auto _ : state) {
        model::Document doc(model::Syntax::point());
        Canvas canvas(doc);
        canvas.resize(1600, 1100);
        canvas.show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        model::FileFormat::load(doc, path);
        openMs += t.nsecsElapsed() / 1e6;
        t.restart();
        canvas.fitPage();
        canvas.viewport()->repaint();
        canvasMs += t.nsecsElapsed() / 1e6;
        if (canvas.itemCount() != kShapes)
            state.SkipWithError("canvas did not show the file");
    }
    state.counters["open_ms"] = openMs / state.iterations();
    state.counters["canvas_ms"] = canvasMs / state.iterations();
}

// Shapes added one by one with a shown canvas following, as a build does: the
// cost per shape should not grow with the page. Compare the model-only figure at
// the same size for the canvas's share.
void BM_PerShape_CanvasFollowing(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // Torn down after the loop: dropping a page is not part of the build.
    std::vector<std::pair<std::unique_ptr<model::Document>, std::unique_ptr<Canvas>>> kept;
    for (auto _ : state) {
        auto doc = std::make_unique<model::Document>(model::Syntax::point());
        auto canvas = std::make_unique<Canvas>(*doc);
        canvas->resize(1200, 800);
        canvas->show();
        model::Automation automation(*doc);
        addShapes(automation, true, count);
        canvas->flush();
        canvas->viewport()->repaint();
        if (canvas->itemCount() != count)
            state.SkipWithError("canvas did not follow");
        kept.emplace_back(std::move(doc), std::move(canvas));
    }
    state.counters["us_per_shape"] = benchmark::Counter(
        double(count) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_PerShape_ModelOnly(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<model::Document>> kept;
    for (auto _ : state) {
        auto doc = std::make_unique<model::Document>(model::Syntax::point());
        model::Automation automation(*doc);
        addShapes(automation, false, count);
        benchmark::DoNotOptimize(doc->activePage().count());
        kept.push_back(std::move(doc));
    }
    state.counters["us_per_shape"] = benchmark::Counter(
        double(count) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

// A click: the shape under the pointer among 100,000.
void BM_PickUnderPointer(benchmark::State& state)
{
    BigPage& page = bigPage();
    int i = 0;
    for (auto _ : state) {
        const QPoint at = page.canvas->viewPoint({0.26 + (i % kColumns) * 0.028, 0.51 + (i / kColumns % 250) * 0.028});
        benchmark::DoNotOptimize(page.canvas->items(QRect(at - QPoint(3, 3), QSize(7, 7))).size());
        i += 7919;
    }
}

// One shape changed by the add-on and shown: the model call and the canvas refresh.
void BM_ChangeOneShapeAndRefresh(benchmark::State& state)
{
    BigPage& page = bigPage();
    const int pageId = page.doc.activePageId();
    int i = 0;
    for (auto _ : state) {
        const int id = 1 + (i * 7919) % kShapes;
        page.doc.setResultIU(pageId, id, QStringLiteral("Angle"), (i % 10) * 0.1);
        page.canvas->flush();
        ++i;
    }
}

// Over the bus: a real host process (its canvas following) receives 100,000
// DrawRectangle calls, sent pipelined as the add-on's batch path does, the last one
// waited for. Needs a session bus and CHZ_HOST_BINARY.
void BM_AddShapes_OverDBus(benchmark::State& state)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        state.SkipWithError("no session bus (run under dbus-run-session)");
        return;
    }
    const QString service = QStringLiteral("org.chertezh.Bench%1").arg(QCoreApplication::applicationPid());
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(CHZ_HOST_BINARY), {QStringLiteral("--service"), service});
    auto message = [&](const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/org/chertezh/Host"),
                                                        QStringLiteral("org.chertezh.Host1"), method);
        m.setArguments(args);
        return m;
    };
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = bus.call(message(QStringLiteral("ActivePage"), {})).type() == QDBusMessage::ReplyMessage;
        if (!up)
            QThread::msleep(100);
    }
    if (!up) {
        state.SkipWithError("the host did not come up on the bus");
        return;
    }
    for (auto _ : state) {
        // At most kWindow calls in flight: the bus limits pending replies per connection.
        constexpr int kWindow = 1000;
        std::vector<QDBusPendingCall> pending;
        pending.reserve(kShapes);
        QString error;
        for (int i = 0; i < kShapes; ++i) {
            if (i >= kWindow) {
                QDBusPendingCall& old = pending[i - kWindow];
                old.waitForFinished();
                if (old.isError() && error.isEmpty())
                    error = old.error().message();
            }
            const QVariantList a = rectArgs(i);
            pending.push_back(bus.asyncCall(message(QStringLiteral("DrawRectangle"),
                {a[0].toInt(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble(), a[4].toDouble()})));
        }
        for (auto& p : pending) {
            p.waitForFinished();
            if (p.isError() && error.isEmpty())
                error = p.error().message();
        }
        if (!error.isEmpty()) {
            static std::string message;
            message = error.toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
        // One blocking call after the build: the host answers while holding 100,000 shapes.
        QElapsedTimer t;
        t.start();
        const QDBusMessage count = bus.call(message(QStringLiteral("ShapeCount"), {0}));
        state.counters["ShapeCount_ms_after"] = t.nsecsElapsed() / 1e6;
        if (count.type() != QDBusMessage::ReplyMessage || count.arguments().value(0).toInt() < kShapes)
            state.SkipWithError("host did not hold the shapes");
    }
    state.counters["us_per_shape"] = benchmark::Counter(
        double(kShapes) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    host.terminate();
    host.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_AddShapes_ModelOnly)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AddShapes_CanvasFollowing)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_MemoryPerShape)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FullPageRepaint_View)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FullPageRepaint_View400)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FullPageRepaint_Image)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZoomFrame_AllVisible)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZoomFrame_Styled10k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Arg(0)->Arg(1);
BENCHMARK(BM_FirstPaintAfterOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
// Ten pages of 10,000 against one of 1,000,000: single short runs are noisy.
BENCHMARK(BM_PerShape_CanvasFollowing)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(10'000);
BENCHMARK(BM_PerShape_CanvasFollowing)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1'000'000);
BENCHMARK(BM_PerShape_ModelOnly)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(10'000);
BENCHMARK(BM_PerShape_ModelOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1'000'000);
BENCHMARK(BM_PickUnderPointer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeOneShapeAndRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddShapes_OverDBus)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
