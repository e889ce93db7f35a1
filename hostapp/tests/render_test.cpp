// What the canvas draws: turning about the pin, text placement and size, styles,
// and a screenshot of the window with the sample drawing and letters on an arc.
#include "hosttest.h"

#include "model/fileformat.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

using hosttest::Raster;
using hosttest::Window;

namespace {

int drawBox(Window& w, double x1, double y1, double x2, double y2)
{
    const int id = w.doc.drawRectangle(w.page(), x1, y1, x2, y2);
    w.doc.deselectAll();
    return id;
}

void set(Window& w, int id, const char* cell, const QString& formula)
{
    w.doc.setFormula(w.page(), id, QString::fromLatin1(cell), formula, true);
}

// A text-only letter as the text-on-arc builder makes it: box = character size.
int letter(Window& w, const QString& text, QPointF pin, double angleDeg, double charSizeIn)
{
    const int id = drawBox(w, 0, 0, 1, 1);
    const int page = w.page();
    w.doc.setFillStyle(page, id, QStringLiteral("Text Only"));
    w.doc.setLineStyle(page, id, QStringLiteral("Text Only"));
    w.doc.setText(page, id, text);
    set(w, id, "Char.Size", QString::number(charSizeIn));
    set(w, id, "Width", QStringLiteral("GUARD(Char.Size)"));
    set(w, id, "Height", QStringLiteral("GUARD(Char.Size)"));
    w.doc.setResultIU(page, id, QStringLiteral("PinX"), pin.x());
    w.doc.setResultIU(page, id, QStringLiteral("PinY"), pin.y());
    w.doc.setResultIU(page, id, QStringLiteral("Angle"), angleDeg * M_PI / 180);
    return id;
}

QRectF around(QPointF p, double r) { return QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r); }

} // namespace

// Angle turns counter-clockwise on the page (Y up) about the pin, wherever LocPin puts
// the pin in the box. A bar 2 in long, 0.1 in thick, pin at (4, 3).
TEST(Render, ShapesTurnCounterClockwiseAboutTheirPin)
{
    struct Case {
        const char* angle;
        const char* locPinX;
        QPointF inkAt;      // offsets from the pin that must be inked
        QPointF blankAt;    // and that must stay blank
    };
    const Case cases[] = {
        {"45 deg", "Width*0.5", {0.6, 0.6}, {-0.6, 0.6}},
        {"-45 deg", "Width*0.5", {0.6, -0.6}, {0.6, 0.6}},
        {"90 deg", "0", {0, 1.5}, {0, -1.0}},     // pin at the left end: the bar rises from it
        {"180 deg", "0", {-1.5, 0}, {1.0, 0}},
        {"0", "Width", {-1.5, 0}, {1.0, 0}},       // pin at the right end, not turned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.angle) + " / LocPinX " + c.locPinX);
        Window w;
        const int id = drawBox(w, 3, 2.95, 5, 3.05);
        set(w, id, "LocPinX", QString::fromLatin1(c.locPinX));
        w.doc.setResultIU(w.page(), id, QStringLiteral("PinX"), 4);
        w.doc.setResultIU(w.page(), id, QStringLiteral("PinY"), 3);
        set(w, id, "Angle", QString::fromLatin1(c.angle));
        const Raster r(*w.canvas, QRectF(1, 1, 6, 4), 50);
        const QPointF pin(4, 3);
        EXPECT_GT(r.ink(around(pin + c.inkAt, 0.08)), 0);
        EXPECT_EQ(r.ink(around(pin + c.blankAt, 0.15)), 0);
    }
}

