// A construction preview as the host takes it from a client: unpacked, bounded and
// tied to a shape of a page, never touching the drawing.
#include "model/document.h"
#include "model/error.h"
#include "model/preview.h"

#include "testsupport/packdoubles.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace model;

namespace {

TEST(PreviewTest, UnpacksCopiesLinesAndLettersWithTheSourceOutline)
{
    Document doc{Syntax::point()};
    const int page = doc.activePageId();
    const int box = doc.drawRectangle(page, 1, 1, 3, 2);
    const int line = doc.drawLine(page, 0, 0, 1, 1);
    const int steps = doc.undoStack()->count();

    const Preview p = makePreview(doc, 0, box, packDoubles({4, 5, 0.5, -6, 7, -1}), {}, {}, {});
    EXPECT_EQ(p.pageId, page);
    EXPECT_EQ(p.copyCount(), 2);
    EXPECT_EQ(p.copies[3], -6.0);
    EXPECT_EQ(p.width, 2.0);
    EXPECT_EQ(p.height, 1.0);
    EXPECT_EQ(p.locPinX, 1.0);

    const Preview l = makePreview(doc, page, line, {}, packDoubles({0, 0, 2, 2}), {}, {});
    EXPECT_EQ(l.lineCount(), 1);
    // Letters need no source.
    const Preview t = makePreview(doc, 0, 0, {}, {}, {QStringLiteral("Ж"), QStringLiteral("😀")},
                                  packDoubles({1, 1, 0, 0.2, 2, 2, 1, 0.2}));
    EXPECT_EQ(t.letterCount(), 2);
    EXPECT_EQ(t.count(), 2);
    // Nothing of it is in the drawing.
    EXPECT_EQ(doc.undoStack()->count(), steps);
    EXPECT_EQ(doc.page(page).count(), 2);
}

TEST(PreviewTest, RefusesWhatDoesNotFit)
{
    Document doc{Syntax::point()};
    const int page = doc.activePageId();
    const int box = doc.drawRectangle(page, 1, 1, 3, 2);
    const int line = doc.drawLine(page, 0, 0, 1, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QByteArray one = packDoubles({1, 1, 0});
    struct Case {
        const char* what;
        int page, source;
        QByteArray copies, lines;
        QStringList letters;
        QByteArray places;
        QString error;
    } cases[] = {
        {"copies not whole", 0, box, packDoubles({1, 1}), {}, {}, {}, err::BadArgument},
        {"stray byte", 0, box, one + QByteArray(1, 0), {}, {}, {}, err::BadArgument},
        {"lines not whole", 0, line, {}, packDoubles({1, 1, 1}), {}, {}, err::BadArgument},
        {"NaN", 0, box, packDoubles({1, nan, 0}), {}, {}, {}, err::BadArgument},
        {"infinity", 0, line, {}, packDoubles({1, 1, inf, 0}), {}, {}, err::BadArgument},
        {"beyond a cell's range", 0, box, packDoubles({2e12, 1, 0}), {}, {}, {}, err::BadArgument},
        {"letters without places", 0, 0, {}, {}, {QStringLiteral("a")}, {}, err::BadArgument},
        {"places without letters", 0, 0, {}, {}, {}, packDoubles({1, 1, 0, 1}), err::BadArgument},
        {"a letter too long", 0, 0, {}, {}, {QString(17, QLatin1Char('a'))}, packDoubles({1, 1, 0, 1}), err::BadArgument},
        {"copies of a line", 0, line, one, {}, {}, {}, err::BadArgument},
        {"lines of a 2-D shape", 0, box, {}, packDoubles({0, 0, 1, 1}), {}, {}, err::BadArgument},
        {"no source", 0, 0, one, {}, {}, {}, err::NoSuchShape},
        {"gone source", 0, 999, one, {}, {}, {}, err::NoSuchShape},
        {"named source gone, letters only", 0, 999, {}, {}, {}, {}, err::NoSuchShape},
        {"no such page", 77, box, one, {}, {}, {}, err::NoSuchPage},
    };
    for (const Case& c : cases) {
        try {
            makePreview(doc, c.page, c.source, c.copies, c.lines, c.letters, c.places);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), c.error) << c.what << ": " << e.message().toStdString();
        }
    }
}

TEST(PreviewTest, RefusesMoreThanTheLimitInAll)
{
    Document doc{Syntax::point()};
    const int box = doc.drawRectangle(doc.activePageId(), 1, 1, 3, 2);
    // Just at the limit, split over copies and letters, then one more.
    const qsizetype letters = 10;
    const QByteArray copies((kMaxPreviewItems - letters) * 3 * qsizetype(sizeof(double)), 0);
    const QStringList text(letters, QStringLiteral("a"));
    const QByteArray places(letters * 4 * qsizetype(sizeof(double)), 0);
    EXPECT_EQ(makePreview(doc, 0, box, copies, {}, text, places).count(), kMaxPreviewItems);
    try {
        makePreview(doc, 0, box, copies, {}, text + QStringList{QStringLiteral("b")},
                    places + QByteArray(4 * sizeof(double), 0));
        ADD_FAILURE() << "one item over the limit accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.name(), err::BadArgument);
    }
}

} // namespace
