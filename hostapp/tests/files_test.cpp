// The native file format, the window's file commands, SVG/PNG export, the sample
// drawing and the add-on launcher.
#include "hosttest.h"

#include "model/fileformat.h"
#include "model/formula.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUndoStack>
#include <csignal>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sys/resource.h>
#include <sys/stat.h>

using hosttest::Raster;
using hosttest::Window;
using model::FileFormat;

namespace {

// Two pages with every kind of content: formulas with references and guards, text,
// styles, renamed and deleted shapes (so next IDs are not max ID + 1), a removed page.
void fill(model::Document& doc)
{
    // Formulas below are written in the point syntax and put into the document's own.
    auto f = [&](const char* text) {
        // Formulas in fill() are written in point syntax and translated into the document's own,
        // so the same content fills point and comma documents alike.
        return FileFormat::translateFormula(QString::fromLatin1(text), model::Syntax::point(), doc.syntax());
    };
    const int p1 = doc.activePageId();
    const int r = doc.drawRectangle(p1, 1, 1, 2.5, 2);
    // Width is stored guarded, so the reopened document must still refuse a new formula for it.
    doc.setFormula(p1, r, QStringLiteral("Width"), f("GUARD(1.5 in)"), true);
    // Angle refers to Height and Width; after reopening, Height is set to 1.5 with Width at 1.5,
    // and ATAN2(1.5, 1.5) = π/4 shows the references still compute.
    doc.setFormula(p1, r, QStringLiteral("Angle"), f("ATAN2(Height, Width)"), false);
    doc.setText(p1, r, QStringLiteral("Прямоугольник\nline two"));
    doc.setName(p1, r, QStringLiteral("Frame"));
    // Drawn only to be deleted below, so the page's next ID ends past every ID still in use rather
    // than at the highest plus one.
    const int gone = doc.drawRectangle(p1, 0, 0, 1, 1);
    const int e = doc.drawRectangle(p1, 3, 3, 3.5, 3.5, model::Geometry::Ellipse);
    doc.setFillStyle(p1, e, QStringLiteral("None"));
    doc.setLineStyle(p1, e, QStringLiteral("Text Only"));
    doc.deleteShape(p1, gone);
    // Added and then removed, so the page IDs have a gap and the next page ID is not simply one
    // more than the highest remaining.
    const int dead = doc.addPage(QStringLiteral("Scrap"));
    const int p2 = doc.addPage(QStringLiteral("Дуга"));
    doc.removePage(dead);
    const int l = doc.drawLine(p2, 0.5, 0.5, 2.25, 1.75);
    doc.setFormula(p2, l, QStringLiteral("LineWeight"), f("2.5 pt"), false);
    const int t = doc.drawRectangle(p2, 0, 0, 1, 1);
    doc.setFormula(p2, t, QStringLiteral("Height"), f("GUARD(Char.Size)"), true);
    // A tiny value set directly as a result, to show that doubles come back from the file exactly.
    doc.setResultIU(p2, t, QStringLiteral("PinX"), 1e-5);
    // The second page is left active, so a load that just took the first page as active would
    // show.
    doc.setActivePage(p2);
}

// Compares two pages field by field; each formula of `a` is translated from its syntax into `b`'s
// before the comparison, since each document keeps formulas in its own syntax.
void expectSameShapes(const model::Page& a, const model::Page& b, const model::Syntax& sa, const model::Syntax& sb)
{
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.nextId(), b.nextId());
    ASSERT_EQ(a.count(), b.count());
    for (const auto& [id, s] : a.shapes()) {
        const model::Shape* t = b.byId(id);
        ASSERT_NE(t, nullptr) << "shape " << id;
        EXPECT_EQ(s->name, t->name);
        // Looking the shape up by name must give the very same shape, so names are indexed after
        // loading, not merely stored.
        EXPECT_EQ(b.byName(s->name), t);
        EXPECT_EQ(s->geometry, t->geometry);
        EXPECT_EQ(s->oneD, t->oneD);
        EXPECT_EQ(s->text, t->text);
        EXPECT_EQ(s->fillStyle, t->fillStyle);
        EXPECT_EQ(s->lineStyle, t->lineStyle);
        for (int c = 0; c < model::kCellCount; ++c) {
            SCOPED_TRACE(model::cellName(static_cast<model::CellId>(c)).toStdString());
            const model::Cell sc = s->cell(model::CellId(c)), tc = t->cell(model::CellId(c));
            EXPECT_EQ(FileFormat::translateFormula(sc.formula, sa, sb), tc.formula);
            EXPECT_EQ(sc.value, tc.value);   // exact: doubles survive JSON
            EXPECT_EQ(sc.guarded, tc.guarded);
            EXPECT_EQ(sc.hasReferences, tc.hasReferences);
        }
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // Truncates earlier contents; a failed open ends only this helper, and the caller goes on with
    // whatever the file holds.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Applies `edit` to the first shape of the first page of a drawing's JSON.
void editFirstShape(QJsonObject& root, const std::function<void(QJsonObject&)>& edit)
{
    // QJson objects and arrays are values, so each level is taken out, changed and written back up
    // the chain; leaving out any write-back would lose the edit.
    QJsonArray pages = root[QStringLiteral("pages")].toArray();
    QJsonObject page = pages[0].toObject();
    QJsonArray shapes = page[QStringLiteral("shapes")].toArray();
    QJsonObject shape = shapes[0].toObject();
    edit(shape);
    shapes[0] = shape;
    page[QStringLiteral("shapes")] = shapes;
    pages[0] = page;
    root[QStringLiteral("pages")] = pages;
}

} // namespace

TEST(FileFormat, SaveAndReopenKeepsEverything)
{
    struct Case {
        const char* name;
        model::Syntax written, read;
    };
    const Case cases[] = {
        {"point to point", model::Syntax::point(), model::Syntax::point()},
        {"point to comma", model::Syntax::point(), model::Syntax::comma()},
        {"comma to point", model::Syntax::comma(), model::Syntax::point()},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in one syntax and read into another, so formulas must pass through the file
        // whatever the syntax of either document.
        model::Document a(c.written);
        fill(a);
        const QString path = dir.filePath(QStringLiteral("a.chz"));
        FileFormat::save(a, path);

        model::Document b(c.read);
        b.drawRectangle(b.activePageId(), 0, 0, 1, 1);   // replaced entirely
        FileFormat::load(b, path);
        EXPECT_EQ(b.activePageId(), a.activePageId());
        EXPECT_EQ(b.nextPageId(), a.nextPageId());
        // A loaded document starts with no selection and nothing to undo.
        EXPECT_TRUE(b.selection().isEmpty());
        EXPECT_EQ(b.undoStack()->count(), 0);
        ASSERT_EQ(b.pages().size(), a.pages().size());
        for (size_t i = 0; i < a.pages().size(); ++i)
            expectSameShapes(*a.pages()[i], *b.pages()[i], c.written, c.read);

        // New IDs continue where the saved document left off.
        const int p1 = a.pages()[0]->id();
        // Both documents give the same new ID, so the page's next ID was read back and not
        // recomputed; fill() deleted a shape so that the two would differ.
        EXPECT_EQ(b.drawRectangle(p1, 0, 0, 1, 1), a.drawRectangle(p1, 0, 0, 1, 1));
        EXPECT_EQ(b.addPage(), a.addPage());
        // Guards still hold and formulas still compute after reading.
        const int frame = b.shapeByName(p1, QStringLiteral("Frame")).id;
        EXPECT_THROW(b.setFormula(p1, frame, QStringLiteral("Width"), QStringLiteral("3"), false), model::Error);
        b.setFormula(p1, frame, QStringLiteral("Height"),
                     FileFormat::translateFormula(QStringLiteral("1.5"), model::Syntax::point(), c.read), false);
        // Height 1.5 and Width 1.5 from GUARD(1.5 in) give ATAN2(1.5, 1.5) = π/4, so Angle's
        // references to both still compute after reading.
        EXPECT_NEAR(b.resultIU(p1, frame, QStringLiteral("Angle")), M_PI / 4, 1e-12);
    }
}

TEST(FileFormat, FormulasAreTranslatedBetweenSyntaxes)
{
    struct Case {
        const char* point;
        const char* comma;
    };
    // Comma syntax swaps the decimal point for a comma and the argument separator for a semicolon;
    // dotted names such as Char.Size, units and empty text pass through unchanged.
    const Case cases[] = {
        {"Width*0.5", "Width*0,5"},
        {"ATAN2(Char.Size, -1.25E-05)", "ATAN2(Char.Size; -1,25E-05)"},
        {"GUARD(Para.HorzAlign+.5mm)", "GUARD(Para.HorzAlign+,5mm)"},
        {"12 pt", "12 pt"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QString p = QString::fromLatin1(c.point), k = QString::fromLatin1(c.comma);
        // Each case is checked both ways, so translation must be an exact round trip.
        EXPECT_EQ(FileFormat::translateFormula(p, model::Syntax::point(), model::Syntax::comma()), k);
        EXPECT_EQ(FileFormat::translateFormula(k, model::Syntax::comma(), model::Syntax::point()), p);
    }
}

// A damaged file, another format or a newer version: refused with a message that
// says so, and the open document is left exactly as it was.
TEST(FileFormat, BadFilesAreRefusedAndChangeNothing)
{
    // Damage to a file of today's first format: the drawing of fill() as it wrote it.
    const QByteArray whole = readAll(QStringLiteral(CHZ_SOURCE_DIR "/hostapp/tests/data/format1.chz"));
    // format1.chz holds fill()'s drawing as the first format wrote it; every damaged case below is
    // made from it.
    ASSERT_FALSE(whole.isEmpty());
    const QJsonObject good = QJsonDocument::fromJson(whole).object();
    // Edits a copy of the good file and returns its JSON text, so each case differs from the good
    // file in one thing only.
    auto edited = [&](const std::function<void(QJsonObject&)>& edit) {
        QJsonObject o = good;
        edit(o);
        return QJsonDocument(o).toJson();
    };
    auto firstShape = [](QJsonObject& root, const std::function<void(QJsonObject&)>& edit) { editFirstShape(root, edit); };
    // Builds an edit that sets one member of one cell of the first shape, for example PinX's
    // "value" to 1e308.
    auto setCellMember = [&](const char* cell, const char* key, const QJsonValue& value) {
        return [=](QJsonObject& root) {
            firstShape(root, [&](QJsonObject& s) {
                QJsonObject cells = s[QStringLiteral("cells")].toObject();
                QJsonObject c = cells[QString::fromLatin1(cell)].toObject();
                c[QString::fromLatin1(key)] = value;
                cells[QString::fromLatin1(cell)] = c;
                s[QStringLiteral("cells")] = cells;
            });
        };
    };
    // The same for a cell's formula.
    auto setCell = [&](const char* cell, const QJsonValue& formula) { return setCellMember(cell, "formula", formula); };
    // Builds an edit that sets one member of the first page, such as its next shape ID.
    auto firstPage = [](const char* key, const QJsonValue& value) {
        return [=](QJsonObject& root) {
            QJsonArray pages = root[QStringLiteral("pages")].toArray();
            QJsonObject page = pages[0].toObject();
            page[QString::fromLatin1(key)] = value;
            pages[0] = page;
            root[QStringLiteral("pages")] = pages;
        };
    };
    // kMaxNesting pairs of parentheses around 1, which the load refuses as nested too deep.
    const QString deep = QStringLiteral("(").repeated(model::Formula::kMaxNesting) + QStringLiteral("1")
                       + QStringLiteral(")").repeated(model::Formula::kMaxNesting);

    struct Case {
        const char* name;
        QByteArray data;
        const char* messagePart;
        const char* where = nullptr;   // the shape and cell named, when the damage is in one
    };
    const Case cases[] = {
        {"truncated", whole.left(whole.size() / 2), "damaged"},
        {"empty", QByteArray(), "damaged"},
        {"not JSON", QByteArray("\x89PNG\r\n\x1a\n"), "damaged"},
        {"a JSON list", QByteArray("[1, 2]"), "damaged"},
        {"another format", edited([](QJsonObject& o) { o[QStringLiteral("format")] = QStringLiteral("svg"); }), "not marked"},
        {"newer version", edited([](QJsonObject& o) { o[QStringLiteral("version")] = FileFormat::kVersion + 1; }), "newer"},
        {"version as text", edited([](QJsonObject& o) { o[QStringLiteral("version")] = QStringLiteral("1"); }), "version"},
        {"no pages", edited([](QJsonObject& o) { o[QStringLiteral("pages")] = QJsonArray(); }), "no page"},
        {"missing active page", edited([](QJsonObject& o) { o[QStringLiteral("activePage")] = 99; }), "active page"},
        {"page ID not below next page ID", edited([](QJsonObject& o) { o[QStringLiteral("nextPageId")] = 2; }), "next page ID"},
        {"shape ID not below next ID", edited([&](QJsonObject& o) {
             firstShape(o, [](QJsonObject& s) { s[QStringLiteral("id")] = 1000; });
         }), "next ID"},
        {"repeated shape ID", edited([&](QJsonObject& o) {
             firstShape(o, [](QJsonObject& s) { s[QStringLiteral("id")] = 3; });
         }), "ID 3"},
        {"unknown style", edited([&](QJsonObject& o) {
             firstShape(o, [](QJsonObject& s) { s[QStringLiteral("fillStyle")] = QStringLiteral("Gold"); });
         }), "Gold"},
        {"unknown cell", edited([&](QJsonObject& o) {
             firstShape(o, [](QJsonObject& s) {
                 QJsonObject cells = s[QStringLiteral("cells")].toObject();
                 cells[QStringLiteral("Colour")] = cells[QStringLiteral("PinX")];
                 s[QStringLiteral("cells")] = cells;
             });
         }), "Colour"},
        {"bad formula", edited(setCell("PinX", QStringLiteral("2 +* 3"))), "bad formula"},
        {"guard lost from a guarded formula", edited([&](QJsonObject& o) {
             firstShape(o, [](QJsonObject& s) {
                 QJsonObject cells = s[QStringLiteral("cells")].toObject();
                 QJsonObject c = cells[QStringLiteral("Width")].toObject();
                 c[QStringLiteral("guarded")] = false;
                 cells[QStringLiteral("Width")] = c;
                 s[QStringLiteral("cells")] = cells;
             });
         }), "guard"},
        {"formula not text", edited(setCell("PinY", 3)), "not text"},
        // Damage the file's syntax does not show: the shape must still be one edits could make.
        {"formula cycle", edited([&](QJsonObject& o) {
             // Each formula parses on its own; only the two together form a cycle, which the load
             // must find by evaluating the shape.
             setCell("LocPinX", QStringLiteral("LocPinY"))(o);
             setCell("LocPinY", QStringLiteral("LocPinX*2"))(o);
         }), "circular reference", "shape 1 of page 1: cell LocPin"},
        {"line flag on a rectangle", edited([&](QJsonObject& o) {
             firstShape(o, [](QJsonObject& s) { s[QStringLiteral("oneD")] = true; });
         }), "line (oneD)", "shape 1 of page 1"},
        {"line geometry on a 2-D shape", edited([&](QJsonObject& o) {
             firstShape(o, [](QJsonObject& s) { s[QStringLiteral("geometry")] = QStringLiteral("line"); });
         }), "line geometry", "shape 1 of page 1"},
        {"stored value beyond the drawable range", edited(setCellMember("PinX", "value", 1e308)), "beyond",
         "shape 1 of page 1: cell PinX"},
        {"result beyond the drawable range", edited(setCell("LocPinX", QStringLiteral("Width*1E+300"))), "beyond",
         "shape 1 of page 1: cell LocPinX"},
        {"formula nested too deep", edited(setCell("PinX", deep)), "nested", "cell PinX of shape 1 of page 1"},
        {"next shape ID beyond the range", edited(firstPage("nextId", 2147483648.0)), "2147483648",
         "largest allowed"},
        {"next page ID beyond the range", edited([](QJsonObject& o) { o[QStringLiteral("nextPageId")] = 4294967296.0; }),
         "4294967296", "largest allowed"},
    };

    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens the file in a fresh window holding one selected rectangle, so any change
        // a failed open makes to the document, undo stack, selection or canvas shows.
        Window w;
        const int page = w.page();
        const int kept = w.doc.drawRectangle(page, 1, 1, 2, 2);
        w.doc.select(kept, false);
        const QByteArray before = FileFormat::toJson(w.doc);
        const int undoSteps = w.doc.undoStack()->count();
        const QString path = dir.filePath(QStringLiteral("bad.chz"));
        writeAll(path, c.data);

        w.errors.clear();
        // The open dialog answers every case with the damaged file.
        w.window->askPath = [&](const QString&, const QString&, bool) { return path; };
        EXPECT_FALSE(w.window->fileOpen());
        // Exactly one error is shown, and it names both the problem and the file.
        ASSERT_EQ(w.errors.size(), 1);
        EXPECT_TRUE(w.errors.first().contains(QLatin1String(c.messagePart), Qt::CaseInsensitive))
            << w.errors.first().toStdString();
        EXPECT_TRUE(w.errors.first().contains(QLatin1String("bad.chz")));
        if (c.where) {
            EXPECT_TRUE(w.errors.first().contains(QLatin1String(c.where))) << w.errors.first().toStdString();
        }
        // The document, its undo steps, the selection and the window's file path must all be as
        // before the open.
        EXPECT_EQ(FileFormat::toJson(w.doc), before);
        EXPECT_EQ(w.doc.undoStack()->count(), undoSteps);
        EXPECT_EQ(w.doc.selection(), QList<int>{kept});
        EXPECT_TRUE(w.window->filePath().isEmpty());
        // Flushing applies pending canvas updates, so a canvas cleared by the failed open would
        // have lost the rectangle's item here.
        w.canvas->flush();
        EXPECT_NE(w.canvas->item(kept), nullptr);
    }
}

// The written form holds only what differs from a new shape; a file of today's first
// format opens with everything it holds and saves in the compact form.
TEST(FileFormat, CompactFormHoldsOnlyWhatDiffers)
{
    // A comma document, to show the file is written in point syntax whatever the document's
    // syntax.
    model::Document doc(model::Syntax::comma());
    const int p = doc.activePageId();
    doc.drawRectangle(p, 0, 0, 1, 0.5);
    // duplicate copies shape 1 as shape 2 with the same cells, so only PinX and PinY are changed
    // from there.
    const int copy = doc.duplicate(p, 1);
    doc.setFormula(p, copy, QStringLiteral("PinX"), QStringLiteral("1,23456789012346"), true);
    doc.setFormula(p, copy, QStringLiteral("PinY"), QStringLiteral("12,50 mm"), true);
    const QByteArray json = FileFormat::toJson(doc);
    // A rectangle from (0, 0) to (1, 0.5) is written as its pin at the centre, (0.5, 0.25), and
    // its size, each a plain number, and nothing more.
    EXPECT_TRUE(json.contains("\n{\"id\":1,\"cells\":{\"PinX\":0.5,\"PinY\":0.25,\"Width\":1,\"Height\":0.5}}"))
        << json.toStdString();
    // A formula that is only a number, 1,23456789012346 in comma syntax, is written as the number
    // 1.23456789012346; one with a unit stays text, in point syntax: "12.50 mm".
    EXPECT_TRUE(json.contains(
        "\n{\"id\":2,\"cells\":{\"PinX\":1.23456789012346,\"PinY\":\"12.50 mm\",\"Width\":1,\"Height\":0.5}}"))
        << json.toStdString();

    model::Document old(model::Syntax::point());
    // A first-format file loads to the same document fill() makes today, and saves to the same
    // compact JSON.
    FileFormat::load(old, QStringLiteral(CHZ_SOURCE_DIR "/hostapp/tests/data/format1.chz"));
    model::Document expected(model::Syntax::point());
    fill(expected);
    ASSERT_EQ(old.pages().size(), expected.pages().size());
    for (size_t i = 0; i < old.pages().size(); ++i)
        expectSameShapes(*expected.pages()[i], *old.pages()[i], model::Syntax::point(), model::Syntax::point());
    EXPECT_EQ(FileFormat::toJson(old), FileFormat::toJson(expected));
    // None of these appear in the compact output of the old file: default values and the first
    // format's per-cell members are left out.
    for (const char* gone : {"\"oneD\"", "\"value\"", "\"guarded\"", "Normal", "Sheet."})
        EXPECT_FALSE(FileFormat::toJson(old).contains(gone)) << gone;
}

// Cells of a first-format file: a value given as such stays exact, any other formula
// gives the value it computes, and an empty formula (no edit writes one) reads as its
// plain value.
TEST(FileFormat, FirstFormatCellsReadAsEditsWouldHaveMadeThem)
{
    // Each case writes PinX in the first format's object form over the good file and loads it.
    const QJsonObject good = QJsonDocument::fromJson(
        readAll(QStringLiteral(CHZ_SOURCE_DIR "/hostapp/tests/data/format1.chz"))).object();
    ASSERT_FALSE(good.isEmpty());
    struct Case {
        const char* formula;
        double stored;
        const char* reads;
        double value;
    };
    // "0.3" with 0.1 + 0.2 stored keeps the stored double; "1.5" with 2 stored computes 1.5; "25.4
    // mm" with 7 stored computes 1, as 25.4 mm is one inch; an empty formula with 2.5 stored
    // becomes the formula "2.5".
    const Case cases[] = {
        {"0.3", 0.1 + 0.2, "0.3", 0.1 + 0.2},
        {"1.5", 2, "1.5", 1.5},
        {"25.4 mm", 7, "25.4 mm", 1},
        {"", 2.5, "2.5", 2.5},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.chz"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        QJsonObject root = good;
        QJsonArray pages = root[QStringLiteral("pages")].toArray();
        QJsonObject page = pages[0].toObject();
        QJsonArray shapes = page[QStringLiteral("shapes")].toArray();
        QJsonObject shape = shapes[0].toObject();
        QJsonObject cells = shape[QStringLiteral("cells")].toObject();
        cells[QStringLiteral("PinX")] = QJsonObject{{QStringLiteral("formula"), QString::fromLatin1(c.formula)},
                                                    {QStringLiteral("value"), c.stored},
                                                    {QStringLiteral("guarded"), false}};
        shape[QStringLiteral("cells")] = cells;
        shapes[0] = shape;
        page[QStringLiteral("shapes")] = shapes;
        pages[0] = page;
        root[QStringLiteral("pages")] = pages;
        writeAll(path, QJsonDocument(root).toJson());

        model::Document doc(model::Syntax::point());
        FileFormat::load(doc, path);
        const int p = doc.pages()[0]->id();
        const int id = doc.pages()[0]->shapes().begin()->first;
        EXPECT_EQ(doc.formula(p, id, QStringLiteral("PinX")), QString::fromLatin1(c.reads));
        EXPECT_EQ(doc.resultIU(p, id, QStringLiteral("PinX")), c.value);
        // What it reads as, it saves and opens as.
        FileFormat::save(doc, path);
        model::Document again(model::Syntax::point());
        FileFormat::load(again, path);
        EXPECT_EQ(again.formula(p, id, QStringLiteral("PinX")), QString::fromLatin1(c.reads));
        EXPECT_EQ(again.resultIU(p, id, QStringLiteral("PinX")), c.value);
    }
}

// Damage in the compact form is refused like damage in the first one, naming the shape
// and the cell, and the open drawing stays as it was.
TEST(FileFormat, DamagedCompactFilesAreRefused)
{
    model::Document source(model::Syntax::point());
    fill(source);
    // The good file is the compact form of fill()'s drawing at the current version.
    const QJsonObject good = QJsonDocument::fromJson(FileFormat::toJson(source)).object();
    ASSERT_EQ(good[QStringLiteral("version")].toInt(), FileFormat::kVersion);
    auto firstShape = [&](const std::function<void(QJsonObject&)>& edit) {
        QJsonObject root = good;
        editFirstShape(root, edit);
        return QJsonDocument(root).toJson();
    };
    // Replaces a whole cell, since a compact cell is a plain number or formula text.
    auto cell = [&](const char* name, const QJsonValue& value) {
        return firstShape([=](QJsonObject& s) {
            QJsonObject cells = s[QStringLiteral("cells")].toObject();
            cells[QString::fromLatin1(name)] = value;
            s[QStringLiteral("cells")] = cells;
        });
    };
    // Sets one member of the first shape.
    auto member = [&](const char* key, const QJsonValue& value) {
        return firstShape([=](QJsonObject& s) { s[QString::fromLatin1(key)] = value; });
    };
    struct Case {
        const char* name;
        QByteArray data;
        const char* where;   // the message names the shape, and the cell where there is one
    };
    const Case cases[] = {
        {"unknown cell", cell("Colour", 1), "shape 1 of page 1 has the unknown cell \"Colour\""},
        {"bad formula", cell("PinX", QStringLiteral("2 +* 3")), "cell PinX of shape 1 of page 1 has a bad formula"},
        {"empty formula", cell("PinX", QStringLiteral("")), "cell PinX of shape 1 of page 1 has a bad formula"},
        {"cell neither number nor text", cell("PinY", true), "cell PinY of shape 1 of page 1 is neither"},
        {"value beyond the drawable range", cell("PinX", 1e308), "shape 1 of page 1: cell PinX"},
        {"formula result beyond the range", cell("Height", QStringLiteral("1E+300")), "shape 1 of page 1: cell Height"},
        {"formula cycle", firstShape([](QJsonObject& s) {
             QJsonObject cells = s[QStringLiteral("cells")].toObject();
             cells[QStringLiteral("LocPinX")] = QStringLiteral("LocPinY");
             cells[QStringLiteral("LocPinY")] = QStringLiteral("LocPinX*2");
             s[QStringLiteral("cells")] = cells;
         }), "shape 1 of page 1: cell LocPin"},
        {"unknown geometry", member("geometry", QStringLiteral("star")), "shape 1 of page 1 has the unknown geometry"},
        {"empty name", member("name", QStringLiteral("")), "shape 1 of page 1 has an empty name"},
        {"name taken by a default name", member("name", QStringLiteral("Sheet.3")), "are named \"Sheet.3\""},
        {"unknown style", member("lineStyle", QStringLiteral("Gold")), "unknown style \"Gold\""},
        {"text not text", member("text", 5), "\"text\" of shape 1 of page 1 is not text"},
        {"shape ID not below next ID", member("id", 1000), "not below the page's next ID"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.chz"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::Document doc(model::Syntax::point());
        doc.drawRectangle(doc.activePageId(), 1, 1, 2, 2);
        const QByteArray before = FileFormat::toJson(doc);
        writeAll(path, c.data);
        try {
            // Load must throw; reaching the next line means the file opened.
            FileFormat::load(doc, path);
            ADD_FAILURE() << "opened";
        } catch (const model::Error& e) {
            // Every case is a File error whose message says the file is damaged and names where.
            EXPECT_EQ(e.name(), model::err::File);
            EXPECT_TRUE(e.message().contains(QLatin1String("damaged"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.where))) << e.message().toStdString();
        }
        // A refused load leaves the document as it was.
        EXPECT_EQ(FileFormat::toJson(doc), before);
    }
}

// Only regular files are read: a pipe must not block Open, a device must not be read
// without end. A link to a drawing is a drawing.
TEST(FileFormat, OpenRefusesWhatIsNotAFileAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.chz"));
    // A FIFO with no writer, on which a plain open and read would wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    model::Document drawing(model::Syntax::point());
    fill(drawing);
    const QString real = dir.filePath(QStringLiteral("real.chz"));
    FileFormat::save(drawing, real);
    const QString link = dir.filePath(QStringLiteral("link.chz"));
    // A symbolic link to a saved drawing, which must open as that drawing.
    ASSERT_TRUE(QFile::link(real, link));

    const struct {
        QString path;
        const char* messagePart;   // nullptr: opens
    } cases[] = {
        {fifo, "device, pipe or socket"},
        {QStringLiteral("/dev/zero"), "device, pipe or socket"},
        {QStringLiteral("/dev/null"), "device, pipe or socket"},
        {dir.path(), "a folder"},
        {dir.filePath(QStringLiteral("missing.chz")), "No such file"},
        {link, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        model::Document doc(model::Syntax::point());
        const QByteArray before = FileFormat::toJson(doc);
        if (!c.messagePart) {
            FileFormat::load(doc, c.path);
            EXPECT_EQ(FileFormat::toJson(doc), FileFormat::toJson(drawing));
            continue;
        }
        try {
            FileFormat::load(doc, c.path);
            ADD_FAILURE() << "opened";
        } catch (const model::Error& e) {
            EXPECT_EQ(e.name(), model::err::File);
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart))) << e.message().toStdString();
        }
        // Each refused case leaves the document untouched.
        EXPECT_EQ(FileFormat::toJson(doc), before);
    }
}

