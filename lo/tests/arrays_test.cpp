// Arrays built by the add-on's own builders in a real LibreOffice Draw, against the
// same builds in our host's document model: every copy within one Draw unit.
#include "builders/circulararray.h"
#include "builders/common.h"
#include "builders/rectarray.h"
#include "builders/textarc.h"
#include "model/document.h"
#include "office.h"
#include "unooffice.h"
#include "testsupport/locallink.h"
#include "testsupport/qtprint.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <cmath>
#include <functional>

namespace {

constexpr double kInch = 1.0 / 2540;           // one Draw unit (1/100 mm), in inches
constexpr double kDegree = M_PI / 180 / 100;   // 1/100 degree, in radians

// One side of the comparison: a host, a page, the builders' environment on it.
struct Side {
    explicit Side(std::shared_ptr<host::Link> l) : link(std::move(l)), app(link), env(app)
    {
        env.journal = &journal;
        env.journalPage = &journalPage;
        env.journalDocument = &journalDocument;
    }
    std::shared_ptr<host::Link> link;
    host::Application app;
    builders::BuildEnv env;
    QString journal, journalDocument;
    int journalPage = 0;

    // A rectangle of this centre and size, turned by `angle` radians; its name.
    QString rect(double x, double y, double w, double h, double angle = 0)
    {
        const host::Shape s = app.ActivePage().DrawRectangle(x - w / 2, y - h / 2, x + w / 2, y + h / 2);
        if (angle != 0)
            s.Cells(QStringLiteral("Angle")).setFormulaForce(builders::numberText(angle, QLatin1Char('.')));
        app.flush();
        return s.Name();
    }
    double cell(int id, const char* name)
    {
        return app.ActivePage().Shapes().ItemFromID(id).Cells(QLatin1String(name)).ResultIU();
    }
    std::vector<int> ids() const { return builders::parseJournal(journal); }
    int count() { return app.ActivePage().Shapes().Count(); }
};

class DrawArrays : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (lotest::officeConnection(&why).isEmpty())
            GTEST_SKIP() << why.toStdString();
        lo = std::make_unique<Side>(lotest::connect());
        ours = std::make_unique<Side>(std::make_shared<host::LocalLink>(doc));
        before = lo->count();
    }
    void TearDown() override
    {
        // What a test made goes, so that the next one starts on the same page.
        if (lo && !made.empty()) {
            lo->app.link().queue(QStringLiteral("DeleteShapes"),
                                 {0, QVariant::fromValue(QList<int>(made.begin(), made.end())), QString()});
            lo->app.flush();
        }
    }

    // Both sides' copies: centre and angle pairwise, in the order they were made.
    void expectSameCopies(size_t expected, bool sameWidth = true)
    {
        const std::vector<int> a = lo->ids(), b = ours->ids();
        made.insert(made.end(), a.begin(), a.end());
        ASSERT_EQ(a.size(), expected);
        ASSERT_EQ(b.size(), expected);
        EXPECT_EQ(lo->count(), before + int(made.size()));
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(lo->cell(a[i], "PinX"), ours->cell(b[i], "PinX"), kInch);
            EXPECT_NEAR(lo->cell(a[i], "PinY"), ours->cell(b[i], "PinY"), kInch);
            if (sameWidth) {
                EXPECT_NEAR(lo->cell(a[i], "Width"), ours->cell(b[i], "Width"), kInch);
            }
            const double turn = std::remainder(lo->cell(a[i], "Angle") - ours->cell(b[i], "Angle"), 2 * M_PI);
            EXPECT_NEAR(turn, 0, kDegree);
        }
    }

    // A new 1 × 0.5 in box at (3, 4) in Draw, the source of a test's copies, deleted at the end.
    QString newSource()
    {
        const QString source = lo->rect(3, 4, 1, 0.5);
        made.push_back(lo->app.ActivePage().Shapes().Item(source).ID());
        return source;
    }
    // Copies of `source` in Draw in rows 20 mm and columns `columnPitchMm` apart; their IDs.
    std::vector<int> buildGrid(const QString& source, qint16 rows, qint16 columns, double columnPitchMm = 30)
    {
        builders::RectArrayInput in;
        in.shapeName = source;
        in.rows = rows;
        in.columns = columns;
        in.rowPitchMm = 20;
        in.columnPitchMm = columnPitchMm;
        const builders::BuildResult r = builders::buildRectArray(lo->env, in);
        EXPECT_EQ(r.outcome, builders::Outcome::Built) << r.failure.toStdString();
        return lo->ids();
    }

    model::Document doc;
    std::unique_ptr<Side> lo, ours;
    std::vector<int> made; // IDs in the office to delete at the end
    int before = 0;
};

