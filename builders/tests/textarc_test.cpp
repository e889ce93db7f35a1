/*
 * Tests buildTextArc against a fixture document: each test aims a TextArcInput at a small
 * rectangle pinned at (4, 4), runs the builder and reads back the shapes the journal lists,
 * checking their text, pins, formulas and polar angle around the centre. The cases cover arc and
 * fixed-step placement, the decimal separator in Angle formulas, spaces and surrogate pairs that
 * keep their places without shapes, inputs that draw nothing, a lost centre, the single undo step,
 * cancelling from the progress callback, and a drawing replaced during a build.
 */
#include "builders/textarc.h"
#include "fixture.h"

#include <cmath>

using builders::Pi15;
using builders::TextArcInput;

namespace {

struct TextArc : BuilderFixture {
    explicit TextArc(model::Syntax syntax = model::Syntax::point()) : BuilderFixture(syntax) {}
    // The centre every input names; its pin at (4, 4) is the origin polar() measures from.
    int centre = rect(4, 4, 0.2, 0.2);

    // Radius is in millimetres and angle in degrees, as the dialog gives them; the builder turns
    // the radius into inches, so 50 mm lies 50 / 25.4 from the centre.
    TextArcInput input(const QString& text, double radius = 50, double angle = 180, bool step = false)
    {
        TextArcInput in;
        in.text = text;
        in.radiusMm = radius;
        in.arcAngle = angle;
        in.step = step;
        in.centreName = name(centre);
        return in;
    }
    QString text(int id) const { return doc.shape(page, id).text; }
    double polar(int id) const
    {
        // Degrees in -180..180, counter-clockwise from the positive x axis, of the shape's pin
        // around the centre.
        return std::atan2(value(id, "PinY") - 4, value(id, "PinX") - 4) * 180 / M_PI;
    }
    QString letters() const
    {
        QString s;
        // Journal order is build order, so this reads the text back as laid out.
        for (int id : journalIds())
            s += text(id);
        return s;
    }
};

struct TextArcComma : TextArc {
    TextArcComma() : TextArc(model::Syntax::comma()) {}
};

} // namespace

TEST_F(TextArc, TwoLettersOverAHalfCircle)
{
    // Two letters, 180 degrees: the start is 180 / 2 + 90 = 180 and the increment is 180 / (2 - 1)
    // = 180, so A sits left of the centre and B at 180 - 180 = 0, to its right.
    const auto result = builders::buildTextArc(env, input(QStringLiteral("AB")));
    EXPECT_EQ(result.outcome, builders::Outcome::Built);
    const auto ids = journalIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(text(ids[0]), QStringLiteral("A"));
    EXPECT_EQ(text(ids[1]), QStringLiteral("B"));
    EXPECT_NEAR(value(ids[0], "PinX"), 4 - 50 / 25.4, 1e-9);
    EXPECT_NEAR(value(ids[0], "PinY"), 4, 1e-9);
    EXPECT_NEAR(value(ids[1], "PinX"), 4 + 50 / 25.4, 1e-9);
    // Each letter is turned by its place angle minus 90: 180 - 90 gives pi / 2 for A and 0 - 90
    // gives -pi / 2 for B.
    EXPECT_EQ(formula(ids[0], "Angle"), QStringLiteral("1.5707963267949"));
    EXPECT_EQ(formula(ids[1], "Angle"), QStringLiteral("-1.5707963267949"));
    // The template's look, inherited by every copy.
    for (int id : ids) {
        const model::Shape& s = doc.shape(page, id);
        EXPECT_EQ(s.fillStyle, QStringLiteral("Text Only"));
        EXPECT_EQ(s.lineStyle, QStringLiteral("Text Only"));
        EXPECT_EQ(formula(id, "Width"), QStringLiteral("GUARD(Char.Size)"));
        EXPECT_EQ(formula(id, "LeftMargin"), QStringLiteral("0"));
        EXPECT_DOUBLE_EQ(value(id, "Width"), value(id, "Char.Size"));
    }
}

TEST_F(TextArcComma, FormulasUseTheLocalDecimalSeparator)
{
    builders::buildTextArc(env, input(QStringLiteral("AB")));
    const auto ids = journalIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(formula(ids[0], "Angle"), QStringLiteral("1,5707963267949"));
    EXPECT_EQ(formula(ids[1], "Angle"), QStringLiteral("-1,5707963267949"));
}

TEST_F(TextArc, FixedStepCentresTheTextAboveTheCentre)
{
    // Fixed step: the start is 30 * (2 - 1) / 2 + 90 = 105 and each letter is 30 further on, so
    // the pair straddles 90 degrees symmetrically.
    builders::buildTextArc(env, input(QStringLiteral("AB"), 50, 30, true));
    const auto ids = journalIds();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NEAR(polar(ids[0]), 105, 1e-9);
    EXPECT_NEAR(polar(ids[1]), 75, 1e-9);
}

