// Style cells: colours through RGB(), codes and fractions in their ranges, the font
// family as a text cell, and their way through files in every syntax.
#include "model/cellengine.h"
#include "model/document.h"
#include "model/fileformat.h"

#include <gtest/gtest.h>

using namespace model;

namespace {

struct Written {
    const char* cell;
    const char* formula; // point syntax; ";" and "," swapped for the comma syntax
    double value;
    const char* shown;   // the formula read back (point syntax)
};

QString inSyntax(const char* text, const Syntax& syntax)
{
    return FileFormat::translateFormula(QString::fromUtf8(text), Syntax::point(), syntax);
}

} // namespace

// What a formula gives each style cell, and the formula the cell then shows: a colour
// written as a number shows as RGB(...), other formulas as written.
TEST(StyleCells, FormulasGiveValuesAndColoursShowAsRgb)
{
    const Written cases[] = {
        {"LineColor", "RGB(255, 0, 0)", 0xFF0000, "RGB(255, 0, 0)"},
        {"LineColor", "RGB(255,0,0)", 0xFF0000, "RGB(255,0,0)"},
        {"FillColor", "65280", 0x00FF00, "RGB(0,255,0)"},
        {"FillColor", "RGB(0.4, 1.6, 254.5)", 0x0002FF, "RGB(0.4, 1.6, 254.5)"}, // parts rounded
        {"Char.Color", "LineColor", 0xFF0000, "LineColor"},                  // LineColor set above
        {"LinePattern", "2", 2, "2"},
        {"BeginArrow", "1", 1, "1"},
        {"FillTransparency", "0.25", 0.25, "0.25"},
        {"Char.Bold", "1", 1, "1"},
        {"Rounding", "3 mm", 3 / 25.4, "3 mm"},
        {"Char.Font", "\"DejaVu Serif\"", 0, "\"DejaVu Serif\""},
        {"Char.Font", "\"say \"\"hi\"\", 1,5\"", 0, "\"say \"\"hi\"\", 1,5\""},
    };
    for (const Syntax& syntax : {Syntax::point(), Syntax::comma()}) {
        Document doc(syntax);
        const int page = doc.activePageId();
        const int id = doc.drawRectangle(page, 0, 0, 1, 1);
        for (const Written& w : cases) {
            SCOPED_TRACE(std::string(w.cell) + " = " + w.formula);
            const QString cell = QString::fromLatin1(w.cell);
            doc.setFormula(page, id, cell, inSyntax(w.formula, syntax), false);
            EXPECT_DOUBLE_EQ(doc.resultIU(page, id, cell), w.value);
            EXPECT_EQ(doc.formula(page, id, cell), inSyntax(w.shown, syntax));
        }
        // Text passes a change of syntax untouched.
        EXPECT_EQ(doc.activePage().byId(id)->textValue(CellId::CharFont), QStringLiteral("say \"hi\", 1,5"));
        // A colour cell that follows another recomputes with it.
        doc.setFormula(page, id, QStringLiteral("LineColor"), inSyntax("RGB(0,0,255)", syntax), false);
        EXPECT_EQ(doc.resultIU(page, id, QStringLiteral("Char.Color")), 0x0000FF);
    }
}

TEST(StyleCells, OutOfRangeAndWrongKindsAreRefusedAndChangeNothing)
{
    const struct {
        const char* cell;
        const char* formula;
        QString error;
    } cases[] = {
        {"LineColor", "RGB(256, 0, 0)", err::BadValue},
        {"LineColor", "RGB(-1, 0, 0)", err::BadValue},
        {"LineColor", "RGB(1, 2)", err::BadFormula},
        {"LineColor", "16777216", err::BadValue},
        {"LineColor", "-1", err::BadValue},
        {"FillColor", "0.5", err::BadValue},
        {"LinePattern", "6", err::BadValue},
        {"EndArrow", "1.5", err::BadValue},
        {"FillTransparency", "1.01", err::BadValue},
        {"Char.Italic", "2", err::BadValue},
        {"Rounding", "-1 mm", err::BadValue},
        {"Char.Color", "LineColor+1E9", err::BadValue},      // a computed colour too
        {"Char.Font", "12", err::BadFormula},
        {"Char.Font", "\"unclosed", err::BadFormula},
        {"Char.Font", "\"a\" \"b\"", err::BadFormula},
        {"PinX", "\"text\"", err::BadFormula},
        {"PinX", "Char.Font", err::BadFormula},
    };
    Document doc(Syntax::point());
    const int page = doc.activePageId();
    const int id = doc.drawRectangle(page, 0, 0, 1, 1);
    const QByteArray before = FileFormat::toJson(doc);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cell) + " = " + c.formula);
        try {
            doc.setFormula(page, id, QString::fromLatin1(c.cell), QString::fromUtf8(c.formula), false);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), c.error) << e.message().toStdString();
        }
    }
    // A font name of a megabyte, and a number where text belongs.
    EXPECT_THROW(doc.setFormula(page, id, QStringLiteral("Char.Font"),
                                QLatin1Char('"') + QString(1 << 20, QLatin1Char('x')) + QLatin1Char('"'), false),
                 Error);
    EXPECT_THROW(doc.setFormula(page, id, QStringLiteral("Char.Font"),
                                QLatin1Char('"') + QString(kMaxFontFamily + 1, QLatin1Char('x')) + QLatin1Char('"'), false),
                 Error);
    EXPECT_THROW(doc.setResultIU(page, id, QStringLiteral("Char.Font"), 0), Error);
    EXPECT_THROW(doc.setResultIU(page, id, QStringLiteral("LineColor"), 0x1000000), Error);
    EXPECT_EQ(FileFormat::toJson(doc), before);
}