TEST_F(DrawArrays, RectangularArrayMatchesOurHost)
{
    const QString source = newSource();
    const QString ourSource = ours->rect(3, 4, 1, 0.5);
    builders::RectArrayInput in;
    in.rows = 3;
    in.columns = 4;
    in.rowPitchMm = 30;
    in.columnPitchMm = 20;
    in.rowShiftMm = 5;
    in.columnShiftMm = -7;
    in.shapeName = source;
    const builders::BuildResult r = builders::buildRectArray(lo->env, in);
    ASSERT_EQ(r.outcome, builders::Outcome::Built) << r.failure.toStdString();
    in.shapeName = ourSource;
    ASSERT_EQ(builders::buildRectArray(ours->env, in).outcome, builders::Outcome::Built);
    expectSameCopies(size_t(builders::rectArrayCopies(3, 4)));
}

// A full turned circle and a part of one, from an upright and from a turned source.
TEST_F(DrawArrays, TurnedCircularArrayMatchesOurHost)
{
    struct Case {
        double sourceAngle;
        qint16 count;
        double arc;
        bool step;
    };
    for (const Case c : {Case{0, 8, 360, false}, Case{0.5, 5, 40, true}}) {
        SCOPED_TRACE(c.sourceAngle);
        lo->journal.clear();
        ours->journal.clear();
        const QString centre = lo->rect(4, 4, 0.2, 0.2);
        const QString source = lo->rect(5, 4.5, 0.8, 0.3, c.sourceAngle);
        made.push_back(lo->app.ActivePage().Shapes().Item(centre).ID());
        made.push_back(lo->app.ActivePage().Shapes().Item(source).ID());
        const QString ourCentre = ours->rect(4, 4, 0.2, 0.2);
        const QString ourSource = ours->rect(5, 4.5, 0.8, 0.3, c.sourceAngle);
        auto run = [&](Side& side, const QString& shape, const QString& middle) {
            builders::CircularArrayInput in;
            in.shapeName = [shape] { return shape; };
            in.centreName = middle;
            in.itemCount = c.count;
            in.arcAngle = c.arc;
            in.step = [&c] { return c.step; };
            in.turn = [] { return true; };
            return builders::buildCircularArray(side.env, in);
        };
        const builders::BuildResult r = run(*lo, source, centre);
        ASSERT_EQ(r.outcome, builders::Outcome::Built) << r.failure.toStdString();
        ASSERT_EQ(run(*ours, ourSource, ourCentre).outcome, builders::Outcome::Built);
        expectSameCopies(size_t(c.count - 1));
        // Draw's own word for the turns (the copies are the page's top shapes).
        const std::vector<int> drawn = lotest::rotateAngles(lotest::officeConnection(nullptr).toStdString());
        const std::vector<int> ids = ours->ids();
        ASSERT_GE(drawn.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            const double want = std::fmod(ours->cell(ids[i], "Angle") * 18000 / M_PI + 36000 * 4, 36000);
            const int got = drawn[drawn.size() - ids.size() + i];
            EXPECT_NEAR(std::remainder(got - want, 36000), 0, 1) << "copy " << i;
        }
    }
}

