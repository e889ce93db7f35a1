// The preview layer's index: whatever the mix of items and the area asked for, a paint
// looks at exactly the items meeting the area, each once.
#include "previewlayer.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Copies of a small box in a cluster and scattered, short lines, one line across the
// whole preview, and letters of two sizes: items of every reach the index sorts.
std::shared_ptr<const model::Preview> mixedPreview()
{
    auto p = std::make_shared<model::Preview>();
    p->width = 0.1;
    p->height = 0.05;
    p->locPinX = 0.02;
    p->locPinY = 0.05;
    QRandomGenerator random(7);
    auto at = [&](double from, double to) { return from + random.generateDouble() * (to - from); };
    std::vector<double> copies, lines, places;
    for (int i = 0; i < 3000; ++i)
        copies.insert(copies.end(), {at(1, 1.5), at(1, 1.5), at(0, 6.3)});
    for (int i = 0; i < 2000; ++i)
        copies.insert(copies.end(), {at(0, 10), at(0, 10), at(0, 6.3)});
    for (int i = 0; i < 500; ++i) {
        const double x = at(0, 10), y = at(0, 10);
        lines.insert(lines.end(), {x, y, x + at(-0.2, 0.2), y + at(-0.2, 0.2)});
    }
    lines.insert(lines.end(), {0, 0, 10, 10});
    for (int i = 0; i < 40; ++i) {
        places.insert(places.end(), {at(0, 10), at(0, 10), at(0, 6.3), i % 2 ? 0.1 : 2.0});
        p->letters.append(QStringLiteral("Ж"));
    }
    p->copies = std::move(copies);
    p->lines = std::move(lines);
    p->letterPlaces = std::move(places);
    return p;
}

TEST(PreviewLayerTest, PaintLooksAtExactlyTheItemsMeetingTheArea)
{
    PreviewLayer layer;
    layer.set(mixedPreview());
    const model::Preview& p = *layer.preview();
    ASSERT_FALSE(layer.bounds().isEmpty());
    // Scene Y points down: the preview's 10 in square is x 0..720, y -720..0.
    const QRectF cases[] = {
        layer.bounds(),                         // everything
        QRectF(72, -108, 36, 36),               // the cluster
        QRectF(300, -400, 5, 5),                // a few scattered ones
        QRectF(-50, -50, 60, 60),               // over one corner
        QRectF(700, -10, 200, 200),             // partly past the other
        QRectF(100, -500, 0.5, 400),            // a thin strip
        QRectF(5000, 5000, 10, 10),             // beside it
        QRectF(1e12, -1e12, 1e3, 1e3),          // very far off
    };
    QImage image(900, 900, QImage::Format_ARGB32_Premultiplied);
    for (const double scale : {1.0, 0.05, 20.0}) { // dots, and outlines with text
        for (const QRectF& area : cases) {
            qsizetype meeting = 0;
            for (qsizetype i = 0; i < p.count(); ++i)
                meeting += layer.itemBounds(i).intersects(area) ? 1 : 0;
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.translate(450, 450);
            painter.scale(scale, scale);
            painter.translate(-area.center());
            EXPECT_EQ(layer.paint(&painter, area), meeting) << "area " << area.x() << "," << area.y() << " "
                                                           << area.width() << "x" << area.height() << " at " << scale;
        }
    }
}

// Copies too small to outline are one accent pixel each, where their pins fall, and
// nothing between them.
TEST(PreviewLayerTest, TinyCopiesArePixelsAtTheirPins)
{
    auto p = std::make_shared<model::Preview>();
    p->width = p->height = 0.001;
    p->copies = {1, 1, 0, 1.5, 1, 0.3, 2, 0.5, 1};
    PreviewLayer layer;
    layer.set(p);
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, 200); // scene (72, -72) is pixel (72, 128)
    EXPECT_EQ(layer.paint(&painter, QRectF(0, -200, 300, 300)), 3);
    painter.end();
    const QRgb accent = PreviewLayer::accent().rgba();
    for (const QPoint at : {QPoint(72, 128), QPoint(108, 128), QPoint(144, 164)})
        EXPECT_EQ(image.pixel(at), accent) << at.x() << "," << at.y();
    for (const QPoint at : {QPoint(90, 128), QPoint(72, 164), QPoint(0, 0)})
        EXPECT_EQ(image.pixel(at), QColor(Qt::white).rgba()) << at.x() << "," << at.y();
}

} // namespace
