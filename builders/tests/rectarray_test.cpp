/*
 * Tests buildRectArray end to end against the fixture's document. The first checks are where
 * copies land for a given row and column pitch and shift in millimetres, and that style cells and
 * 1-D lines carry over. Others cover behaviour under animation, deletion of the source, a page
 * switch, a cancel and the large-build question. Each build records its copies in the journal,
 * which the tests read back in order. The whole build must stay a single host undo step.
 */
#include "builders/rectarray.h"
#include "fixture.h"

using builders::Outcome;
using builders::RectArrayInput;

namespace {

struct RectArray : BuilderFixture {
    // A 2-D source with its pin at (1, 2).
    int source = rect(1, 2);

    // Pitches and shifts are in millimetres; the defaults give 10 mm between rows and 20 mm
    // between columns, with no shift.
    RectArrayInput input(qint16 rows, qint16 columns, double rowPitch = 10, double columnPitch = 20,
                         double rowShift = 0, double columnShift = 0)
    {
        RectArrayInput in;
        in.shapeName = name(source);
        in.rows = rows;
        in.columns = columns;
        in.rowPitchMm = rowPitch;
        in.columnPitchMm = columnPitch;
        in.rowShiftMm = rowShift;
        in.columnShiftMm = columnShift;
        return in;
    }

    // (PinX, PinY) formula texts of the journal's shapes, in journal order.
    std::vector<std::pair<QString, QString>> pins()
    {
        std::vector<std::pair<QString, QString>> out;
        for (int id : journalIds())
            out.emplace_back(formula(id, "PinX"), formula(id, "PinY"));
        return out;
    }
};

using Pins = std::vector<std::pair<QString, QString>>;
// Expected texts go through numberText too, so they match the build's digits exactly rather than a
// hand-typed rounding.
QString t(double v) { return builders::numberText(v, '.'); }

} // namespace

