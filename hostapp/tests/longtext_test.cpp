// Long texts are laid out once and painted line by line: the picture must be the one
// drawText makes, wherever the text is and however the view turns or scales it.
#include "longtext.h"
#include "shapeitem.h"

#include "model/document.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QFont font()
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(100);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString manyLines()
{
    QString s;
    for (int i = 0; s.size() < 3 * LongText::kMinLength; ++i)
        s += i % 7 == 0 ? QStringLiteral("a line long enough to wrap at the box's edge, twice or more\n")
                        : QStringLiteral("строка %1\tw\n").arg(i);
    return s;
}

QImage paint(const QTransform& view, const std::function<void(QPainter&)>& draw)
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setTransform(view);
    p.setFont(font());
    p.setPen(Qt::black);
    draw(p);
    return image;
}

} // namespace

TEST(LongText, PaintsAndMeasuresAsDrawTextDoes)
{
    const QString text = manyLines();
    const QSizeF box(900, 700);   // reference-font units, as a shape's text box
    QTransform scrolled;          // most lines far off the image, above and below
    scrolled.scale(0.3, 0.3);
    scrolled.translate(0, -2000);
    QTransform turned;
    turned.translate(200, 150);
    turned.rotate(30);
    turned.scale(0.2, 0.2);
    QTransform flipped;           // scaled unevenly
    flipped.scale(0.05, 0.11);
    const QTransform views[] = {scrolled, turned, flipped};
    const int horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    const int vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    for (int h : horizontal) {
        for (int v : vertical) {
            const int flags = h | v | Qt::TextWordWrap | Qt::TextDontClip;
            const LongText laid(text, font(), box.width(), flags);
            SCOPED_TRACE(flags);
            EXPECT_EQ(laid.bounds(box), QFontMetricsF(font()).boundingRect(QRectF(QPointF(), box), flags, text));
            for (const QTransform& view : views) {
                const QImage expected = paint(view, [&](QPainter& p) { p.drawText(QRectF(QPointF(), box), flags, text); });
                const QImage got = paint(view, [&](QPainter& p) { laid.draw(&p, box); });
                EXPECT_EQ(got, expected) << "view " << &view - views;
            }
        }
    }
}

// A shape keeps its layout while only its place changes, and lays out again when its
// text or box changes: what it paints is always what a new item of that shape paints.
TEST(LongText, ShapePaintsItsCurrentText)
{
    model::Document doc(model::Syntax::point());
    const int page = doc.activePageId();
    const int id = doc.drawRectangle(page, 1, 1, 4, 3);
    auto picture = [&](const ShapeItem& item) {
        QTransform view;
        view.translate(200 - item.pos().x(), 150 - item.pos().y());
        return paint(item.sceneTransform() * view, [&](QPainter& p) { item.paint(&p, 1); });
    };
    ShapeItem kept(id);
    const QString a = manyLines();
    QString b = a;
    b.replace(QLatin1Char('a'), QLatin1Char('o'));
    const auto steps = std::vector<std::function<void()>>{
        [&] { doc.setText(page, id, a); },
        [&] { doc.moveShapes(page, {id}, 0.5, -0.25); },
        [&] { doc.setText(page, id, b); },
        [&] { doc.setFormula(page, id, QStringLiteral("Width"), QStringLiteral("1.5"), true); },
        [&] { doc.setFormula(page, id, QStringLiteral("Para.HorzAlign"), QStringLiteral("2"), true); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        kept.setShape(doc.shape(page, id));
        ShapeItem fresh(id);
        fresh.setShape(doc.shape(page, id));
        EXPECT_EQ(kept.sceneBoundingRect(), fresh.sceneBoundingRect());
        EXPECT_EQ(picture(kept), picture(fresh));
    }
}
