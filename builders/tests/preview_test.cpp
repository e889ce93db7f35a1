// A construction's preview is what its build then makes: every pin, end and angle
// the same to the last bit, worked out without changing the drawing.
#include "builders/preview.h"
#include "fixture.h"

#include <bit>
#include <cstring>
#include <thread>

using namespace builders;

namespace {

// Seventeen significant digits are enough to tell any two doubles apart, and the raw 64-bit
// pattern is added too, so a failure shows exactly which value differs.
std::string bits(double v)
{
    return QString::number(v, 'g', 17).toStdString() + " (" + std::to_string(std::bit_cast<quint64>(v)) + ")";
}

// The fixture's drawing, open to the cases of the table.
struct Drawing : BuilderFixture {
    // Drawing makes BuilderFixture's protected members public so the free functions of the table
    // can use them. TestBody is overridden empty because a gtest Test needs one, and Drawing is
    // constructed directly rather than run as a test.
    explicit Drawing(model::Syntax syntax = model::Syntax::point()) : BuilderFixture(syntax) {}
    void TestBody() override {}
    using BuilderFixture::doc;
    using BuilderFixture::env;
    using BuilderFixture::journalIds;
    using BuilderFixture::link;
    using BuilderFixture::name;
    using BuilderFixture::page;
    using BuilderFixture::rect;
    using BuilderFixture::value;
};

// One table row: its name, which also becomes the test name; the decimal syntax of the drawing;
// and run.
struct Case {
    const char* what;
    model::Syntax syntax;
    // Sets up the drawing and returns the preview and build of one construction.
    std::function<std::pair<PreviewResult, BuildResult>(Drawing&)> run;
};

class PreviewExactness : public testing::TestWithParam<Case> {};

// An odd place and turn, so that every number has all its digits.
int oddShape(Drawing& f, bool line)
{
    if (line)
        return f.doc.drawLine(f.page, 1.2345678901, 2.3456789012, 1.9876543210, 2.1111111111);
    const int id = f.doc.drawRectangle(f.page, 1.1234567891, 1.3456789123, 1.6789123456, 1.5432198765);
    f.doc.setResultIU(f.page, id, QStringLiteral("Angle"), 0.3333333333333);
    return id;
}

// Each call draws a fresh small ellipse as the centre. shapeName, step and turn are callbacks that
// return the values captured here.
CircularArrayInput circular(Drawing& f, int shape, qint16 count, double arc, bool step, bool turn)
{
    CircularArrayInput in;
    const QString shapeName = f.name(shape);
    in.shapeName = [shapeName] { return shapeName; };
    in.centreName = f.name(f.doc.drawRectangle(f.page, 3.91, 3.87, 4.13, 4.11, model::Geometry::Ellipse));
    in.itemCount = count;
    in.arcAngle = arc;
    in.step = [step] { return step; };
    in.turn = [turn] { return turn; };
    return in;
}

// Seven rows by nine columns give 62 copies, with pitches and shifts whose digits run long so any
// rounding difference shows.
Case rect(const char* what, bool line, model::Syntax syntax = model::Syntax::point())
{
    return {what, syntax, [line](Drawing& f) {
                RectArrayInput in;
                in.shapeName = f.name(oddShape(f, line));
                in.rows = 7;
                in.columns = 9;
                in.rowPitchMm = 12.7000000001;
                in.columnPitchMm = -3.3333333333;
                in.rowShiftMm = 0.1;
                in.columnShiftMm = 1e-7;
                PreviewResult p = previewRectArray(f.env, in);
                return std::pair(p, buildRectArray(f.env, in));
            }};
}

// Copies a hair's breadth apart about the origin: every number in exponent form, with
// its signs, both ways ("-9.8425196850394E-08").
Case rectTiny(const char* what, model::Syntax syntax)
{
    // Rows of -2.5e-6 mm and columns of 1e-6 mm around a source centred on the origin.
    // columnShiftMm is left at its default.
    return {what, syntax, [](Drawing& f) {
                RectArrayInput in;
                in.shapeName = f.name(f.doc.drawRectangle(f.page, -0.5, -0.25, 0.5, 0.25));
                in.rows = 3;
                in.columns = 4;
                in.rowPitchMm = -2.5e-6;
                in.columnPitchMm = 1e-6;
                in.rowShiftMm = 3e-9;
                PreviewResult p = previewRectArray(f.env, in);
                return std::pair(p, buildRectArray(f.env, in));
            }};
}

Case circle(const char* what, bool line, qint16 count, double arc, bool step, bool turn,
            model::Syntax syntax = model::Syntax::point())
{
    return {what, syntax, [=](Drawing& f) {
                // The same input feeds both the preview and the build, so any difference comes
                // from how each works the numbers out.
                const CircularArrayInput in = circular(f, oddShape(f, line), count, arc, step, turn);
                PreviewResult p = previewCircularArray(f.env, in);
                return std::pair(p, buildCircularArray(f.env, in));
            }};
}

Case text(const char* what, const QString& letters, bool step, model::Syntax syntax = model::Syntax::point())
{
    // With step set the arc angle is 11.1111, otherwise 247.7; the radius and centre keep long
    // tails of digits.
    return {what, syntax, [=](Drawing& f) {
                TextArcInput in;
                in.text = letters;
                in.radiusMm = 33.3333333;
                in.arcAngle = step ? 11.1111 : 247.7;
                in.step = step;
                in.centreName = f.name(f.rect(4.0123456789, 3.9876543211));
                PreviewResult p = previewTextArc(f.env, in);
                // buildTextArc's result is cast to BuildResult so every case returns the same pair
                // type.
                return std::pair(p, static_cast<BuildResult>(buildTextArc(f.env, in)));
            }};
}

// Walks the journal's IDs in order and takes each shape's numbers from one of three streams. Text
// shapes, while d.source is 0, take four letterPlaces numbers each: pin x, pin y, angle and
// character size. 1-D shapes take four numbers from lines (begin and end). Other shapes take three
// from copies (pin x, pin y, angle). At the end each cursor must sit exactly at the end of its
// stream, so the preview has no numbers the build did not use.
void expectBuiltAsPreviewed(Drawing& f, const PreviewResult& preview, const BuildResult& built)
{
    const model::Document& doc = f.doc;
    const int page = f.page;
    ASSERT_EQ(preview.build.outcome, Outcome::Built) << preview.build.failure.toStdString();
    ASSERT_EQ(built.outcome, Outcome::Built) << built.failure.toStdString();
    const PreviewData& d = preview.data;
    EXPECT_EQ(d.page, page);
    const std::vector<int> ids = f.journalIds();
    // The preview's count must equal the number of journal IDs and be more than one, so an empty
    // or single-copy result cannot pass.
    ASSERT_EQ(qsizetype(ids.size()), d.count());
    ASSERT_GT(ids.size(), 1u);
    size_t c = 0, l = 0;
    qsizetype t = 0;
    for (const int id : ids) {
        const model::Shape& s = doc.shape(page, id);
        auto same = [&](const char* cell, double expected) {
            const double made = f.value(id, cell);
            // Comparing bit patterns instead of doubles also tells 0.0 from -0.0, which EXPECT_EQ
            // on the values would count as equal.
            EXPECT_EQ(std::bit_cast<quint64>(made), std::bit_cast<quint64>(expected))
                << "shape " << id << " " << cell << ": built " << bits(made) << ", previewed " << bits(expected);
        };
        if (!s.text.isEmpty() && d.source == 0) {
            ASSERT_LT(t, d.letters.size());
            EXPECT_EQ(s.text, d.letters[t]);
            same("PinX", d.letterPlaces[size_t(4 * t)]);
            same("PinY", d.letterPlaces[size_t(4 * t + 1)]);
            same("Angle", d.letterPlaces[size_t(4 * t + 2)]);
            same("Char.Size", d.letterPlaces[size_t(4 * t + 3)]);
            ++t;
        } else if (s.oneD) {
            ASSERT_LT(l, d.lines.size());
            same("BeginX", d.lines[l]);
            same("BeginY", d.lines[l + 1]);
            same("EndX", d.lines[l + 2]);
            same("EndY", d.lines[l + 3]);
            l += 4;
        } else {
            ASSERT_LT(c, d.copies.size());
            same("PinX", d.copies[c]);
            same("PinY", d.copies[c + 1]);
            same("Angle", d.copies[c + 2]);
            c += 3;
        }
    }
    EXPECT_EQ(c, d.copies.size());
    EXPECT_EQ(l, d.lines.size());
    EXPECT_EQ(t, d.letters.size());
}

TEST_P(PreviewExactness, BuildMakesWhatThePreviewShowed)
{
    Drawing f(GetParam().syntax);
    auto [preview, built] = GetParam().run(f);
    EXPECT_EQ(preview.parts, 1);
    expectBuiltAsPreviewed(f, preview, built);
}

// The same arrays worked out in two parts at once (as a large one is): the parts put
// together are what the build makes. Text on an arc is never split.
TEST_P(PreviewExactness, PartsWorkedOutAtOnceMakeWhatTheBuildMakes)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: previews are not split";
    // The threshold is lowered to 2 so every array here is worked out in two parts. Restore's
    // destructor puts kPreviewPartsFrom back even when an assertion ends the test early, so later
    // tests see the default.
    setPreviewPartsFrom(2);
    struct Restore {
        ~Restore() { setPreviewPartsFrom(kPreviewPartsFrom); }
    } restore;
    Drawing f(GetParam().syntax);
    auto [preview, built] = GetParam().run(f);
    // Cases named with a leading "text" stay in one part; all others must report two.
    EXPECT_EQ(preview.parts, std::string(GetParam().what).starts_with("text") ? 1 : 2);
    expectBuiltAsPreviewed(f, preview, built);
}

