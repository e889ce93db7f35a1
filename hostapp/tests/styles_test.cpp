// Style cells as every painter draws them: SVG and PNG export, and the canvas in both
// of its ways of drawing a shape (in device coordinates and as a placed item).
#include "hosttest.h"

#include "pageexport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using hosttest::Raster;
using hosttest::Window;

namespace {

using Cells = std::vector<std::pair<const char*, const char*>>;

void setCells(model::Document& doc, int id, const Cells& cells)
{
    for (const auto& [cell, formula] : cells)
        doc.setFormula(doc.activePageId(), id, QString::fromLatin1(cell), QString::fromUtf8(formula), false);
}

QByteArray exportPage(const model::Document& doc, const char* suffix)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.") + QLatin1String(suffix));
    PageExport::writePage(doc.activePage(), path);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A drawn SVG element with the attributes it has and inherits from its groups.
struct Element {
    QString tag;
    QHash<QString, QString> attributes;
};

QList<Element> drawnElements(const QByteArray& svg)
{
    static const QStringList drawn = {QStringLiteral("path"), QStringLiteral("rect"), QStringLiteral("ellipse"),
                                      QStringLiteral("circle"), QStringLiteral("polyline"), QStringLiteral("polygon"),
                                      QStringLiteral("line"), QStringLiteral("text")};
    QList<Element> elements;
    QList<QHash<QString, QString>> inherited{{}};
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            QHash<QString, QString> attributes = inherited.last();
            for (const QXmlStreamAttribute& a : xml.attributes())
                attributes.insert(a.name().toString(), a.value().toString());
            if (drawn.contains(xml.name()))
                elements.append({xml.name().toString(), attributes});
            inherited.append(attributes);
        } else if (xml.isEndElement()) {
            inherited.removeLast();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return elements;
}

// Whether an element matches every attribute pattern, each a whole-value regular expression.
bool matches(const Element& e, const char* tags, const Cells& want)
{
    if (!QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(tags))).match(e.tag).hasMatch())
        return false;
    for (const auto& [name, pattern] : want) {
        const auto value = e.attributes.constFind(QString::fromLatin1(name));
        const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromUtf8(pattern)));
        if (value == e.attributes.cend() || !re.match(*value).hasMatch())
            return false;
    }
    return true;
}

// The element's dashes and gaps in stroke widths, whatever the export's scale.
std::vector<double> dashesInWeights(const Element& e)
{
    std::vector<double> dashes;
    const double width = e.attributes.value(QStringLiteral("stroke-width")).toDouble();
    const QStringList parts = e.attributes.value(QStringLiteral("stroke-dasharray")).split(QLatin1Char(','));
    for (const QString& p : parts)
        if (width > 0 && !p.isEmpty())
            dashes.push_back(std::round(p.toDouble() / width * 100) / 100);
    return dashes;
}

QRgb pixelAt(const QImage& image, QPointF inches)
{
    // The PNG is the sheet at 150 dots an inch; page Y grows upward from the sheet's bottom.
    const QRectF sheet = Canvas::sheetRect();
    const QPointF scene = units::pageToScene(inches);
    const double k = PageExport::kPngDotsPerInch / units::kPointsPerInch;
    return image.pixel(int((scene.x() - sheet.left()) * k), int((scene.y() - sheet.top()) * k));
}

bool near(QRgb c, int r, int g, int b, int tolerance = 3)
{
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance
           && std::abs(qBlue(c) - b) <= tolerance;
}

std::string describe(QRgb c)
{
    return "rgb(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c)) + ")";
}

} // namespace

