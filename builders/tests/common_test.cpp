/*
 * Tests the shared helpers of the builders. numberText turns a double into formula text with a
 * given decimal separator. The journal of created shape IDs is kept as comma-terminated text.
 * deleteShapes removes listed shapes of a page in one undo step. The journal tests show that
 * appendToJournal writes the same "id," format that parseJournal reads back, so a journal written
 * by one is read by the other.
 */
#include "builders/common.h"
#include "fixture.h"
#include "testsupport/qtprint.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using builders::numberText;

TEST(NumberText, GeneralFormatFifteenDigits)
{
    // Each row gives a value, the separator to use and the exact text expected. The Pi15 rows
    // check that a result is printed as its fifteen digits leave it, for example 90.0000000000003
    // rather than 90.
    const struct {
        double value;
        QChar decimal;
        const char* text;
    } cases[] = {
        {4, '.', "4"},
        {-4, '.', "-4"},
        {0.5, '.', "0.5"},
        {0.5, ',', "0,5"},
        {1e-5, '.', "1E-05"},
        {0.0001, '.', "0.0001"},
        {2.5e15, '.', "2.5E+15"},
        {1e15, '.', "1E+15"},
        {123456789012345.0, '.', "123456789012345"},
        {1.0 / 3, ',', "0,333333333333333"},
        {180 / builders::Pi15 * 1.5707963267949, '.', "90.0000000000003"},
        {builders::Pi15 / 180 * 90, '.', "1.5707963267949"},
        {builders::Pi15 / 180 * 90, ',', "1,5707963267949"},
        {-0.0, '.', "0"},
    };
    // The expected texts show the format: at most fifteen significant digits, and exponent form
    // with sign and two digits for 1e-5 and 2.5e15, while 0.0001 and the fifteen-digit
    // 123456789012345 stay plain. Negative zero prints as "0".
    for (const auto& c : cases)
        EXPECT_EQ(numberText(c.value, c.decimal), QString::fromLatin1(c.text)) << c.text;
}

// NaN and infinity have no formula text, so numberText throws ArithmeticError instead of returning
// a string.
TEST(NumberText, RefusesWhatIsNoNumber)
{
    EXPECT_THROW(numberText(std::nan(""), '.'), builders::ArithmeticError);
    EXPECT_THROW(numberText(std::numeric_limits<double>::infinity(), '.'), builders::ArithmeticError);
}

// Only IDs closed by a comma are kept. A run too large for 32 bits is skipped while the IDs after
// it are still read, and 2147483647, the largest int, is kept.
TEST(Journal, ReadsIdsInOnePass)
{
    const struct {
        const char* journal;
        std::vector<int> ids;
    } cases[] = {
        {"", {}},
        {"12,13,14,", {12, 13, 14}},
        {"12,13", {12}},               // trailing digits without "," are dropped
        {"7,", {7}},
        {"99999999999,5,", {5}},       // beyond 32 bits: not an ID of this host
        {"2147483647,", {2147483647}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(builders::parseJournal(QString::fromLatin1(c.journal)), c.ids) << c.journal;
}

TEST(Journal, AppendWritesIdAndComma)
{
    QString journal;
    builders::appendToJournal(journal, 12);
    builders::appendToJournal(journal, 13);
    EXPECT_EQ(journal, QStringLiteral("12,13,"));
}

namespace {
struct DeleteShapes : BuilderFixture {};
} // namespace

// «Отмена»: the listed shapes of the page go in one undo step, only in their drawing;
// shapes or a page that are gone already leave nothing to do.
TEST_F(DeleteShapes, OneStepOnlyInItsDrawing)
{
    // Four shapes to delete and one, keep, that must survive; steps records the undo stack size so
    // the test can count the steps the deletes add.
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(rect(i, 1));
    const int keep = rect(9, 9);
    const int steps = doc.undoStack()->count();
    const host::Application app = env.app;

    // A drawing identity other than the open document's makes deleteShapes throw HostError before
    // removing anything, so all five shapes remain.
    EXPECT_THROW(builders::deleteShapes(app, QStringLiteral("another drawing"), page, ids, QStringLiteral("Отмена массива")),
                 host::HostError);
    EXPECT_EQ(doc.activePage().count(), 5);

    // Removing ids[1] first shows that a listed shape already gone is skipped while the other
    // three still go.
    doc.deleteShape(page, ids[1]);
    builders::deleteShapes(app, doc.identity(), page, ids, QStringLiteral("Отмена массива"));
    EXPECT_EQ(doc.activePage().count(), 1);
    EXPECT_NE(doc.activePage().byId(keep), nullptr);
    EXPECT_EQ(doc.undoStack()->count(), steps + 2); // the single delete, then the list
    EXPECT_EQ(doc.undoStack()->undoText(), QStringLiteral("Отмена массива"));

    // A shape on a page removed since it was drawn: the delete finds nothing to do and does not
    // throw.
    const int other = doc.addPage();
    const int there = doc.drawRectangle(other, 0, 0, 1, 1);
    doc.removePage(other);
    EXPECT_NO_THROW(builders::deleteShapes(app, doc.identity(), other, {there}, QStringLiteral("Отмена массива")));
}