// The size bound refuses a file before reading it, and a drawing too large for it is
// refused at Save, so that every file the host writes opens again.
TEST(FileFormat, SizeBoundHoldsForOpenAndSave)
{
    QTemporaryDir dir;
    model::Document drawing(model::Syntax::point());
    fill(drawing);
    // The exact length of the drawing's JSON, passed as the size bound to both save and load.
    const qint64 size = FileFormat::toJson(drawing).size();
    const QString path = dir.filePath(QStringLiteral("a.chz"));
    FileFormat::save(drawing, path, size);                   // exactly at the bound
    model::Document reopened(model::Syntax::point());
    FileFormat::load(reopened, path, size);
    EXPECT_EQ(FileFormat::toJson(reopened), FileFormat::toJson(drawing));

    // One more rectangle makes the JSON longer than the bound, so this save is refused.
    drawing.drawRectangle(drawing.activePageId(), 0, 0, 1, 1);
    try {
        FileFormat::save(drawing, path, size);
        ADD_FAILURE() << "saved";
    } catch (const model::Error& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("too large"))) << e.message().toStdString();
    }
    EXPECT_EQ(readAll(path), FileFormat::toJson(reopened));  // the earlier file is whole
    // With the bound one byte under the file's size, the same file is refused on load.
    EXPECT_THROW(FileFormat::load(reopened, path, size - 1), model::Error);

    // A file past the machine's bound (sparse: it takes no room) is refused unread.
    const QString huge = dir.filePath(QStringLiteral("huge.chz"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize makes the file one byte past maxFileSize without writing its contents, so only a
        // check before reading can refuse it in time.
        ASSERT_TRUE(f.resize(FileFormat::maxFileSize() + 1));
    }
    try {
        FileFormat::load(reopened, huge);
        ADD_FAILURE() << "opened";
    } catch (const model::Error& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("too large"))) << e.message().toStdString();
    }
    EXPECT_EQ(FileFormat::toJson(reopened), readAll(path));   // refused loads changed nothing
}