TEST_F(RectArray, GridShapesAndOrder)
{
    // Pins are in inches, so in turns millimetres into inches: a 20 mm column pitch moves a copy
    // 20/25.4 ≈ 0.787 in. The 2 × 2 row shows the order: row 0 column 1 first, then row 1 columns
    // 0 and 1, with row 0 column 0 being the source itself. A column shift lifts each column in y
    // and a row shift moves each row in x. Shifts add up, so the third row is moved by 2 × 5 mm.
    const double in = 1 / 25.4;
    const struct {
        qint16 rows, columns;
        double rowPitch, columnPitch, rowShift, columnShift;
        Pins expected;
    } cases[] = {
        {1, 1, 10, 20, 0, 0, {}},
        {0, 3, 10, 20, 0, 0, {}},                                     // no row, no copy
        {1, 2, 10, 20, 0, 3, {{t(20 * in + 1), t(3 * in + 2)}}},      // one column step right, shift up
        {2, 1, 10, 20, 4, 0, {{t(1 + 4 * in), t(2 + 10 * in)}}},      // one row step up, shift right
        {3, 0, 10, 20, 0, 0, {{"1", t(2 + 10 * in)}, {"1", t(2 + 10 * in + 10 * in)}}},
        {2, 2, 10, 20, 0, 0, {{t(20 * in + 1), "2"}, {"1", t(2 + 10 * in)}, {t(20 * in + 1), t(2 + 10 * in)}}},
        {3, 1, 0, 20, 5, 0, {{t(1 + 5 * in), "2"}, {t(1 + 5 * in + 5 * in), "2"}}}, // shifts add up
        {2, 2, -10, -20, 0, 0, {{t(-20 * in + 1), "2"}, {"1", t(2 - 10 * in)}, {t(-20 * in + 1), t(2 - 10 * in)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns);
        // A stale "99," is put in first; pins() expects only the new copies, so each build must
        // start the journal afresh.
        journal = QStringLiteral("99,");
        const auto result = builders::buildRectArray(
            env, input(c.rows, c.columns, c.rowPitch, c.columnPitch, c.rowShift, c.columnShift));
        EXPECT_EQ(result.outcome, Outcome::Built);
        EXPECT_EQ(pins(), c.expected);
        EXPECT_EQ(result.copies, qint64(c.expected.size()));
        // Copies are removed between cases so each case begins with only the source on the page.
        for (int id : journalIds())
            doc.deleteShape(page, id);
    }
    EXPECT_EQ(doc.activePage().count(), 1); // the source itself is never changed or removed
    EXPECT_EQ(formula(source, "PinX"), QStringLiteral("1"));
}

// Copies look like their source: every style cell comes along, formulas as written.
TEST_F(RectArray, CopiesKeepTheSourcesStyle)
{
    // LineColor is given the formula FillColor, so the check covers a cell that refers to another
    // cell, compared both as written and as a result.
    const std::pair<const char*, const char*> style[] = {
        {"FillColor", "RGB(200,10,10)"}, {"FillTransparency", "0.25"}, {"LinePattern", "2"},
        {"LineColor", "FillColor"},      {"Char.Font", "\"DejaVu Serif\""}, {"Char.Bold", "1"},
        {"Rounding", "2 mm"},
    };
    for (const auto& [cell, text] : style)
        doc.setFormula(page, source, QLatin1String(cell), QLatin1String(text), false);
    ASSERT_EQ(builders::buildRectArray(env, input(2, 2)).outcome, Outcome::Built);
    ASSERT_EQ(journalIds().size(), 3u);
    for (int id : journalIds())
        for (const model::CellId c : model::kStyleCells) {
            const QString cell = model::cellName(c);
            EXPECT_EQ(doc.formula(page, id, cell), doc.formula(page, source, cell)) << cell.toStdString();
            EXPECT_EQ(doc.resultIU(page, id, cell), doc.resultIU(page, source, cell)) << cell.toStdString();
        }
}

// With no shape name the build reports NothingPicked, clears the journal and draws nothing.
TEST_F(RectArray, NothingPickedEmptiesTheJournalOnly)
{
    journal = QStringLiteral("5,");
    RectArrayInput in = input(2, 2);
    in.shapeName.clear();
    EXPECT_EQ(builders::buildRectArray(env, in).outcome, Outcome::NothingPicked);
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(doc.activePage().count(), 1);
}

// The last copy is row 1 column 1. Both ends move by the same offsets, so BeginX is 1 + 20 mm,
// EndY is 1.5 + 10 mm, and length and direction stay as in the source.
TEST_F(RectArray, LineCopiesKeepLengthAndDirection)
{
    const int line = doc.drawLine(page, 1, 1, 2, 1.5);
    RectArrayInput in = input(2, 2, 10, 20);
    in.shapeName = name(line);
    builders::buildRectArray(env, in);
    ASSERT_EQ(journalIds().size(), 3u);
    for (int id : journalIds()) {
        EXPECT_TRUE(doc.shape(page, id).oneD);
        EXPECT_NEAR(value(id, "EndX") - value(id, "BeginX"), 1.0, 1e-12);
        EXPECT_NEAR(value(id, "EndY") - value(id, "BeginY"), 0.5, 1e-12);
    }
    const int last = journalIds().back();
    EXPECT_EQ(formula(last, "BeginX"), t(20 / 25.4 + 1));
    EXPECT_EQ(formula(last, "EndY"), t(1.5 + 10 / 25.4));
}

// pause runs after each copy while animate returns true. After the second pause animate turns
// false, so the remaining three of the five copies are made without pausing.
TEST_F(RectArray, AnimationPausesAfterEveryCopyWhileTicked)
{
    int pauses = 0;
    bool ticked = true;
    env.animate = [&] { return ticked; };
    env.pause = [&] {
        ++pauses;
        if (pauses == 2)
            ticked = false; // the user clears the box during the build
    };
    builders::buildRectArray(env, input(2, 3));
    EXPECT_EQ(journalIds().size(), 5u);
    EXPECT_EQ(pauses, 2);
}

// The source is deleted at the second pause. The build fails with a message containing «не
// найдена», keeps the two copies already made, and closes its undo scope.
TEST_F(RectArray, SourceDeletedDuringAnimatedBuildStopsWithCopiesKept)
{
    env.animate = [] { return true; };
    int pauses = 0;
    env.pause = [&] {
        if (++pauses == 2)
            doc.deleteShape(page, source);
    };
    const auto result = builders::buildRectArray(env, input(2, 3));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_TRUE(result.failure.contains(QStringLiteral("не найдена")));
    EXPECT_EQ(journalIds().size(), 2u);
    for (int id : journalIds())
        EXPECT_NO_THROW(doc.shape(page, id));
    EXPECT_EQ(doc.undoScopeDepth(), 0); // the host's undo step was closed
}

// The other page holds shape 1 with the source's name, so finding the source by name alone would
// succeed there. The build must instead stop with PageChanged after its first copy, leaving
// journalPage at the build's page.
TEST_F(RectArray, PageSwitchedDuringTheBuildStopsIt)
{
    const int other = doc.addPage(QStringLiteral("Другая"));
    doc.drawRectangle(other, 0, 0, 1, 1); // a shape of the same name there
    ASSERT_EQ(doc.shape(other, 1).name, name(source));
    env.animate = [] { return true; };
    env.pause = [&] { doc.setActivePage(other); };
    const auto result = builders::buildRectArray(env, input(2, 3));
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.errorName, QStringLiteral("PageChanged"));
    EXPECT_EQ(journalPage, page);
    EXPECT_EQ(journalIds(), std::vector<int>{2});   // the one copy made on the build's page
    EXPECT_EQ(doc.page(other).count(), 1);         // nothing was copied onto the other page
    EXPECT_EQ(doc.page(page).count(), 2);
}

// 3 × 4 gives 11 copies, 12 shapes with the source, and one undo removes them all.
TEST_F(RectArray, WholeBuildIsOneHostUndoStep)
{
    const int before = doc.undoStack()->count();
    builders::buildRectArray(env, input(3, 4));
    EXPECT_EQ(doc.activePage().count(), 12);
    EXPECT_EQ(doc.undoStack()->count(), before + 1);
    doc.undoStack()->undo();
    EXPECT_EQ(doc.activePage().count(), 1);
    EXPECT_EQ(journalPage, page);
}

// The reported total is 8, from 3 × 3 less the source. The callback returns false once done
// reaches 5, so five copies stay, the scope is closed, and one undo still removes them.
TEST_F(RectArray, CancelKeepsWhatWasMadeAndUndoable)
{
    env.progressIntervalMs = 0;
    qint64 reportedTotal = 0;
    env.progress = [&](qint64 done, qint64 total) {
        reportedTotal = total;
        return done < 5; // the user cancels once five copies are made
    };
    const auto result = builders::buildRectArray(env, input(3, 3));
    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_EQ(reportedTotal, 8);
    EXPECT_EQ(journalIds().size(), 5u);
    EXPECT_EQ(doc.activePage().count(), 6);
    EXPECT_EQ(doc.undoScopeDepth(), 0);
    doc.undoStack()->undo(); // still one host undo step
    EXPECT_EQ(doc.activePage().count(), 1);
}

// rectArrayCopies is rows × columns − 1, here 32767² − 1 = 32767 × 32766 + 32766, which needs 64
// bits. For 400 × 300, 119999 copies are offered to confirmLarge; declining leaves the page
// untouched.
TEST_F(RectArray, VeryLargeBuildAsksFirst)
{
    qint64 asked = 0;
    env.confirmLarge = [&](qint64 copies) {
        asked = copies;
        return false;
    };
    EXPECT_EQ(builders::rectArrayCopies(32767, 32767), qint64(32767) * 32766 + 32766);
    const auto result = builders::buildRectArray(env, input(400, 300));
    EXPECT_EQ(result.outcome, Outcome::Declined);
    EXPECT_EQ(asked, 400 * 300 - 1);
    EXPECT_EQ(doc.activePage().count(), 1);
}

namespace {
struct RectArrayComma : BuilderFixture {
    // The same fixture with the comma syntax, so formulas are written with a decimal comma.
    RectArrayComma() : BuilderFixture(model::Syntax::comma()) {}
};
} // namespace

TEST_F(RectArrayComma, FormulasUseTheLocalDecimalSeparator)
{
    const int source = rect(1, 2);
    RectArrayInput in;
    in.shapeName = name(source);
    in.rows = 1;
    in.columns = 2;
    // 38.1 mm is exactly 1.5 in, so the copy's pin is 1 + 1.5 = 2.5, written "2,5".
    in.columnPitchMm = 25.4 * 1.5; // as typed "38,1" in a decimal-comma locale
    builders::buildRectArray(env, in);
    ASSERT_EQ(journalIds().size(), 1u);
    EXPECT_EQ(formula(journalIds()[0], "PinX"), QStringLiteral("2,5"));
    EXPECT_DOUBLE_EQ(value(journalIds()[0], "PinX"), 2.5);
}