// One shape a drawing, exported as SVG: the element that draws the style must be there
// with its attributes, and what an unstyled shape looks like stays as it was.
TEST(Styles, SvgExportCarriesEveryStyle)
{
    struct Case {
        const char* what;
        bool line;            // a line from (2, 2) to (6, 2), else a box (2, 2)-(4, 3)
        Cells cells;
        const char* tags;     // the element that shows the style
        Cells want;           // its attributes
        Cells absent;         // attributes no element may have
        std::vector<double> dashes = {};   // the element's dashes and gaps, in line weights
    };
    const Case cases[] = {
        {"unstyled box", false, {}, "rect", {{"fill", "#dbe7f5"}, {"fill-opacity", "1"}, {"stroke", "#000000"}},
         {{"stroke-dasharray", ".*"}}},
        {"unstyled line", true, {}, "path|polyline|line", {{"stroke", "#000000"}, {"stroke-width", "0\\.72"}},
         {{"fill", "#000000"}}},
        // A thin line keeps its weight (in points, the drawing's units), not a hairline's.
        {"thin line", true, {{"LineWeight", "0.1 mm"}}, "path|polyline|line", {{"stroke-width", "0\\.283\\d*"}}, {}},
        {"colours", false, {{"FillColor", "RGB(255,0,0)"}, {"LineColor", "RGB(0,0,255)"}}, "rect",
         {{"fill", "#ff0000"}, {"stroke", "#0000ff"}}, {{"fill", "#dbe7f5"}}},
        {"translucent fill", false, {{"FillTransparency", "0.5"}}, "rect",
         {{"fill", "#dbe7f5"}, {"fill-opacity", "0\\.49\\d*|0\\.50\\d*"}}, {}},
        {"no fill", false, {{"FillPattern", "0"}}, "rect", {{"fill", "none"}, {"stroke", "#000000"}},
         {{"fill", "#dbe7f5"}}},
        {"no line", false, {{"LinePattern", "0"}}, "rect", {{"fill", "#dbe7f5"}, {"stroke", "none"}},
         {{"stroke", "#000000"}}},
        // Dashes grow with the weight (12 pt stays wide at the export's scale), a
        // hairline's are its own width's.
        {"dash", false, {{"LinePattern", "2"}, {"LineWeight", "12 pt"}}, "rect",
         {{"stroke-dasharray", ".+"}, {"stroke-linecap", "butt"}}, {}, {6, 3}},
        {"dash dot dot", false, {{"LinePattern", "5"}, {"LineWeight", "12 pt"}}, "rect",
         {{"stroke-dasharray", ".+"}}, {}, {6, 3, 1.5, 3, 1.5, 3}},
        {"dotted turned", false, {{"LinePattern", "3"}, {"LineWeight", "12 pt"}, {"Angle", "30 deg"}},
         "rect|path|polygon", {{"stroke-dasharray", ".+"}}, {}, {1.5, 2.5}},
        {"dotted hairline", true, {{"LinePattern", "3"}, {"LineWeight", "0"}}, "path|polyline|line",
         {{"stroke-dasharray", "1\\.5,2\\.5"}}, {}},
        {"filled arrow", true, {{"EndArrow", "1"}, {"LineColor", "RGB(255,0,0)"}}, "path|polygon",
         {{"fill", "#ff0000"}, {"stroke", "none"}}, {}},
        {"open arrow", true, {{"BeginArrow", "2"}, {"LineColor", "RGB(255,0,0)"}}, "path|polyline",
         {{"fill", "none"}, {"stroke", "#ff0000"}}, {{"fill", "#ff0000"}}},
        {"dot", true, {{"EndArrow", "3"}, {"LineColor", "RGB(0,128,0)"}}, "ellipse|circle|path",
         {{"fill", "#008000"}}, {}},
        {"rounded corners", false, {{"Rounding", "0.25 in"}}, "rect", {{"rx", "18"}, {"ry", "18"}, {"fill", "#dbe7f5"}},
         {}},
        {"font", false,
         {{"Char.Font", "\"DejaVu Serif\""}, {"Char.Bold", "1"}, {"Char.Italic", "1"},
          {"Char.Color", "RGB(0,128,0)"}},
         "text", {{"font-family", "DejaVu Serif"}, {"font-weight", "700"}, {"font-style", "italic"}, {"fill", "#008000"}},
         {}},
        {"unstyled text", false, {}, "text", {{"font-weight", "400"}, {"font-style", "normal"}, {"fill", "#000000"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Document doc(model::Syntax::point());
        const int page = doc.activePageId();
        const int id = c.line ? doc.drawLine(page, 2, 2, 6, 2) : doc.drawRectangle(page, 2, 2, 4, 3);
        if (QByteArray(c.tags).contains("text"))
            doc.setText(page, id, QStringLiteral("Styled"));
        setCells(doc, id, c.cells);
        const QList<Element> elements = drawnElements(exportPage(doc, "svg"));
        std::string seen;   // what was drawn, for the failure's message
        for (const Element& e : elements) {
            seen += "\n" + e.tag.toStdString();
            for (auto it = e.attributes.cbegin(); it != e.attributes.cend(); ++it)
                if (it.key() != QLatin1String("d"))
                    seen += " " + it.key().toStdString() + "=" + it.value().toStdString();
        }
        EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [&](const Element& e) {
            return matches(e, c.tags, c.want) && (c.dashes.empty() || dashesInWeights(e) == c.dashes);
        })) << seen;
        for (const auto& bad : c.absent) {
            EXPECT_FALSE(std::any_of(elements.begin(), elements.end(),
                                     [&](const Element& e) { return matches(e, ".*", {bad}); }))
                << bad.first << " = " << bad.second << seen;
        }
    }
}

// The PNG shows the colours themselves: a translucent box over an opaque one mixes
// with it, and text has its own colour.
TEST(Styles, PngShowsFillColourTranslucencyAndTextColour)
{
    model::Document doc(model::Syntax::point());
    const int page = doc.activePageId();
    const int red = doc.drawRectangle(page, 1, 1, 3, 3);
    setCells(doc, red, {{"FillColor", "RGB(255,0,0)"}, {"LinePattern", "0"}});
    const int blue = doc.drawRectangle(page, 2, 2, 4, 4);
    setCells(doc, blue, {{"FillColor", "RGB(0,0,255)"}, {"FillTransparency", "0.5"}, {"LinePattern", "0"}});
    const int text = doc.drawRectangle(page, 5, 1, 8, 2);
    doc.setText(page, text, QStringLiteral("MMMM"));
    setCells(doc, text, {{"FillPattern", "0"}, {"LinePattern", "0"}, {"Char.Size", "40 pt"},
                         {"Char.Color", "RGB(0,160,0)"}, {"Char.Bold", "1"}});
    QImage image;
    ASSERT_TRUE(image.loadFromData(exportPage(doc, "png"), "PNG"));
    image = image.convertToFormat(QImage::Format_RGB32);

    const QRgb redOnly = pixelAt(image, {1.5, 1.5});
    const QRgb both = pixelAt(image, {2.5, 2.5});
    const QRgb blueOnly = pixelAt(image, {3.5, 3.5});
    EXPECT_TRUE(near(redOnly, 255, 0, 0)) << describe(redOnly);
    EXPECT_TRUE(near(both, 128, 0, 127)) << describe(both);
    EXPECT_TRUE(near(blueOnly, 128, 128, 255)) << describe(blueOnly);

    int green = 0, other = 0;
    for (double x = 5.0; x < 8.0; x += 0.01)
        for (double y = 1.0; y < 2.0; y += 0.01) {
            const QRgb c = pixelAt(image, {x, y});
            if (near(c, 255, 255, 255, 0))
                continue;
            // Anti-aliased edges mix the green with white, never with another hue.
            (qGreen(c) > qRed(c) + 30 && qGreen(c) > qBlue(c) + 30 ? green : other)++;
        }
    EXPECT_GT(green, 500);
    EXPECT_LT(other, green / 20);
}

// The canvas draws an unturned shape without text in device coordinates and a turned
// one as a placed item: both show rounded corners and dashes alike.
TEST(Styles, CanvasDrawsCornersAndDashesTurnedOrNot)
{
    for (const char* angle : {"0", "90 deg"}) {
        SCOPED_TRACE(angle);
        Window w;
        const int rounded = w.doc.drawRectangle(w.page(), 1, 1, 3, 3);
        setCells(w.doc, rounded, {{"Rounding", "0.5 in"}, {"LineWeight", "2 pt"}, {"Angle", angle}});
        const int dashed = w.doc.drawRectangle(w.page(), 4, 1, 6, 3);
        setCells(w.doc, dashed, {{"LinePattern", "2"}, {"LineWeight", "2 pt"}, {"Angle", angle}});
        w.doc.deselectAll();
        w.canvas->flush();
        const Raster r(*w.canvas, QRectF(0, 0, 7, 4), 100);
        const double e = 0.02;
        // Rounded: the box's corner is left out, the middle of its edges drawn.
        EXPECT_EQ(r.ink(QRectF(1 + e, 1 + e, 0.05, 0.05)), 0);
        EXPECT_GT(r.ink(QRectF(2 - e, 1 - e, 2 * e, 2 * e)), 0);
        EXPECT_GT(r.ink(QRectF(1 - e, 2 - e, 2 * e, 2 * e)), 0);
        // Dashed: along an edge, strokes and gaps.
        int inked = 0, gaps = 0;
        for (double x = 4.2; x < 5.8; x += 0.01)
            (r.ink(QRectF(x, 3 - e, 0.01, 2 * e)) > 0 ? inked : gaps)++;
        EXPECT_GT(inked, 40);
        EXPECT_GT(gaps, 20);
    }
}

// Arrowheads and dots at the ends of a line, and a style change on the canvas: the
// follower brings the item up to the cell.
TEST(Styles, CanvasDrawsLineEndsAndFollowsStyleChanges)
{
    Window w;
    const int id = w.doc.drawLine(w.page(), 1, 2, 5, 2);
    w.doc.deselectAll();
    const struct {
        const char* end;
        bool beside;   // ink beside the line just before its end (a head's wing)
        bool beyond;   // ink just past its end (a dot)
    } cases[] = {{"0", false, false}, {"1", true, false}, {"2", true, false}, {"3", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        setCells(w.doc, id, {{"EndArrow", c.end}});
        w.canvas->flush();
        const Raster r(*w.canvas, QRectF(0, 0, 7, 4), 100);
        EXPECT_EQ(r.ink(QRectF(5 - 0.09, 2 + 0.012, 0.02, 0.023)) > 0, c.beside);
        EXPECT_EQ(r.ink(QRectF(5 + 0.015, 2 - 0.005, 0.01, 0.01)) > 0, c.beyond);
        EXPECT_EQ(r.ink(QRectF(1 + 0.07, 2 + 0.012, 0.02, 0.023)), 0);   // its begin has none
    }

    // A box's fill colour; the same box a few pixels small is a block of its colours.
    const int box = w.doc.drawRectangle(w.page(), 1, 3, 2, 3.5);
    w.doc.deselectAll();
    setCells(w.doc, box, {{"FillColor", "RGB(255,0,0)"}, {"LinePattern", "0"}});
    w.canvas->flush();
    const Raster big(*w.canvas, QRectF(0, 0, 7, 4), 100);
    const auto at = [](const Raster& r, QPointF inches) {
        const QPointF p = r.pixel(inches);
        return r.image.pixel(int(p.x()), int(p.y()));
    };
    EXPECT_TRUE(near(at(big, {1.5, 3.25}), 255, 0, 0)) << describe(at(big, {1.5, 3.25}));
    const Raster tiny(*w.canvas, QRectF(0, 0, 700, 400), 1);
    EXPECT_TRUE(near(at(tiny, {1.5, 3.25}), 255, 0, 0)) << describe(at(tiny, {1.5, 3.25}));
    setCells(w.doc, box, {{"LinePattern", "1"}, {"LineColor", "RGB(0,0,255)"}});
    w.canvas->flush();
    const Raster outlined(*w.canvas, QRectF(0, 0, 700, 400), 1);
    EXPECT_TRUE(near(at(outlined, {1.5, 3.25}), 0, 0, 255)) << describe(at(outlined, {1.5, 3.25}));
}