// Text sits in the box less its margins as Para.HorzAlign / VerticalAlign say.
TEST(Render, TextIsPlacedByAlignmentAndMargins)
{
    struct Case {
        int h, v;
        double leftMargin, topMargin;
        double minX, maxX, minY, maxY;   // where the ink's centre must be (inches)
    };
    // Box 3..5 x 3..4; the letter "I" at 0.25 in is about 0.03 in wide, 0.18 in tall.
    const Case cases[] = {
        {0, 0, 0, 0, 3.0, 3.15, 3.75, 3.95},
        {1, 1, 0, 0, 3.95, 4.05, 3.42, 3.58},
        {2, 2, 0, 0, 4.85, 5.0, 3.0, 3.25},
        {0, 2, 0.5, 0, 3.5, 3.65, 3.0, 3.25},
        {2, 0, 0, 0.4, 4.85, 5.0, 3.35, 3.58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "h " << c.h << " v " << c.v << " margins " << c.leftMargin << "/" << c.topMargin);
        Window w;
        const int id = drawBox(w, 3, 3, 5, 4);
        w.doc.setFillStyle(w.page(), id, QStringLiteral("Text Only"));
        w.doc.setLineStyle(w.page(), id, QStringLiteral("Text Only"));
        w.doc.setText(w.page(), id, QStringLiteral("I"));
        set(w, id, "Char.Size", QStringLiteral("0.25"));
        set(w, id, "Para.HorzAlign", QString::number(c.h));
        set(w, id, "VerticalAlign", QString::number(c.v));
        set(w, id, "LeftMargin", QString::number(c.leftMargin));
        set(w, id, "TopMargin", QString::number(c.topMargin));
        const Raster r(*w.canvas, QRectF(2, 2, 4, 3), 100);
        const auto centre = r.inkCentre();
        ASSERT_TRUE(centre);
        EXPECT_GE(centre->x(), c.minX);
        EXPECT_LE(centre->x(), c.maxX);
        EXPECT_GE(centre->y(), c.minY);
        EXPECT_LE(centre->y(), c.maxY);
    }
}

// Char.Size is the font size in inches: a capital H of 0.5 in (36 pt) is about
// 0.73 of that tall, whatever the screen's resolution.
TEST(Render, CharSizeIsTheFontSizeInInches)
{
    for (double size : {0.25, 0.5, 1.0}) {
        SCOPED_TRACE(size);
        Window w;
        letter(w, QStringLiteral("H"), {4, 3}, 0, size);
        const Raster r(*w.canvas, QRectF(2, 1, 4, 4), 100);
        int top = r.image.height(), bottom = -1;
        for (int y = 0; y < r.image.height(); ++y)
            for (int x = 0; x < r.image.width(); ++x)
                if (Raster::dark(r.image.pixel(x, y))) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, top);
        const double inkHeight = (bottom - top + 1) / r.ppi;
        EXPECT_NEAR(inkHeight, 0.73 * size, 0.06 * size + 0.02);
    }
}

// A letter turned with its shape: an "I" at 90 degrees lies flat, at 0 it stands.
TEST(Render, LetterTurnsWithItsShape)
{
    for (double angle : {0.0, 90.0, -90.0, 180.0}) {
        SCOPED_TRACE(angle);
        Window w;
        letter(w, QStringLiteral("I"), {4, 3}, angle, 0.5);
        const Raster r(*w.canvas, QRectF(3, 2, 2, 2), 100);
        int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
        for (int y = 0; y < r.image.height(); ++y)
            for (int x = 0; x < r.image.width(); ++x)
                if (Raster::dark(r.image.pixel(x, y))) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        ASSERT_GE(maxX, 0);
        const bool upright = std::fmod(std::abs(angle), 180.0) == 0;
        if (upright)
            EXPECT_GT(maxY - minY, 3 * (maxX - minX));
        else
            EXPECT_GT(maxX - minX, 3 * (maxY - minY));
        // The letter stays centred on its pin.
        const auto centre = r.inkCentre();
        EXPECT_NEAR(centre->x(), 4, 0.05);
        EXPECT_NEAR(centre->y(), 3, 0.05);
    }
}