// Only what differs from the defaults is written; it reads back in either syntax, and
// hostile style values in a file are refused like any damaged cell.
TEST(StyleCells, FilesKeepOnlyWhatDiffersAndRefuseHostileValues)
{
    Document doc(Syntax::point());
    const int page = doc.activePageId();
    const int plain = doc.drawRectangle(page, 0, 0, 1, 1);
    const int styled = doc.drawRectangle(page, 2, 0, 3, 1);
    doc.setFormula(page, styled, QStringLiteral("FillColor"), QStringLiteral("RGB(10,20,30)"), false);
    doc.setFormula(page, styled, QStringLiteral("LinePattern"), QStringLiteral("3"), false);
    doc.setFormula(page, styled, QStringLiteral("Char.Font"), QStringLiteral("\"Noto, Sans\""), false);
    doc.setFormula(page, styled, QStringLiteral("FillTransparency"), QStringLiteral("0.5"), false);
    const QByteArray json = FileFormat::toJson(doc);
    EXPECT_TRUE(json.contains("\"version\":" + QByteArray::number(FileFormat::kVersion)));
    EXPECT_TRUE(json.contains("\"FillColor\":660510"));
    EXPECT_EQ(json.count("LineColor"), 0) << "a default is not written";

    Document comma(Syntax::comma());
    FileFormat::fromJson(comma, json);
    const Shape& s = *comma.activePage().byId(styled);
    EXPECT_EQ(comma.formula(page, styled, QStringLiteral("FillColor")), QStringLiteral("RGB(10;20;30)"));
    EXPECT_EQ(s.value(CellId::FillTransparency), 0.5);
    EXPECT_EQ(s.textValue(CellId::CharFont), QStringLiteral("Noto, Sans"));
    EXPECT_EQ(comma.activePage().byId(plain)->cells().entries.size(),
              doc.activePage().byId(plain)->cells().entries.size());
    EXPECT_EQ(FileFormat::toJson(comma), json);

    const struct {
        const char* from;
        const char* to;
    } hostile[] = {
        {"\"FillColor\":660510", "\"FillColor\":16777216"},
        {"\"FillColor\":660510", "\"FillColor\":\"RGB(1,2,300)\""},
        {"\"FillColor\":660510", "\"LinePattern\":-1"},
        {"\"FillColor\":660510", "\"PinX\":\"\\\"x\\\"\""},
        {"\"FillTransparency\":0.5", "\"FillTransparency\":2"},
        {"\"Char.Font\":\"\\\"Noto, Sans\\\"\"", "\"Char.Font\":0"},
        {"\"Char.Font\":\"\\\"Noto, Sans\\\"\"", "\"Char.Font\":\"12\""},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.to);
        QByteArray bad = json;
        bad.replace(h.from, h.to);
        ASSERT_NE(bad, json);
        Document target(Syntax::point());
        try {
            FileFormat::fromJson(target, bad);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), err::File);
        }
    }

    // A file of the version before style cells opens with the same checks.
    QByteArray older = json;
    older.replace("\"version\":3", "\"version\":2");
    Document old(Syntax::point());
    FileFormat::fromJson(old, older);
    EXPECT_EQ(old.activePage().byId(styled)->value(CellId::FillColor), 660510);
}