TEST_F(TextArc, DefaultTextSpacesKeepTheirPlaces)
{
    const QString typed = QStringLiteral("Введите сюда свой текст");
    builders::buildTextArc(env, input(typed));
    const auto ids = journalIds();
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(letters(), QString(typed).remove(QLatin1Char(' ')));
    // 23 characters with 3 spaces: 20 letter shapes plus the centre; the increment is 180 / (23 -
    // 1), since spaces count as places.
    EXPECT_EQ(doc.activePage().count(), 21);
    // Letter k (counting spaces) at 180 - k * 180 / 22 degrees.
    int k = 0, shape = 0;
    for (const QChar c : typed) {
        if (c != QLatin1Char(' ')) {
            double expected = 180 - k * 180.0 / 22;
            EXPECT_NEAR(polar(ids[shape]), expected > 179.9 ? 180 : expected, 1e-6) << k;
            ++shape;
        }
        ++k;
    }
}

TEST_F(TextArc, NothingIsDrawnWithoutWhatTheLayoutNeeds)
{
    const struct {
        QString text;
        double radius;
        bool centre;
    } cases[] = {
        {QStringLiteral("A"), 50, true},
        {QString(), 50, true},
        {QStringLiteral("AB"), 0, true},
        {QStringLiteral("AB"), 50, false},
    };
    for (const auto& c : cases) {
        // Seeded with an entry so the empty journal afterwards proves the builder cleared it even
        // when it draws nothing.
        journal = QStringLiteral("3,");
        TextArcInput in = input(c.text, c.radius);
        if (!c.centre)
            in.centreName.clear();
        const auto result = builders::buildTextArc(env, in);
        EXPECT_TRUE(journal.isEmpty());
        EXPECT_EQ(result.centreLost, !c.centre);
        EXPECT_EQ(doc.activePage().count(), 1);
    }
}

TEST_F(TextArc, LeadingSpaceTemplateIsRemoved)
{
    builders::buildTextArc(env, input(QStringLiteral(" AB")));
    EXPECT_EQ(letters(), QStringLiteral("AB"));
    // The centre and two letters; the template that held the leading space was deleted after
    // copying.
    EXPECT_EQ(doc.activePage().count(), 3);
    journal.clear();

    // Two spaces pass the two-place check, yet no letter is made and the space template is deleted
    // again, so the page keeps its three shapes.
    builders::buildTextArc(env, input(QStringLiteral("  ")));
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(doc.activePage().count(), 3);
}

TEST_F(TextArc, EveryOtherCharacterIsALetter)
{
    // Characters a legacy code page once used as a space marker, and a line break.
    builders::buildTextArc(env, input(QStringLiteral("€Ђ\nx")));
    // Only the plain space leaves a gap; any other character, a line break included, gets its own
    // shape.
    EXPECT_EQ(letters(), QStringLiteral("€Ђ\nx"));
}

TEST_F(TextArc, WholeCircleMeetsBelowTheCentre)
{
    // 360 degrees over three letters: the start is 360 / 2 + 90 = 270, straight below the centre,
    // and the increment is 360 / 2 = 180, so the third letter lands at -90, on top of the first.
    builders::buildTextArc(env, input(QStringLiteral("ABC"), 50, 360));
    const auto ids = journalIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NEAR(value(ids[0], "PinX"), value(ids[2], "PinX"), 1e-9);
    EXPECT_NEAR(value(ids[0], "PinY"), 4 - 50 / 25.4, 1e-9);
}