// Letters are Draw's own text shapes: as large as their letter, no margins, centred on
// their place on the arc, turned as in our host. A space keeps its place with no shape,
// also as the first character (the template then goes).
TEST_F(DrawArrays, TextOnArcMatchesOurHost)
{
    for (const QString& text : {QStringLiteral("Wi ж,Ш"), QStringLiteral(" мир")}) {
        SCOPED_TRACE(text.toStdString());
        lo->journal.clear();
        ours->journal.clear();
        const QString centre = lo->rect(4, 5, 0.2, 0.2);
        made.push_back(lo->app.ActivePage().Shapes().Item(centre).ID());
        const QString ourCentre = ours->rect(4, 5, 0.2, 0.2);
        builders::TextArcInput in;
        in.radiusMm = 50;
        in.text = text;
        in.arcAngle = 140;
        in.centreName = centre;
        const builders::TextArcResult r = builders::buildTextArc(lo->env, in);
        ASSERT_EQ(r.outcome, builders::Outcome::Built) << r.failure.toStdString();
        in.centreName = ourCentre;
        ASSERT_EQ(builders::buildTextArc(ours->env, in).outcome, builders::Outcome::Built);
        const size_t letters = size_t(text.size() - text.count(QLatin1Char(' ')));
        expectSameCopies(letters, false);

        const std::vector<lotest::TextLook> looks = lotest::textLooks(lotest::officeConnection(nullptr).toStdString());
        ASSERT_GE(looks.size(), letters);
        QString shown;
        for (size_t i = looks.size() - letters; i < looks.size(); ++i) {
            const lotest::TextLook& l = looks[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(l.service, "com.sun.star.drawing.TextShape");
            EXPECT_TRUE(l.growsWide && l.growsHigh && !l.wraps);
            EXPECT_EQ(l.margins, 0);
            EXPECT_TRUE(l.centred);
            shown += QString::fromStdU16String(l.text);
        }
        EXPECT_EQ(shown, QString(text).remove(QLatin1Char(' ')));
        if (text.startsWith(QLatin1Char('W'))) {
            // Each as large as its own letter: W is wider than i.
            const lotest::TextLook& w = looks[looks.size() - letters];
            const lotest::TextLook& i = looks[looks.size() - letters + 1];
            EXPECT_GT(w.width, i.width);
            EXPECT_GT(w.height, 0);
        }
    }
}

// A construction is one step in Draw's own Edit > Undo, named after it: undone, every
// copy goes; redone, they all come back where they were.
// A group picked in Draw is copied whole: each copy a group of copies of its members,
// placed as one shape.
TEST_F(DrawArrays, GroupIsCopiedWhole)
{
    QString why;
    const std::string office = lotest::officeConnection(&why).toStdString();
    lotest::selectNewGroup(office);
    // Draw finishes a group made through its API on its main thread; under load a copy
    // made at once was refused there. A person picks one long after making it.
    QThread::msleep(1000);
    const QString group = lo->app.ActiveWindow().Selection().PrimaryItem().Name();
    ASSERT_FALSE(group.isEmpty());
    ++before; // the group stays after the test, as any shape of the drawing
    const double pinX = lo->app.ActivePage().Shapes().Item(group).Cells(QStringLiteral("PinX")).ResultIU();
    const double pinY = lo->app.ActivePage().Shapes().Item(group).Cells(QStringLiteral("PinY")).ResultIU();

    const std::vector<int> copies = buildGrid(group, 1, 3, 25.4);
    made = copies;
    ASSERT_EQ(copies.size(), 2u);
    const std::vector<int> members = lotest::memberCounts(office);
    ASSERT_GE(members.size(), 3u);
    EXPECT_EQ(std::vector<int>(members.end() - 3, members.end()), std::vector<int>({2, 2, 2}));
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_NEAR(lo->cell(copies[i], "PinX"), pinX + double(i + 1), kInch);
        EXPECT_NEAR(lo->cell(copies[i], "PinY"), pinY, kInch);
    }
}