// Reading takes a few times the file's size: a file that would take more memory than
// is left is refused before it is read, naming both sizes.
TEST(FileFormat, OpenRefusesAFileThatNeedsMoreMemoryThanIsLeft)
{
    QTemporaryDir dir;
    model::Document drawing(model::Syntax::point());
    for (int i = 0; i < 400; ++i)
        drawing.drawRectangle(drawing.activePageId(), i, 0, i + 1, 1);
    const QString path = dir.filePath(QStringLiteral("a.chz"));
    FileFormat::save(drawing, path);
    // What a read is expected to need: the file's size times kReadMemoryFactor.
    const qint64 needed = QFileInfo(path).size() * FileFormat::kReadMemoryFactor;
    // Over 64 KB, so the 10 KB of memory offered below is surely too little.
    ASSERT_GT(needed, 64 * 1024);

    model::Document doc(model::Syntax::point());
    FileFormat::load(doc, path, FileFormat::maxFileSize(), needed);   // just enough
    EXPECT_EQ(FileFormat::toJson(doc), FileFormat::toJson(drawing));

    model::Document other(model::Syntax::point());
    const QByteArray before = FileFormat::toJson(other);
    try {
        FileFormat::load(other, path, FileFormat::maxFileSize(), 10 * 1024);
        ADD_FAILURE() << "opened";
    } catch (const model::Error& e) {
        EXPECT_EQ(e.name(), model::err::File);
        // The need is shown in KB rounded up: 70000 bytes, for example, give (70000 + 1023) / 1024
        // = 69 KB.
        const QString neededText = QStringLiteral("%1 KB").arg((needed + 1023) / 1024);
        EXPECT_TRUE(e.message().contains(neededText)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("10 KB"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(path));
    }
    EXPECT_EQ(FileFormat::toJson(other), before);
}

// The figure follows the process's own limit when that is the tighter one.
TEST(FileFormat, AvailableMemoryFollowsTheProcessLimit)
{
    // The figure before any limit is set, used to judge whether there is room for the test.
    const qint64 free = FileFormat::availableMemory();
    ASSERT_GT(free, 0);
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    qint64 data = -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmData:"))
            data = line.mid(7).simplified().split(' ').value(0).toLongLong() * 1024;
    ASSERT_GT(data, 0);
    // 256 MiB of room above what the process already uses.
    constexpr qint64 room = 256 * 1024 * 1024;
    if (free < room)
        GTEST_SKIP() << "less memory free than the limit to set";
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_DATA, &old), 0);
    rlimit small = old;
    // The soft data limit is set to the current use plus that room, so the reported free memory
    // should drop to about the room.
    small.rlim_cur = rlim_t(data + room);
    // A tighter existing limit would already decide the figure, so the test could show nothing and
    // is skipped.
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < small.rlim_cur)
        GTEST_SKIP() << "the data limit is already lower";
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &small), 0);
    const qint64 limited = FileFormat::availableMemory();
    ::setrlimit(RLIMIT_DATA, &old);
    EXPECT_LE(limited, room);
    // With VmData at 100 MiB, for example, the limit is 356 MiB, and the figure must fall between
    // 128 and 256 MiB.
    EXPECT_GT(limited, room / 2);   // what the reading itself took stays small
}