// Styles without line or fill draw neither; lines draw from their end points.
TEST(Render, StylesDecideLineAndFill)
{
    struct Case {
        const char* fill;
        const char* line;
        bool outline, filled;
    };
    const Case cases[] = {
        {"Normal", "Normal", true, true},
        {"Text Only", "Normal", true, false},
        {"Normal", "None", false, true},
        {"Text Only", "Text Only", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fill) + " / " + c.line);
        Window w;
        const int id = drawBox(w, 3, 3, 5, 4);
        w.doc.setFillStyle(w.page(), id, QString::fromLatin1(c.fill));
        w.doc.setLineStyle(w.page(), id, QString::fromLatin1(c.line));
        set(w, id, "LineWeight", QStringLiteral("2 pt"));
        const Raster r(*w.canvas, QRectF(2, 2, 4, 3), 100);
        EXPECT_EQ(r.ink(QRectF(3.9, 3.97, 0.2, 0.06)) > 0, c.outline);   // top edge
        const QRgb inside = r.image.pixel(r.pixel({4, 3.5}).toPoint());
        EXPECT_EQ(inside != qRgb(255, 255, 255), c.filled);
        EXPECT_FALSE(Raster::dark(inside));
    }
    Window w;
    const int line = w.doc.drawLine(w.page(), 3, 3, 5, 4);
    w.doc.deselectAll();
    {
        const Raster r(*w.canvas, QRectF(2, 2, 4, 3), 100);
        EXPECT_GT(r.ink(around({4, 3.5}, 0.04)), 0);
        EXPECT_EQ(r.ink(around({3, 4}, 0.2)), 0);
    }
    w.doc.setLineStyle(w.page(), line, QStringLiteral("Text Only"));
    const Raster r(*w.canvas, QRectF(2, 2, 4, 3), 100);
    EXPECT_EQ(r.ink(QRectF(2, 2, 4, 3)), 0);
}

// The window with the sample drawing, a selection and a text on an arc about the
// sample's centre circle, grabbed headless. Saved when CHZ_SCREENSHOT_DIR is set.
TEST(Render, ScreenshotOfSampleWithLettersOnArc)
{
    Window w;
    w.window->loadFile(QStringLiteral(CHZ_SAMPLE_PATH));
    const int page = w.page();
    const model::Shape& centre = w.doc.shapeByName(page, QStringLiteral("Centre"));
    const QPointF c(centre.value(model::CellId::PinX), centre.value(model::CellId::PinY));
    const QString text = QStringLiteral("ЧЕРТЕЖ НА ДУГЕ");
    const double radius = 1.6, span = 140, size = 0.3;
    QList<QPointF> pins;
    for (int k = 0; k < text.size(); ++k) {
        if (text[k] == QLatin1Char(' '))
            continue;
        const double polar = 90 + span / 2 - k * span / (text.size() - 1);
        const QPointF pin = c + QPointF(std::cos(polar * M_PI / 180), std::sin(polar * M_PI / 180)) * radius;
        letter(w, text.mid(k, 1), pin, polar - 90, size);
        pins.append(pin);
    }
    w.doc.select(w.doc.shapeByName(page, QStringLiteral("Rectangle")).id, false);
    w.doc.select(w.doc.shapeByName(page, QStringLiteral("Line")).id, true);
    w.canvas->fitPage();
    w.canvas->flush();
    QTest::qWait(50);
    const QImage shot = w.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());

    // Every letter has ink at its pin in the window's picture.
    const double pxPerInch = w.canvas->zoom() * units::kPointsPerInch;
    for (const QPointF& pin : pins) {
        const QPoint p = w.canvas->viewport()->mapTo(w.window.get(), w.canvas->viewPoint(pin));
        const int r = std::max(2, int(size * pxPerInch * 0.3));
        int ink = 0;
        for (int y = p.y() - r; y <= p.y() + r; ++y)
            for (int x = p.x() - r; x <= p.x() + r; ++x)
                ink += shot.valid(x, y) && Raster::dark(shot.pixel(x, y));
        EXPECT_GT(ink, 0) << "letter at " << pin.x() << ", " << pin.y();
    }
    EXPECT_EQ(w.window->selectionText(), QStringLiteral("2 selected; primary: Rectangle (ID 1)"));

    const QString dir = qEnvironmentVariable("CHZ_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("host.png"))));
    }
}

