/*
 * Builds a sample drawing with the document model and saves it with FileFormat, as a command-line
 * program. The helpers wrap Document calls: each shape is drawn on the active page first, then its
 * cells get formulas one pair at a time, so a shape's whole style is a list of cell name and
 * formula pairs. main chooses between the plain sample of three named shapes and the styled
 * diagram, clears the selection, saves, and turns any model::Error into a message on stderr and
 * exit status 1.
 */
#include "model/document.h"
#include "model/fileformat.h"

#include <QCoreApplication>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

// The cell name is read as Latin-1 and the formula as UTF-8, so a formula may hold non-ASCII text
// such as a font name.
void set(model::Document& doc, int id, const char* cell, const char* formula)
{
    doc.setFormula(doc.activePageId(), id, QString::fromLatin1(cell), QString::fromUtf8(formula), false);
}

// A box with text, in page inches, and cells given as name, formula pairs.
int box(model::Document& doc, double x1, double y1, double x2, double y2, const char* text,
        std::initializer_list<std::pair<const char*, const char*>> cells,
        model::Geometry geometry = model::Geometry::Rectangle)
{
    // The shape is drawn before anything else so that its returned ID exists for setText and the
    // cells; with Geometry::Ellipse the same corners bound an ellipse instead.
    const int id = doc.drawRectangle(doc.activePageId(), x1, y1, x2, y2, geometry);
    doc.setText(doc.activePageId(), id, QString::fromUtf8(text));
    // Pairs are applied in list order, so a later pair for the same cell replaces an earlier one.
    for (const auto& [cell, formula] : cells)
        set(doc, id, cell, formula);
    return id;
}

int connector(model::Document& doc, double x1, double y1, double x2, double y2,
              std::initializer_list<std::pair<const char*, const char*>> cells)
{
    // A connector is only a line from (x1, y1) to (x2, y2) in page inches; unlike box it carries
    // no text.
    const int id = doc.drawLine(doc.activePageId(), x1, y1, x2, y2);
    for (const auto& [cell, formula] : cells)
        set(doc, id, cell, formula);
    return id;
}