// Shapes in a file are checked as edits would have made them: a line's PinX, PinY,
// Width and Angle follow its ends, and a text has the one bound of every text.
TEST(FileFormat, LinesFollowTheirEndsAndTextsHaveOneBound)
{
    // A line from (0.5, 0.5) to (2.25, 1.75), with `cells` added to its own.
    const auto drawing = [](const QByteArray& cells, const QByteArray& text = {}) {
        // A compact file whose page 1 holds shape 1 with all defaults and shape 2, a line; `cells`
        // is appended after the line's four end cells and `text`, when given, becomes its text.
        QByteArray line = R"({"id":2,"geometry":"line")";
        if (!text.isNull())
            line += R"(,"text":")" + text + '"';
        line += R"(,"cells":{"BeginX":0.5,"BeginY":0.5,"EndX":2.25,"EndY":1.75)" + cells + "}}";
        return R"({"format":"chertezh-drawing","version":2,"activePage":1,"nextPageId":2,"pages":[)"
               R"({"id":1,"name":"Page-1","nextId":3,"shapes":[{"id":1},)" + line + "]}]}";
    };
    // The line runs 1.75 across and 1.25 up, so its length is hypot(1.75, 1.25) ≈ 2.1506, its
    // direction atan2(1.25, 1.75), and its pin the midpoint ((0.5 + 2.25) / 2, (0.5 + 1.75) / 2) =
    // (1.375, 1.125).
    const double angle = std::atan2(1.25, 1.75), length = std::hypot(1.75, 1.25);
    // 17 significant digits, so each double reads back exactly.
    const auto number = [](double v) { return QByteArray::number(v, 'g', 17); };
    // A text exactly kMaxTextBytes long; one more 'x' takes it past the bound.
    const QByteArray atBound(model::kMaxTextBytes, 'x');
    const struct {
        const char* what;
        QByteArray file;
        const char* refused;   // the shape and cell named, or nullptr: opens
    } cases[] = {
        {"a pin off the ends", drawing(R"(,"PinX":5)"), "shape 2 of page 1: cell PinX"},
        {"a vertical pin off the ends", drawing(R"(,"PinY":0)"), "shape 2 of page 1: cell PinY"},
        {"a width other than the length", drawing(R"(,"Width":1)"), "shape 2 of page 1: cell Width"},
        {"an angle other than the direction", drawing(R"(,"Angle":0)"), "shape 2 of page 1: cell Angle"},
        {"a guarded width", drawing(R"x(,"Width":"GUARD(1 in)")x"), "shape 2 of page 1: cell Width"},
        {"a pin by another formula", drawing(R"(,"PinX":"BeginX")"), "shape 2 of page 1: cell PinX"},
        {"a text a byte over the bound", drawing({}, atBound + 'x'), "shape 2 of page 1: the text"},
        {"the pin the ends give", drawing(R"(,"PinX":1.375,"PinY":1.125)"), nullptr},
        {"length and direction the ends give", drawing(",\"Width\":" + number(length) + ",\"Angle\":" + number(angle)),
         nullptr},
        {"the direction a turn further", drawing(",\"Angle\":" + number(angle - 2 * std::numbers::pi)), nullptr},
        {"height and local pin, which edits set", drawing(R"(,"Height":0.5,"LocPinX":0.25)"), nullptr},
        {"a text at the bound", drawing({}, atBound), nullptr},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.chz"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(path, c.file);
        model::Document doc(model::Syntax::point());
        const QByteArray before = FileFormat::toJson(doc);
        try {
            FileFormat::load(doc, path);
        } catch (const model::Error& e) {
            // A refusal is right only when the case expects one; it must name the file and leave
            // the document untouched.
            EXPECT_TRUE(c.refused && e.message().contains(QLatin1String(c.refused))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String("line.chz")));
            EXPECT_EQ(FileFormat::toJson(doc), before);
            continue;
        }
        // Opening is right only for cases that expect no refusal.
        ASSERT_EQ(c.refused, nullptr) << "opened";
        // What opens is a line as edits make it: its cells follow its ends when it moves.
        const int p = doc.activePageId();
        // Moving one unit right puts PinX at 1.375 + 1 = 2.375, while Width and Angle come out as
        // the length and direction, even for the case written a full turn off.
        doc.moveShapes(p, {2}, 1, 0);
        EXPECT_DOUBLE_EQ(doc.resultIU(p, 2, QStringLiteral("PinX")), 2.375);
        EXPECT_NEAR(doc.resultIU(p, 2, QStringLiteral("Width")), length, 1e-15);
        EXPECT_NEAR(doc.resultIU(p, 2, QStringLiteral("Angle")), angle, 1e-15);
        model::Document again(model::Syntax::point());
        // A line that opened saves and opens again unchanged.
        writeAll(path, FileFormat::toJson(doc));
        FileFormat::load(again, path);
        EXPECT_EQ(FileFormat::toJson(again), FileFormat::toJson(doc));
    }

    // A line of a first-format file: its formula and value given as a plain number.
    QJsonObject root = QJsonDocument::fromJson(readAll(QStringLiteral(CHZ_SOURCE_DIR "/hostapp/tests/data/format1.chz"))).object();
    QJsonArray pages = root[QStringLiteral("pages")].toArray();
    QJsonObject page = pages[1].toObject();
    QJsonArray shapes = page[QStringLiteral("shapes")].toArray();
    QJsonObject line = shapes[0].toObject();
    ASSERT_TRUE(line[QStringLiteral("oneD")].toBool());
    QJsonObject cells = line[QStringLiteral("cells")].toObject();
    // A plain-number Width of 3 on the first format's line, which is not the line's length.
    cells[QStringLiteral("Width")] = QJsonObject{{"formula", "3"}, {"value", 3}, {"guarded", false}};
    line[QStringLiteral("cells")] = cells;
    shapes[0] = line;
    page[QStringLiteral("shapes")] = shapes;
    pages[1] = page;
    root[QStringLiteral("pages")] = pages;
    writeAll(path, QJsonDocument(root).toJson());
    model::Document doc(model::Syntax::point());
    try {
        FileFormat::load(doc, path);
        ADD_FAILURE() << "opened";
    } catch (const model::Error& e) {
        // The message names the line as shape 1 of page 3, the ID of fill()'s second page.
        EXPECT_TRUE(e.message().contains(QLatin1String("shape 1 of page 3: cell Width"))) << e.message().toStdString();
    }
}

