// Formats: style cells written on several shapes as one step, copied from one shape to
// others, and the drawing's default style for new shapes, through files too.
#include "model/cellengine.h"
#include "model/document.h"
#include "model/fileformat.h"
#include "model/recovery.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace model;

namespace {

ShapeFormat cells(std::initializer_list<std::pair<CellId, const char*>> list)
{
    ShapeFormat f;
    for (const auto& [c, formula] : list)
        f.cells.push_back({c, QString::fromUtf8(formula), std::nullopt});
    return f;
}

QString q(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(FormatShapes, WritesEveryShapeAsOneStepAndRefusesAllOrNothing)
{
    Document doc(Syntax::comma());
    const int page = doc.activePageId();
    const int rect = doc.drawRectangle(page, 0, 0, 1, 1);
    const int oval = doc.drawRectangle(page, 2, 0, 3, 1, Geometry::Ellipse);
    const int line = doc.drawLine(page, 0, 2, 1, 3);
    const QList<int> all{rect, oval, line};
    const int steps = doc.undoStack()->count();

    doc.formatShapes(page, all, cells({{CellId::LineColor, "RGB(255;0;0)"}, {CellId::EndArrow, "1"}}),
                     q("Line colour"));
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(doc.undoStack()->undoText(), q("Line colour"));
    for (const int id : all)
        EXPECT_EQ(doc.resultIU(page, id, q("LineColor")), 0xFF0000) << id;
    // A 2-D shape draws no line ends: they are left alone there.
    EXPECT_EQ(doc.resultIU(page, line, q("EndArrow")), 1);
    EXPECT_EQ(doc.formula(page, rect, q("EndArrow")), q("0"));

    // The same again changes nothing and makes no step.
    doc.formatShapes(page, all, cells({{CellId::LineColor, "RGB(255;0;0)"}}), q("Line colour"));
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);

    doc.undoStack()->undo();
    for (const int id : all)
        EXPECT_EQ(doc.resultIU(page, id, q("LineColor")), 0) << id;
    EXPECT_EQ(doc.resultIU(page, line, q("EndArrow")), 0);

    // A guarded cell on one shape, or a value one cell refuses, changes no shape.
    doc.setFormula(page, oval, q("FillColor"), q("GUARD(RGB(1;2;3))"), false);
    const int before = doc.undoStack()->count();
    const struct {
        ShapeFormat format;
        QString error;
    } refused[] = {
        {cells({{CellId::LineWeight, "2 pt"}, {CellId::FillColor, "RGB(0;0;255)"}}), err::CellGuarded},
        {cells({{CellId::LineWeight, "2 pt"}, {CellId::LineColor, "\"red\""}}), err::BadFormula},
        {cells({{CellId::LineWeight, "2 pt"}, {CellId::PinX, "5"}}), err::BadArgument},
    };
    for (const auto& r : refused) {
        try {
            doc.formatShapes(page, all, r.format, q("Format"));
            ADD_FAILURE() << "accepted " << r.error.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), r.error) << e.message().toStdString();
        }
        EXPECT_EQ(doc.undoStack()->count(), before);
        for (const int id : all)
            EXPECT_EQ(doc.formula(page, id, q("LineWeight")), Syntax::comma().number(0.01)) << id;
    }
}