TEST_F(TextArc, DeletedCentreIsForgotten)
{
    const TextArcInput in = input(QStringLiteral("AB"));
    // The lookup of a deleted centre fails with an error that is neither a host that is gone nor
    // one not answering, so the pick is reported lost and nothing is drawn.
    doc.deleteShape(page, centre);
    const auto result = builders::buildTextArc(env, in);
    EXPECT_TRUE(result.centreLost);
    EXPECT_EQ(doc.activePage().count(), 0);
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(TextArc, OneHostUndoStepRemovesTheText)
{
    // The whole build, template and copies, is one entry on the undo stack; undoing it leaves only
    // the centre.
    const int before = doc.undoStack()->count();
    builders::buildTextArc(env, input(QStringLiteral("Hello")));
    EXPECT_EQ(doc.undoStack()->count(), before + 1);
    doc.undoStack()->undo();
    EXPECT_EQ(doc.activePage().count(), 1);
}

TEST_F(TextArc, ACharacterBeyond16BitsIsOneLetterAndKeepsItsUnitsPlaces)
{
    // Positions count UTF-16 units: the second unit of such a character keeps its
    // place empty, like a space.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two units
    const struct {
        QString text;
        std::vector<std::pair<QString, double>> letters; // text and polar angle
    } cases[] = {
        {QStringLiteral("A") + emoji + QStringLiteral("B"),
         {{QStringLiteral("A"), 180}, {emoji, 120}, {QStringLiteral("B"), 0}}},
        {emoji + QStringLiteral("A"), {{emoji, 180}, {QStringLiteral("A"), 0}}},  // the template holds it
        {QStringLiteral("A") + emoji.at(1) + emoji.at(0), // halves out of order: two letters
         {{QStringLiteral("A"), 180}, {QString(emoji.at(1)), 90}, {QString(emoji.at(0)), 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const int before = doc.activePage().count();
        // A, emoji, B is four units with an increment of 60: A at 180, the emoji at 120, its
        // second unit empty, B at 0; emoji then A is three units at 90 apart; a low unit before a
        // high one pairs with neither, so each is a letter of its own.
        builders::buildTextArc(env, input(c.text));
        const auto ids = journalIds();
        ASSERT_EQ(ids.size(), c.letters.size());
        EXPECT_EQ(doc.activePage().count(), before + int(c.letters.size()));
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(text(ids[i]), c.letters[i].first) << i;
            EXPECT_NEAR(polar(ids[i]), c.letters[i].second, 1e-6) << i;
        }
    }
}

TEST_F(TextArc, CancelledFromItsProgressKeepsWhatWasMadeAsOneUndoStep)
{
    // With no interval the callback runs for every copy, so the cancel lands at exactly four
    // letters.
    env.progressIntervalMs = 0;
    qint64 reportedTotal = 0;
    env.progress = [&](qint64 done, qint64 total) {
        reportedTotal = total;
        return done < 4;
    };
    // A leading space: the template that holds it must not stay behind either.
    const int steps = doc.undoStack()->count();
    const auto result = builders::buildTextArc(env, input(QStringLiteral(" Hello world")));
    EXPECT_EQ(result.outcome, builders::Outcome::Cancelled);
    // The total counts only shapes that stay: ten letters, not the space template nor the twelve
    // places.
    EXPECT_EQ(reportedTotal, 10);
    EXPECT_EQ(letters(), QStringLiteral("Hell"));
    // The centre and the four letters made; the space template was deleted when the cancel unwound
    // the loop.
    EXPECT_EQ(doc.activePage().count(), 1 + 4);
    EXPECT_EQ(doc.undoScopeDepth(), 0);
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    doc.undoStack()->undo();
    EXPECT_EQ(doc.activePage().count(), 1);
}

TEST_F(TextArc, DrawingReplacedDuringTheBuildStopsItWithoutTouchingTheNewOne)
{
    env.progressIntervalMs = 0;
    QList<int> userShapes;
    QList<double> userPins;
    env.progress = [&](qint64 done, qint64) {
        if (done == 2) {
            // The person ends the build's undo step from the host's menu (the host holds
            // off Open while it is open) and opens a drawing whose shapes carry the same IDs.
            doc.closeUndoScopesOf(doc.undoScopeOwner());
            std::vector<std::unique_ptr<model::Page>> pages;
            pages.push_back(std::make_unique<model::Page>(page, QStringLiteral("Page-1")));
            doc.replaceContent(std::move(pages), page, page + 1);
            for (int i = 0; i < 8; ++i) {
                userShapes << rect(i, 1);
                userPins << value(userShapes.back(), "PinX") << value(userShapes.back(), "PinY");
            }
            doc.setSelection({userShapes[0]});
        }
        return true;
    };
    const auto result = builders::buildTextArc(env, input(QStringLiteral("ABCDEFG")));
    EXPECT_EQ(result.outcome, builders::Outcome::Failed);
    EXPECT_EQ(result.errorName, QStringLiteral("DocumentChanged"));
    // The failure text names the replaced drawing and does not carry the cancel wording.
    EXPECT_TRUE(result.failure.contains(QStringLiteral("другой рисунок"))) << result.failure.toStdString();
    EXPECT_FALSE(result.failure.contains(QStringLiteral("«Отмена»")));
    EXPECT_TRUE(journal.isEmpty()); // those letters went with the old drawing
    EXPECT_EQ(doc.activePage().count(), 8);
    QList<double> pinsAfter;
    for (int id : userShapes) {
        EXPECT_TRUE(doc.shape(page, id).text.isEmpty()) << id;
        pinsAfter << value(id, "PinX") << value(id, "PinY");
    }
    // None of the new rectangles was moved or given a letter by the stopped build.
    EXPECT_EQ(pinsAfter, userPins);
    EXPECT_EQ(doc.undoScopeDepth(), 0);
}