// IDs at the top of the range: the last ones are given out, then new shapes and pages
// are refused by name; such a drawing saves and opens again.
TEST(FileFormat, IdsRunOutWithANamedErrorNeverByOverflow)
{
    model::Document source(model::Syntax::point());
    source.drawRectangle(source.activePageId(), 0, 0, 1, 1);
    QJsonObject root = QJsonDocument::fromJson(FileFormat::toJson(source)).object();
    QJsonArray pages = root[QStringLiteral("pages")].toArray();
    QJsonObject page = pages[0].toObject();
    // The page's next shape ID and the document's next page ID are both set to kMaxId - 1, so one
    // more shape and one more page can still be made.
    page[QStringLiteral("nextId")] = model::kMaxId - 1;
    pages[0] = page;
    root[QStringLiteral("pages")] = pages;
    root[QStringLiteral("nextPageId")] = model::kMaxId - 1;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("top.chz"));
    writeAll(path, QJsonDocument(root).toJson());

    model::Document doc(model::Syntax::point());
    FileFormat::load(doc, path);
    const int p = doc.activePageId();
    const int last = doc.drawRectangle(p, 0, 0, 1, 1);
    EXPECT_EQ(last, model::kMaxId - 1);
    // The shape and the page made here both get kMaxId - 1, the last ID handed out.
    EXPECT_EQ(doc.addPage(), model::kMaxId - 1);
    const QByteArray full = FileFormat::toJson(doc);
    const int steps = doc.undoStack()->count();
    // Every way of making a shape or page must now throw IdsExhausted and leave the document and
    // its undo stack as they were.
    const std::function<void()> refused[] = {
        [&] { doc.drawRectangle(p, 0, 0, 1, 1); },
        [&] { doc.drawLine(p, 0, 0, 1, 1); },
        [&] { doc.duplicate(p, last); },
        [&] { doc.addPage(); },
        [&] { doc.addPage(QStringLiteral("Extra")); },
    };
    for (const auto& call : refused) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const model::Error& e) {
            EXPECT_EQ(e.name(), model::err::IdsExhausted) << e.message().toStdString();
        }
        EXPECT_EQ(FileFormat::toJson(doc), full);
        EXPECT_EQ(doc.undoStack()->count(), steps);
    }
    // Undo and redo give back the same IDs; nothing is reused or wraps.
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    doc.undoStack()->redo();
    doc.undoStack()->redo();
    EXPECT_EQ(FileFormat::toJson(doc), full);

    FileFormat::save(doc, path);
    model::Document again(model::Syntax::point());
    FileFormat::load(again, path);
    EXPECT_EQ(FileFormat::toJson(again), full);
    // After a save and reopen the used-up IDs stay used up.
    EXPECT_THROW(again.drawRectangle(again.activePageId(), 0, 0, 1, 1), model::Error);
}