TEST_F(DrawArrays, ConstructionIsOneUndoStepInDraw)
{
    const std::string office = lotest::officeConnection(nullptr).toStdString();
    for (const lotest::Route route : {lotest::Route::UndoManager, lotest::Route::Dispatch}) {
        SCOPED_TRACE(route == lotest::Route::UndoManager ? "undo manager" : "dispatch");
        lo->journal.clear();
        const QString centre = lo->rect(4, 4, 0.2, 0.2);
        const QString source = lo->rect(5, 4.5, 0.8, 0.3, 0.5);
        made.push_back(lo->app.ActivePage().Shapes().Item(centre).ID());
        made.push_back(lo->app.ActivePage().Shapes().Item(source).ID());
        const int withoutCopies = lo->count();
        const std::vector<std::u16string> stepsBefore = lotest::undoTitles(office, true);
        builders::CircularArrayInput in;
        in.shapeName = [source] { return source; };
        in.centreName = centre;
        in.itemCount = 6;
        in.arcAngle = 360;
        in.step = [] { return false; };
        in.turn = [] { return true; };
        const builders::BuildResult r = builders::buildCircularArray(lo->env, in);
        ASSERT_EQ(r.outcome, builders::Outcome::Built) << r.failure.toStdString();
        const std::vector<int> ids = lo->ids();
        made.insert(made.end(), ids.begin(), ids.end());
        ASSERT_EQ(ids.size(), 5u);
        const int withCopies = lo->count();
        ASSERT_EQ(withCopies, withoutCopies + 5);
        struct Place {
            double x, y, angle;
        };
        std::vector<Place> places;
        for (int id : ids)
            places.push_back({lo->cell(id, "PinX"), lo->cell(id, "PinY"), lo->cell(id, "Angle")});

        const std::vector<std::u16string> steps = lotest::undoTitles(office);
        ASSERT_EQ(steps.size(), stepsBefore.size() + 1);
        EXPECT_EQ(QString::fromStdU16String(steps.front()), QStringLiteral("Массив по кругу"));

        lotest::undoStep(office, lotest::Step::Undo, route);
        EXPECT_EQ(lo->count(), withoutCopies);
        EXPECT_EQ(lotest::undoTitles(office), stepsBefore);

        lotest::undoStep(office, lotest::Step::Redo, route);
        ASSERT_EQ(lo->count(), withCopies);
        for (size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(lo->cell(ids[i], "PinX"), places[i].x, kInch);
            EXPECT_NEAR(lo->cell(ids[i], "PinY"), places[i].y, kInch);
            EXPECT_NEAR(std::remainder(lo->cell(ids[i], "Angle") - places[i].angle, 2 * M_PI), 0, kDegree);
        }
        EXPECT_EQ(lotest::undoTitles(office), steps);
    }
}

// «Отмена» deletes the construction, and only in the document it was made in.
TEST_F(DrawArrays, UndoDeletesTheCopiesOnlyInTheirDocument)
{
    const std::vector<int> ids = buildGrid(newSource(), 2, 3);
    ASSERT_EQ(ids.size(), 5u);
    const int withCopies = lo->count();

    try {
        builders::deleteShapes(lo->app, QStringLiteral("draw:999"), lo->journalPage, ids, QStringLiteral("Отмена"));
        ADD_FAILURE() << "deleted under another document's identity";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.name(), host::kDocumentChanged);
    }
    EXPECT_EQ(lo->count(), withCopies);

    builders::deleteShapes(lo->app, lo->journalDocument, lo->journalPage, ids, QStringLiteral("Отмена"));
    EXPECT_EQ(lo->count(), withCopies - 5);
    // Deleting them again skips what is gone.
    EXPECT_NO_THROW(builders::deleteShapes(lo->app, lo->journalDocument, lo->journalPage, ids, QStringLiteral("Отмена")));
}

// The session holds no reference to the copies it made: it finds them again when the
// shapes under them went (each moved down the page) or one of them did.
TEST_F(DrawArrays, CopiesAreFoundAgainWhenShapesBelowThemGo)
{
    const QString below = lo->rect(1, 1, 0.2, 0.2);
    const std::vector<int> ids = buildGrid(newSource(), 2, 3);
    ASSERT_EQ(ids.size(), 5u);
    std::vector<std::pair<double, double>> places;
    for (int id : ids)
        places.emplace_back(lo->cell(id, "PinX"), lo->cell(id, "PinY"));
    const int withCopies = lo->count();

    lo->app.ActivePage().Shapes().Item(below).Delete();
    lo->app.ActivePage().Shapes().ItemFromID(ids[1]).Delete();
    lo->app.flush();
    ASSERT_EQ(lo->count(), withCopies - 2);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i == 1)
            continue;
        SCOPED_TRACE(i);
        EXPECT_NEAR(lo->cell(ids[i], "PinX"), places[i].first, kInch);
        EXPECT_NEAR(lo->cell(ids[i], "PinY"), places[i].second, kInch);
    }
    try {
        lo->cell(ids[1], "PinX");
        ADD_FAILURE() << "a deleted copy still answers";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("NoSuchShape"));
    }

    // «Отмена» takes exactly the four left, the source stays.
    builders::deleteShapes(lo->app, lo->journalDocument, lo->journalPage, ids, QStringLiteral("Отмена"));
    EXPECT_EQ(lo->count(), withCopies - 6);
    EXPECT_NEAR(lo->cell(made.front(), "PinX"), 3, kInch);
}