INSTANTIATE_TEST_SUITE_P(
    Constructions, PreviewExactness,
    testing::Values(rect("rect_shape", false), rect("rect_line", true), rect("rect_comma", false, model::Syntax::comma()),
                    rectTiny("rect_exponents", model::Syntax::point()),
                    rectTiny("rect_exponents_comma", model::Syntax::comma()),
                    circle("full_turned", false, 24, 360, false, true),
                    circle("full_unturned", false, 7, 360, false, false),
                    circle("arc_turned", false, 13, 123.456, false, true),
                    circle("step_turned", false, 17, 17.77, true, true),
                    circle("step_unturned_comma", false, 11, -29.5, true, false, model::Syntax::comma()),
                    circle("line_turned", true, 9, 360, false, true),
                    circle("line_shifted", true, 9, 200, false, false),
                    circle("line_step_turned", true, 5, 33.3, true, true),
                    text("text", QStringLiteral("Введите сюда"), false),
                    text("text_step", QStringLiteral("AB CD"), true),
                    text("text_space_first", QStringLiteral(" xyz"), false),
                    text("text_comma", QStringLiteral("Дуга 😀!"), false, model::Syntax::comma())),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// A 50 by 50 preview goes through a Spy link, which checks how many calls reach the document and
// that none of them writes.
TEST(PreviewTest, ReadsThePickedShapesOnceAndWritesNothing)
{
    Drawing f;
    const int shape = f.rect(1, 1);
    int reads = 0;
    // Count what reaches the real link.
    struct Spy : host::Link {
        std::shared_ptr<host::Link> inner;
        int* count;
        // Counts every call, fails the test on any op listed in writes, then forwards the call
        // unchanged to the real link.
        host::CallHandle call(const QString& op, QVariantList args, host::OnError e) override
        {
            ++*count;
            const QStringList writes = {"Duplicate", "SetFormulaForce", "SetFormula", "SetResultIU", "BeginUndoScope",
                                        "DrawRectangle", "SetText", "Delete", "SetFormulaForceSum"};
            EXPECT_FALSE(writes.contains(op)) << op.toStdString();
            return inner->call(op, std::move(args), e);
        }
        void flush() override { inner->flush(); }
    };
    auto spy = std::make_shared<Spy>();
    spy->inner = f.link;
    spy->count = &reads;
    BuildEnv env{host::Application(spy)};
    RectArrayInput in;
    in.shapeName = f.name(shape);
    in.rows = 50;
    in.columns = 50;
    in.rowPitchMm = 10;
    in.columnPitchMm = 10;
    const PreviewResult p = previewRectArray(env, in);
    ASSERT_EQ(p.build.outcome, Outcome::Built);
    // 50 × 50 positions less the source give 2499 copies, each with three numbers: 7497.
    EXPECT_EQ(p.data.copies.size(), 3u * 2499);
    // Fewer than 12 calls for 2499 copies shows the preview reads the picked shape up front rather
    // than asking the host once per copy.
    EXPECT_LT(reads, 12);
    EXPECT_EQ(f.doc.page(f.page).count(), 1);
}

TEST(PreviewTest, SaysWhyThereIsNone)
{
    Drawing f;
    const int shape = f.rect(1, 1);
    RectArrayInput in;
    in.shapeName = f.name(shape);
    in.rows = 2;
    in.columns = 2;
    // With its shape deleted, the preview fails with NoSuchShape and carries no data.
    f.doc.deleteShapes(f.page, {shape}, QStringLiteral("gone"));
    const PreviewResult gone = previewRectArray(f.env, in);
    EXPECT_EQ(gone.build.outcome, Outcome::Failed);
    EXPECT_EQ(gone.build.errorName, QStringLiteral("NoSuchShape"));
    EXPECT_EQ(gone.data.count(), 0);

    // Cancelled by a newer change: the progress callback says stop.
    const int again = f.rect(1, 1);
    in.shapeName = f.name(again);
    in.rows = 300;
    in.columns = 300;
    // An interval of 0 lets progress be called from the start, and a callback returning false
    // turns the preview's outcome into Cancelled. The 300 × 300 grid gives 89999 copies.
    f.env.progressIntervalMs = 0;
    f.env.progress = [](qint64, qint64) { return false; };
    EXPECT_EQ(previewRectArray(f.env, in).build.outcome, Outcome::Cancelled);
}

} // namespace