// A write that fails at commit (as on a full disk) names the system's cause; Qt alone
// said "Unknown error". A file size limit fails the same way without filling a disk.
TEST(FileFormat, FailedSaveNamesTheCause)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.chz"));
    model::Document doc(model::Syntax::point());
    for (int i = 0; i < 500; ++i)   // well over the 4 KB the file may grow to below
        doc.drawRectangle(doc.activePageId(), i, 0, i + 1, 1);
    writeAll(path, "earlier");

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending
    // the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        FileFormat::save(doc, path);
    } catch (const model::Error& e) {
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // The message carries the system's text for EFBIG.
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String("Unknown error")));
    // The earlier contents stay, and no temporary file is left in the folder.
    EXPECT_EQ(readAll(path), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.chz")});  // no leftovers
}

// The window's own save / open: the file is complete, the title and modified state
// follow, and a failed save leaves the earlier file whole.
TEST(FileFormat, WindowSavesAndReopens)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drawing.chz"));
    QByteArray saved;
    {
        Window w;
        fill(w.doc);
        EXPECT_TRUE(w.window->isWindowModified());
        w.window->askPath = [&](const QString&, const QString&, bool forSaving) {
            EXPECT_TRUE(forSaving);
            return dir.filePath(QStringLiteral("drawing"));   // the suffix is added
        };
        ASSERT_TRUE(w.window->fileSave());
        EXPECT_EQ(w.window->filePath(), path);
        EXPECT_FALSE(w.window->isWindowModified());
        // The window title begins with the saved file's name.
        EXPECT_TRUE(w.window->windowTitle().startsWith(QStringLiteral("drawing.chz")));
        saved = readAll(path);
        EXPECT_EQ(saved, FileFormat::toJson(w.doc));

        // A save that cannot happen reports it and keeps the file that was there.
        w.doc.drawRectangle(w.page(), 0, 0, 1, 1);
        // A folder that does not exist makes saveFile throw; the file path and the modified flag
        // stay as they were.
        EXPECT_THROW(w.window->saveFile(dir.filePath(QStringLiteral("missing/dir/x.chz"))), model::Error);
        EXPECT_EQ(w.window->filePath(), path);
        EXPECT_TRUE(w.window->isWindowModified());
    }
    Window w;
    w.window->loadFile(path);
    EXPECT_EQ(FileFormat::toJson(w.doc), saved);
    w.canvas->flush();
    // After the load the canvas has one item for each shape on the active page.
    EXPECT_EQ(w.canvas->itemCount(), w.doc.activePage().count());
    EXPECT_EQ(w.window->pageTabs()->count(), 2);
    // The reopened window shows both pages as tabs, with the page that was active at saving
    // current.
    EXPECT_EQ(w.window->pageTabs()->tabText(w.window->pageTabs()->currentIndex()), QStringLiteral("Дуга"));
}