// Copy format carries formulas as written (a guard, references, a font), plain values
// exactly, and the fill and line styles; Paste format writes them to other shapes.
TEST(FormatShapes, CopiedFormatGoesOverAsWritten)
{
    Document doc(Syntax::comma());
    const int page = doc.activePageId();
    const int from = doc.drawRectangle(page, 0, 0, 2, 1);
    const int to = doc.drawRectangle(page, 3, 0, 4, 3);
    const int line = doc.drawLine(page, 0, 5, 1, 6);
    doc.setFormula(page, from, q("LineWeight"), q("Width*0,01"), false);
    doc.setFormula(page, from, q("Char.Font"), q("\"DejaVu \"\"Serif\"\"\""), false);
    doc.setFormula(page, from, q("FillColor"), q("GUARD(RGB(10;20;30))"), false);
    doc.setResultIU(page, from, q("Rounding"), 1.0 / 3);
    doc.setResultIU(page, from, q("LineColor"), 0x123456);
    doc.setFormula(page, line, q("BeginArrow"), q("2"), false);
    doc.setLineStyle(page, from, q("Text Only"));

    const ShapeFormat format = formatOf(doc.syntax(), doc.shape(page, from), true);
    EXPECT_EQ(format.cells.size(), std::size(kStyleCells) - 2); // no line ends from a 2-D shape
    doc.formatShapes(page, {to, line}, format, q("Paste format"));

    const Shape& a = doc.shape(page, from);
    const Shape& b = doc.shape(page, to);
    for (const CellId c : kStyleCells) {
        if (c == CellId::BeginArrow)
            continue;
        SCOPED_TRACE(cellName(c).toStdString());
        EXPECT_EQ(b.formula(c), a.formula(c));
        EXPECT_EQ(b.guarded(c), a.guarded(c));
    }
    EXPECT_EQ(b.value(CellId::Rounding), 1.0 / 3);              // not its 15-digit rendering
    EXPECT_DOUBLE_EQ(b.value(CellId::LineWeight), 0.01);        // its own width
    EXPECT_EQ(b.textValue(CellId::CharFont), q("DejaVu \"Serif\""));
    EXPECT_EQ(b.lineStyle, q("Text Only"));
    EXPECT_EQ(b.value(CellId::LeftMargin), 0);                  // as setting the style does
    EXPECT_EQ(b.value(CellId::BeginArrow), 0);
    EXPECT_EQ(doc.shape(page, line).value(CellId::BeginArrow), 2);
    // The copy's guard is the copy's: a second paste over it is refused.
    EXPECT_THROW(doc.formatShapes(page, {to}, format, q("Paste format")), Error);
}

TEST(DefaultStyle, ToolShapesTakeItAndFilesKeepIt)
{
    Document doc(Syntax::comma());
    const int page = doc.activePageId();
    ShapeFormat style = cells({{CellId::FillColor, "RGB(255;200;0)"},
                               {CellId::LineWeight, "2,5 pt"},
                               {CellId::EndArrow, "1"},
                               {CellId::CharFont, "\"DejaVu Serif\""}});
    style.cells.push_back({CellId::Rounding, Syntax::comma().number(0.1), 0.1});
    const int steps = doc.undoStack()->count();
    doc.setDefaultStyle(style);
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    // Kept in the cells' own order.
    ASSERT_EQ(doc.defaultStyle().cells.size(), style.cells.size());
    EXPECT_EQ(doc.defaultStyle().cells.front().cell, CellId::LineWeight);
    EXPECT_EQ(doc.defaultStyle().cells.back(), style.cells.back());
    EXPECT_TRUE(doc.isModified());

    const int styled = doc.drawRectangle(page, 0, 0, 1, 1, Geometry::Rectangle, true);
    const int plain = doc.drawRectangle(page, 0, 0, 1, 1);
    const int line = doc.drawLine(page, 0, 0, 1, 1, true);
    EXPECT_EQ(doc.resultIU(page, styled, q("FillColor")), 0xFFC800);
    EXPECT_DOUBLE_EQ(doc.resultIU(page, styled, q("LineWeight")), 2.5 / 72);
    EXPECT_EQ(doc.formula(page, styled, q("Char.Font")), q("\"DejaVu Serif\""));
    EXPECT_EQ(doc.resultIU(page, styled, q("EndArrow")), 0);
    EXPECT_EQ(doc.resultIU(page, line, q("EndArrow")), 1);
    EXPECT_EQ(doc.resultIU(page, plain, q("FillColor")), 0xDBE7F5);

    // Through a file, read in another syntax and written back.
    const QByteArray json = FileFormat::toJson(doc);
    EXPECT_TRUE(json.contains("\"defaultStyle\":{\"LineWeight\":\"2.5 pt\""));
    Document point(Syntax::point());
    FileFormat::fromJson(point, json);
    ASSERT_EQ(point.defaultStyle().cells.size(), style.cells.size());
    EXPECT_EQ(point.defaultStyle().cells[0].formula, q("2.5 pt"));
    EXPECT_EQ(point.defaultStyle().cells.back().exact, 0.1);
    Document again(Syntax::comma());
    FileFormat::fromJson(again, FileFormat::toJson(point));
    EXPECT_EQ(FileFormat::toJson(again).toStdString(), json.toStdString());
    const int fromFile = again.drawRectangle(again.activePageId(), 0, 0, 1, 1, Geometry::Rectangle, true);
    EXPECT_EQ(again.resultIU(again.activePageId(), fromFile, q("FillColor")), 0xFFC800);

    // Undo gives the style before back; a new drawing has none, and writes none.
    while (doc.undoStack()->canUndo())
        doc.undoStack()->undo();
    EXPECT_TRUE(doc.defaultStyle().isEmpty());
    EXPECT_FALSE(FileFormat::toJson(doc).contains("defaultStyle"));
}