// A shape copied in Draw from one of the add-on's copies carries its tag: «Отмена»
// deletes neither of the two, and every other copy.
TEST_F(DrawArrays, UndoLeavesAShapeCopiedInDrawAndItsOriginal)
{
    const std::string office = lotest::officeConnection(nullptr).toStdString();
    const std::vector<int> ids = buildGrid(newSource(), 1, 4);
    ASSERT_EQ(ids.size(), 3u);
    const int withCopy = lotest::copyTopShapeAsDrawDoes(office);
    lo->app.flush();
    ASSERT_EQ(lo->count(), withCopy);
    builders::deleteShapes(lo->app, lo->journalDocument, lo->journalPage, ids, QStringLiteral("Отмена"));
    EXPECT_EQ(lo->count(), withCopy - 2);
    EXPECT_NEAR(lo->cell(made.front(), "PinX"), 3, kInch);
}

// A batch keeps Draw from marking the drawing at every change, and marks it once.
TEST_F(DrawArrays, ConstructionMarksTheDrawingModified)
{
    const std::string office = lotest::officeConnection(nullptr).toStdString();
    const QString source = newSource();
    const lotest::Modified cleared = lotest::modified(office, true);
    ASSERT_FALSE(cleared.modified);
    ASSERT_TRUE(cleared.marking);
    const std::vector<int> ids = buildGrid(source, 1, 3);
    made.insert(made.end(), ids.begin(), ids.end());
    const lotest::Modified after = lotest::modified(office);
    EXPECT_TRUE(after.modified);
    EXPECT_TRUE(after.marking);
    // A batch that only reads marks nothing.
    lotest::modified(office, true);
    EXPECT_NEAR(lo->cell(ids.front(), "PinY"), 4, kInch);
    EXPECT_FALSE(lotest::modified(office).modified);
}

TEST_F(DrawArrays, MissingSourceStopsWithItsReason)
{
    builders::RectArrayInput in;
    in.rows = 2;
    in.columns = 2;
    in.shapeName = QStringLiteral("no such shape");
    const builders::BuildResult r = builders::buildRectArray(lo->env, in);
    EXPECT_EQ(r.outcome, builders::Outcome::Failed);
    EXPECT_EQ(r.errorName, QStringLiteral("NoSuchShape"));
    EXPECT_TRUE(r.failure.contains(QStringLiteral("не найдена"))) << r.failure.toStdString();
    EXPECT_EQ(lo->count(), before);
}

// An office that stops answering: the call comes back within the link's bound, and the
// add-on's message names the program it drives.
TEST_F(DrawArrays, StoppedOfficeIsReportedWithinTheBound)
{
    const qint64 group = lotest::officeProcessGroup();
    ASSERT_GT(group, 0);
    builders::setHostProgramName(QStringLiteral("«LibreOffice Draw»"));
    ::kill(-pid_t(group), SIGSTOP);
    const struct Resume {
        qint64 group;
        ~Resume()
        {
            ::kill(-pid_t(group), SIGCONT);
            builders::setHostProgramName(QStringLiteral("«Чертёж»"));
        }
    } resume{group};

    QElapsedTimer clock;
    clock.start();
    QString name, text;
    try {
        lo->count();
    } catch (const host::HostError& e) {
        name = e.name();
        text = builders::describeFailure(e);
    }
    EXPECT_LT(clock.elapsed(), host::LoLink::kAnswerBoundMs + 3000);
    EXPECT_TRUE(builders::hostNotAnswering(name)) << name.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("программа рисования «LibreOffice Draw» не отвечает"))) << text.toStdString();
}

} // namespace