TEST(FileFormat, SampleDrawingHasTheShapesTheAddonNeeds)
{
    model::Document doc(model::Syntax::comma());
    // Loaded into a comma document, so formulas read back in comma syntax.
    FileFormat::load(doc, QStringLiteral(CHZ_SAMPLE_PATH));
    const int page = doc.activePageId();
    const model::Shape& rect = doc.shapeByName(page, QStringLiteral("Rectangle"));
    const model::Shape& centre = doc.shapeByName(page, QStringLiteral("Centre"));
    const model::Shape& line = doc.shapeByName(page, QStringLiteral("Line"));
    EXPECT_EQ(rect.geometry, model::Geometry::Rectangle);
    EXPECT_EQ(centre.geometry, model::Geometry::Ellipse);
    // The centre marker is an ellipse less than half an inch wide.
    EXPECT_LT(centre.value(model::CellId::Width), 0.5);
    EXPECT_TRUE(line.oneD);
    EXPECT_EQ(doc.formula(page, rect.id, QStringLiteral("LocPinX")), QStringLiteral("Width*0,5"));
}

// The exported SVG holds the shapes where they are on the page and no selection marks.
TEST(Export, SvgHoldsTheShapesWithoutMarks)
{
    Window w;
    const int page = w.page();
    const int r = w.doc.drawRectangle(page, 1, 1, 3, 2);
    const int e = w.doc.drawRectangle(page, 4, 1, 5, 2, model::Geometry::Ellipse);
    const int l = w.doc.drawLine(page, 6, 1, 8, 3);
    // 3 pt lines are thick enough to leave dark pixels at 50 px per inch.
    for (int id : {r, e, l})
        w.doc.setFormula(page, id, QStringLiteral("LineWeight"), QStringLiteral("3 pt"), false);
    const int t = w.doc.drawRectangle(page, 1, 4, 4, 5);
    w.doc.setText(page, t, QStringLiteral("Экспорт SVG"));
    w.doc.setLineStyle(page, t, QStringLiteral("Text Only"));
    // Two shapes are selected, so selection marks would appear in the SVG if export drew them.
    w.doc.setSelection({r, t});

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.svg"));
    w.window->exportSvg(path);
    const QByteArray svg = readAll(path);
    // Text stays text (one element a line), not outlines.
    EXPECT_TRUE(svg.contains(">Экспорт SVG<"));
    EXPECT_FALSE(svg.contains("#d6006e"));   // the primary mark's colour
    EXPECT_FALSE(svg.contains("#006edc"));   // the selection mark's colour

    QSvgRenderer renderer(path);
    ASSERT_TRUE(renderer.isValid());
    // The picture covers the sheet (297 x 210 mm, one unit a point) from the page
    // origin: render it at 50 px per inch and look for each shape's ink where the page
    // has it.
    const QRectF sheet = Canvas::sheetRect();
    EXPECT_NEAR(renderer.viewBoxF().width(), sheet.width(), 1e-4);
    EXPECT_NEAR(renderer.viewBoxF().height(), sheet.height(), 1e-4);
    EXPECT_EQ(renderer.viewBoxF().topLeft(), QPointF(0, 0));
    const double ppi = 50;
    // The sheet in points divided by 72 gives inches; at 50 ppi that is about 841.89 / 72 × 50 ≈
    // 585 by 413 pixels.
    QImage image(QSize(qRound(sheet.width() / 72 * ppi), qRound(sheet.height() / 72 * ppi)), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        renderer.render(&p);
    }
    const double pageHeight = sheet.height() / 72;
    // Counts dark pixels in a 5 × 5 square around a page point; y is flipped because image rows
    // run down while page y runs up, so (1, 1.5) lands near pixel (50, 338).
    auto inkNear = [&](double x, double y) {
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint px(qRound(x * ppi) + dx, qRound((pageHeight - y) * ppi) + dy);
                // valid() keeps the square inside the image near its edges.
                n += image.valid(px) && Raster::dark(image.pixel(px));
            }
        return n;
    };
    EXPECT_GT(inkNear(1, 1.5), 0);      // rectangle's left edge
    EXPECT_GT(inkNear(4.5, 2), 0);      // ellipse's top
    EXPECT_GT(inkNear(7, 2), 0);        // middle of the line
    EXPECT_EQ(inkNear(2, 3), 0);        // empty page
    EXPECT_EQ(inkNear(4.5, 1.5), 0);    // inside the ellipse: filled, not dark
}

