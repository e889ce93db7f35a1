// A shape holding the longest text a shape may take (model::kMaxTextBytes): the
// canvas's layout of it when its text changes and when it only moves (setShape), and
// one paint of it into a window-sized image, at 100 % and zoomed in. Texts: words, one
// word without a break, and many short lines.
#include "model/document.h"
#include "longtext.h"
#include "shapeitem.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

QString longText(int kind)
{
    const qsizetype n = model::kMaxTextBytes;
    switch (kind) {
    case 0: {
        QString s;
        while (s.size() + 6 <= n)
            s += QStringLiteral("слово ");   // 2-byte letters: the byte bound comes first
        while (s.toUtf8().size() > n)
            s.chop(1);
        return s;
    }
    case 1:
        return QString(n, QLatin1Char('x'));
    default: {
        QString s;
        while (s.size() + 8 <= n)
            s += QStringLiteral("line 12\n");
        return s;
    }
    }
}

// A 2 x 1 inch box of 12 pt text, the text tool's usual size.
model::Shape textShape(int kind)
{
    model::Document doc(model::Syntax::point());
    const int page = doc.activePageId();
    const int id = doc.drawRectangle(page, 1, 1, 3, 2);
    doc.setText(page, id, longText(kind));
    return doc.shape(page, id);
}

const char* kindName(int kind)
{
    static const char* names[] = {"words", "one word", "lines"};
    return names[kind];
}

// A new text each time: the shared layout cache cannot answer.
void BM_LayOutLongText(benchmark::State& state)
{
    model::Shape s = textShape(int(state.range(0)));
    state.SetLabel(kindName(int(state.range(0))));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.text[n % s.text.size()] = QChar(u'a' + n % 20);
        ++n;
        state.ResumeTiming();
        ShapeItem item(1);
        item.setShape(s);
        benchmark::DoNotOptimize(item.sceneBoundingRect());
    }
}

// The same shape moved: its text is laid out as it was.
void BM_MoveLongText(benchmark::State& state)
{
    model::Shape s = textShape(int(state.range(0)));
    state.SetLabel(kindName(int(state.range(0))));
    ShapeItem item(1);
    item.setShape(s);
    double x = 0;
    for (auto _ : state) {
        x += 0.125;
        s.setValue(model::CellId::PinX, x);
        item.setShape(s);
        benchmark::DoNotOptimize(item.sceneBoundingRect());
    }
}

// What one laid-out text keeps on the heap, per character: the shared cache's bound is
// in characters.
void BM_LongTextMemory(benchmark::State& state)
{
    const model::Shape s = textShape(int(state.range(0)));
    state.SetLabel(kindName(int(state.range(0))));
    QFont font = QGuiApplication::font();
    font.setPixelSize(100);
    double perChar = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        auto laid = std::make_unique<LongText>(s.text, font, 1440, Qt::AlignCenter | Qt::TextWordWrap);
        perChar = double(mallinfo2().uordblks - before) / double(s.text.size());
        benchmark::DoNotOptimize(laid.get());
    }
    state.counters["bytes_per_char"] = perChar;
}

// lod: device pixels per point (1: 100 %, 8: zoomed in on the box).
void BM_PaintLongText(benchmark::State& state)
{
    const model::Shape s = textShape(int(state.range(0)));
    const double lod = double(state.range(1));
    state.SetLabel(kindName(int(state.range(0))));
    ShapeItem item(1);
    item.setShape(s);
    QImage image(1600, 1100, QImage::Format_ARGB32_Premultiplied);
    QTransform view;   // the shape's pin at the image's centre
    view.translate(800, 550);
    view.scale(lod, lod);
    view.translate(-item.pos().x(), -item.pos().y());
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setTransform(item.sceneTransform() * view);
        item.paint(&painter, lod);
    }
}

} // namespace

BENCHMARK(BM_LayOutLongText)->Unit(benchmark::kMillisecond)->DenseRange(0, 2);
BENCHMARK(BM_MoveLongText)->Unit(benchmark::kMillisecond)->DenseRange(0, 2);
BENCHMARK(BM_LongTextMemory)->Unit(benchmark::kMillisecond)->DenseRange(0, 2)->Iterations(3);
BENCHMARK(BM_PaintLongText)->Unit(benchmark::kMillisecond)->ArgsProduct({{0, 1, 2}, {1, 8}});