TEST(DefaultStyle, HostileStylesAreRefusedAndChangeNothing)
{
    Document doc(Syntax::point());
    doc.setDefaultStyle(cells({{CellId::LineColor, "RGB(1,2,3)"}}));
    const int page = doc.activePageId();
    doc.drawRectangle(page, 0, 0, 1, 1);
    const QByteArray good = FileFormat::toJson(doc);
    const char* const styles[] = {
        "[]",
        "{\"PinX\":1}",                        // not a style cell
        "{\"Nope\":1}",
        "{\"FillColor\":16777216}",            // past white
        "{\"FillColor\":1e300}",
        "{\"LinePattern\":2.5}",
        "{\"FillColor\":\"\\\"red\\\"\"}",     // text in a colour
        "{\"Char.Font\":3}",                   // a number as a font
        "{\"LineWeight\":\"2 pt +\"}",
        "{\"LineWeight\":\"LineWeight*2\"}",   // reads itself
        "{\"LineWeight\":true}",
        "{\"LineWeight\":{\"formula\":\"1\"}}",
    };
    for (const char* style : styles) {
        SCOPED_TRACE(style);
        QByteArray json = good;
        json.replace("\"defaultStyle\":{\"LineColor\":\"RGB(1,2,3)\"}", QByteArray("\"defaultStyle\":") + style);
        ASSERT_NE(json, good);
        try {
            FileFormat::fromJson(doc, json);
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), err::File);
            EXPECT_TRUE(e.message().contains(q("default style"))) << e.message().toStdString();
        }
        EXPECT_EQ(FileFormat::toJson(doc), good);
    }
    // Not in a file of the format before style cells.
    QByteArray old = good;
    old.replace("\"version\":" + QByteArray::number(FileFormat::kVersion), "\"version\":2");
    EXPECT_THROW(FileFormat::fromJson(doc, old), Error);
    // Nor through the call itself.
    EXPECT_THROW(doc.setDefaultStyle(cells({{CellId::Width, "1"}})), Error);
    ShapeFormat withStyle;
    withStyle.fillStyle = q("None");
    EXPECT_THROW(doc.setDefaultStyle(withStyle), Error);
    EXPECT_EQ(FileFormat::toJson(doc), good);
}

// A crash keeps the default style: the recovery record holds it from its change on,
// and its removal by undo too.
TEST(DefaultStyle, RecoveryRecordKeepsIt)
{
    QTemporaryDir folder;
    Document doc(Syntax::comma());
    RecoveryRecorder recorder(doc, folder.path());
    const auto recovered = [&] {
        recorder.flushAll();
        recorder.waitWritten();
        Document back(Syntax::comma());
        Recovery::load(back, recorder.recordPath());
        return FileFormat::toJson(back);
    };
    doc.drawRectangle(doc.activePageId(), 0, 0, 1, 1);
    EXPECT_EQ(recovered().toStdString(), FileFormat::toJson(doc).toStdString());
    doc.setDefaultStyle(cells({{CellId::FillColor, "RGB(1;2;3)"}, {CellId::LineWeight, "0,5 pt"}}));
    EXPECT_TRUE(FileFormat::toJson(doc).contains("defaultStyle"));
    EXPECT_EQ(recovered().toStdString(), FileFormat::toJson(doc).toStdString());
    doc.undoStack()->undo();
    EXPECT_EQ(recovered().toStdString(), FileFormat::toJson(doc).toStdString());
}