// A small diagram that shows every style the canvas draws (docs/styled.png).
void makeStyled(model::Document& doc)
{
    const auto ellipse = model::Geometry::Ellipse;
    // The three top boxes share the row y 5.6 to 6.8 inches with 1.2-inch gaps (3.2 to 4.4 and 6.8
    // to 8.0); the first two connectors span those gaps at y 6.2, the row's middle, stopping 0.1
    // inch short of each box.
    box(doc, 1.0, 5.6, 3.2, 6.8, "Start", {{"FillColor", "RGB(255,224,178)"}, {"LineColor", "RGB(230,81,0)"},
        {"LineWeight", "2 pt"}, {"Rounding", "6 mm"}, {"Char.Size", "16 pt"}, {"Char.Bold", "1"}});
    box(doc, 4.4, 5.6, 6.8, 6.8, "Check the input", {{"FillColor", "RGB(200,230,201)"},
        {"LineColor", "RGB(46,125,50)"}, {"LineWeight", "1.5 pt"}, {"Rounding", "3 mm"},
        {"Char.Font", "\"DejaVu Serif\""}, {"Char.Size", "14 pt"}, {"Char.Color", "RGB(27,94,32)"}});
    box(doc, 8.0, 5.6, 10.2, 6.8, "Maybe later", {{"FillPattern", "0"}, {"LinePattern", "2"},
        {"LineColor", "RGB(97,97,97)"}, {"LineWeight", "1.5 pt"}, {"Char.Italic", "1"},
        {"Char.Color", "RGB(97,97,97)"}, {"Char.Size", "14 pt"}});
    // The ellipse sits under "Check the input" with the same x range, 4.4 to 6.8, so the vertical
    // connector at x 5.6 runs down their common centre line.
    box(doc, 4.4, 2.6, 6.8, 4.0, "Done", {{"FillColor", "RGB(187,222,251)"}, {"LineColor", "RGB(13,71,161)"},
        {"LineWeight", "2 pt"}, {"Char.Size", "18 pt"}, {"Char.Bold", "1"}, {"Char.Italic", "1"},
        {"Char.Font", "\"DejaVu Sans Mono\""}, {"Char.Color", "RGB(13,71,161)"}}, ellipse);
    // A translucent note over the corner of another box.
    box(doc, 1.0, 1.2, 3.0, 2.6, "", {{"FillColor", "RGB(255,235,59)"}, {"LinePattern", "0"}});
    // Drawn after the yellow box, so it lies over it; the two overlap in x 2.0 to 3.0 and y 1.2 to
    // 2.1.
    box(doc, 2.0, 0.7, 4.0, 2.1, "Translucent", {{"FillColor", "RGB(156,39,176)"}, {"FillTransparency", "0.6"},
        {"LineColor", "RGB(106,27,154)"}, {"LinePattern", "3"}, {"LineWeight", "1 pt"},
        {"Char.Color", "RGB(74,20,140)"}, {"Char.Bold", "1"}});
    connector(doc, 3.3, 6.2, 4.3, 6.2, {{"EndArrow", "1"}, {"LineWeight", "1.5 pt"}, {"LineColor", "RGB(230,81,0)"}});
    connector(doc, 6.9, 6.2, 7.9, 6.2, {{"EndArrow", "2"}, {"LinePattern", "2"}, {"LineWeight", "1.5 pt"},
                                       {"LineColor", "RGB(97,97,97)"}});
    connector(doc, 5.6, 5.5, 5.6, 4.1, {{"BeginArrow", "3"}, {"EndArrow", "1"}, {"LineWeight", "2 pt"},
                                       {"LineColor", "RGB(46,125,50)"}});
    // Runs from under the middle of "Maybe later" (x 9.1) down to just right of the ellipse, whose
    // right edge is at x 6.8.
    connector(doc, 9.1, 5.5, 6.9, 3.4, {{"EndArrow", "1"}, {"LinePattern", "4"}, {"LineWeight", "1 pt"},
                                       {"LineColor", "RGB(97,97,97)"}});
    // The two free lines at the lower right touch no box; they show line patterns and, on the
    // second, arrows at both ends.
    connector(doc, 7.6, 1.0, 10.2, 1.0, {{"LinePattern", "5"}, {"LineWeight", "2 pt"}});
    connector(doc, 7.6, 1.6, 10.2, 1.6, {{"LinePattern", "3"}, {"LineWeight", "0"}, {"BeginArrow", "2"},
                                        {"EndArrow", "2"}});
}

} // namespace

// Writes the sample drawing: a rectangle to copy, a small circle to serve as the
// centre of circular arrays and text on an arc, and a line. With --styled, a small
// diagram in colours, patterns, fonts and line ends instead.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // --styled counts only as the first of exactly two arguments, so the output path is argv[2]
    // then and argv[1] otherwise; "--styled" alone, or three arguments without it, prints the
    // usage.
    const bool styled = argc == 3 && QByteArray(argv[1]) == "--styled";
    if (argc != 2 && !styled) {
        std::fprintf(stderr, "usage: chz_make_sample [--styled] <output.chz>\n");
        return 1;
    }
    // Every draw, cell and save call sits inside the try, so a model::Error from any of them ends
    // in the message below and status 1.
    try {
        model::Document doc(model::Syntax::point());
        if (styled) {
            makeStyled(doc);
            doc.deselectAll();
            model::FileFormat::save(doc, QString::fromLocal8Bit(argv[2]));
            return 0;
        }
        // Each shape is named right after it is drawn, through the ID its draw call returns; the
        // small ellipse's bounding box is 0.3 inch square.
        const int page = doc.activePageId();
        const int rect = doc.drawRectangle(page, 1.5, 5.0, 3.0, 6.0);
        doc.setName(page, rect, QStringLiteral("Rectangle"));
        const int centre = doc.drawRectangle(page, 5.7, 3.3, 6.0, 3.6, model::Geometry::Ellipse);
        doc.setName(page, centre, QStringLiteral("Centre"));
        const int line = doc.drawLine(page, 1.5, 1.5, 3.5, 2.5);
        doc.setName(page, line, QStringLiteral("Line"));
        doc.deselectAll();
        // The path comes from the command line in the local 8-bit encoding, hence fromLocal8Bit.
        model::FileFormat::save(doc, QString::fromLocal8Bit(argv[1]));
    } catch (const model::Error& e) {
        std::fprintf(stderr, "chz_make_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