// Shapes at the edge of the value range the model accepts draw without overflow:
// finite boxes, a fitted view, rendering and export without Qt's warnings.
TEST(Render, ShapesAtTheValueBoundDrawSafely)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type != QtDebugMsg && type != QtInfoMsg && !m.contains(QLatin1String("propagateSizeHints")))
            warnings.append(m);
    });
    {
        Window w;
        const double max = model::kMaxCellValue;
        const int big = drawBox(w, 0, 0, 1, 1);
        for (const char* cell : {"Width", "Height", "LineWeight", "Char.Size", "PinY", "LeftMargin"})
            set(w, big, cell, QStringLiteral("1E+12"));
        set(w, big, "Angle", QStringLiteral("-1E+12"));
        w.doc.setText(w.page(), big, QStringLiteral("Текст"));
        const int far = drawBox(w, 0, 0, 1, 1);
        set(w, far, "PinX", QStringLiteral("-1E+12"));
        set(w, far, "LineWeight", QStringLiteral("1E+12"));
        const int line = w.doc.drawLine(w.page(), -0.35 * max, -0.35 * max, 0.35 * max, 0.35 * max);
        w.doc.setSelection({big, far, line});
        w.canvas->flush();
        for (int id : {big, far, line}) {
            const QRectF r = w.canvas->item(id)->sceneBoundingRect();
            EXPECT_TRUE(std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width())
                        && std::isfinite(r.height()) && r.width() > 0)
                << id;
        }
        w.window->canvas()->fitPage();
        EXPECT_TRUE(std::isfinite(w.canvas->zoom()) && w.canvas->zoom() > 0);
        const QImage shot = w.window->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // The page as export renders it, into a small picture.
        QImage page(400, 400, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            w.canvas->renderPage(&painter, QRectF(0, 0, 400, 400), w.canvas->pageExtent());
        }
        int dark = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                dark += Raster::dark(page.pixel(x, y));
        EXPECT_GT(dark, 0);   // the huge shapes are drawn, not dropped
        QTemporaryDir dir;
        w.window->exportSvg(dir.filePath(QStringLiteral("page.svg")));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Zoomed far out, shapes of less than a few pixels are drawn as blocks of at least
// one pixel, turned or not; a tiny box whose text is large still shows its text.
TEST(Render, TinyShapesStayVisibleWhenZoomedOut)
{
    Window w;
    QList<QPointF> pins;
    for (int k = 0; k < 20; ++k) {
        const QPointF p(1 + (k % 5) * 0.8, 1 + (k / 5) * 0.8);
        const int id = drawBox(w, p.x() - 0.01, p.y() - 0.01, p.x() + 0.01, p.y() + 0.01);
        if (k % 2)
            set(w, id, "Angle", QStringLiteral("30 deg"));
        pins.append(p);
    }
    const int small = drawBox(w, 5.995, 2.995, 6.005, 3.005);
    w.doc.setFillStyle(w.page(), small, QStringLiteral("Text Only"));
    w.doc.setLineStyle(w.page(), small, QStringLiteral("Text Only"));
    w.doc.setText(w.page(), small, QStringLiteral("H"));
    set(w, small, "Char.Size", QStringLiteral("0.5"));

    const Raster far(*w.canvas, QRectF(0, 0, 8, 5), 20);   // 0.02 in is 0.4 px
    for (const QPointF& p : pins)
        EXPECT_GT(far.ink(around(p, 0.1)), 0) << p.x() << ", " << p.y();
    EXPECT_EQ(far.ink(QRectF(1.2, 1.2, 0.4, 0.4)), 0);   // between them
    EXPECT_GT(far.ink(around({6, 3}, 0.3)), 3);          // the letter, 10 px tall
}