TEST(Export, PngHasThePageAtTheAskedResolution)
{
    Window w;
    const int r = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
    w.doc.setFormula(w.page(), r, QStringLiteral("LineWeight"), QStringLiteral("3 pt"), false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.png"));
    w.window->exportPng(path, 100);
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    // 297 mm is about 11.69 in, so about 1169 pixels at 100 dpi, and 210 mm about 827.
    EXPECT_NEAR(image.width(), 297 / 25.4 * 100, 1.5);
    EXPECT_NEAR(image.height(), 210 / 25.4 * 100, 1.5);
    // Dots per metre times 0.0254 gives dots per inch, as stored in the file.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 100, 0.5);
    const double pageHeight = 210 / 25.4;
    // The row for page y 1.5 is about (8.27 - 1.5) × 100 ≈ 677; column 100 is x 1 in, the
    // rectangle's 3 pt left edge, and column 200 is x 2 in, inside it.
    EXPECT_TRUE(Raster::dark(image.pixel(100, qRound((pageHeight - 1.5) * 100))));
    EXPECT_FALSE(Raster::dark(image.pixel(200, qRound((pageHeight - 1.5) * 100))));
}

TEST(Addon, StartsTheProgramBesideTheHostOrSaysItIsMissing)
{
    Window w;
    QTemporaryDir dir;
    // An empty folder, so the add-on is missing and starting it fails with one error naming where
    // it was looked for.
    w.window->addonDirectory = dir.path();
    w.window->serviceName = QStringLiteral("org.chertezh.Test");
    EXPECT_FALSE(w.window->startAddon());
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors.first().contains(dir.filePath(QStringLiteral("massiv"))));

    // A stand-in add-on that records how it was started.
    const QString mark = dir.filePath(QStringLiteral("started"));
    // The script writes the CHERTEZH_SERVICE value it was given to a temporary file and then
    // renames it, so the mark appears only once it is complete.
    writeAll(dir.filePath(QStringLiteral("massiv")),
             QStringLiteral("#!/bin/sh\necho \"$CHERTEZH_SERVICE\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(mark).toUtf8());
    // Owner execute permission, so the host can start the script.
    QFile::setPermissions(dir.filePath(QStringLiteral("massiv")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(w.window->startAddon());
    // Waits up to 10 s for the started program to leave its mark.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(mark); }, 10000));
    EXPECT_EQ(readAll(mark).trimmed(), QByteArray("org.chertezh.Test"));
    // The successful start adds no error to the one from the missing program.
    EXPECT_EQ(w.errors.size(), 1);
}
