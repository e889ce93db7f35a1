/*
 * Checks the four restack moves on a page and how the stacking order holds through undo, deletion,
 * copies, pastes and files. It also checks that unknown pages or shapes are refused. StackFixture
 * draws five rectangles, so page 1 starts as 1 to 5, and order() reads that page's stack from
 * bottom to top. A new shape goes last, on top. Each move keeps the chosen shapes' order relative
 * to each other, and a move that changes nothing makes no undo step.
 */
#include "model/fileformat.h"
#include "snapshot.h"

#include <gtest/gtest.h>

using namespace model;

namespace {

using Order = QList<int>;

// A page of five rectangles, IDs 1 to 5, drawn in that order.
struct StackFixture : testing::Test {
    Document doc{Syntax::point()};
    // Each rectangle overlaps the next, so the stacking order is visible on the page.
    StackFixture()
    {
        for (int i = 0; i < 5; ++i)
            doc.drawRectangle(1, i, 0, i + 2, 2);
    }
    Order order() const { return doc.stackOrder(1); }
};

TEST_F(StackFixture, EachMoveIsOneNamedUndoStepKeepingRelativeOrder)
{
    using R = Document::Restack;
    // Forward {3, 4}: 4 steps above 5, then 3 follows it, giving 1,2,5,3,4. Forward {1, 5}: 5 is
    // already on top, so only 1 steps past 2. Backward {1, 3}: 1 is already at the bottom, so only
    // 3 steps below 2.
    const struct {
        R how;
        Order ids;
        Order after; // empty: nothing moves and no step is made
        const char* text;
    } cases[] = {
        {R::ToFront, {2, 4}, {1, 3, 5, 2, 4}, "Bring to front"},
        {R::ToFront, {4, 2, 4}, {1, 3, 5, 2, 4}, "Bring to front"},
        {R::ToFront, {4, 5}, {}, ""},
        {R::Forward, {2, 4}, {1, 3, 2, 5, 4}, "Bring forward"},
        {R::Forward, {3, 4}, {1, 2, 5, 3, 4}, "Bring forward"},
        {R::Forward, {1, 5}, {2, 1, 3, 4, 5}, "Bring forward"},
        {R::Forward, {4, 5}, {}, ""},
        {R::Backward, {2, 4}, {2, 1, 4, 3, 5}, "Send backward"},
        {R::Backward, {1, 3}, {1, 3, 2, 4, 5}, "Send backward"},
        {R::Backward, {1, 2}, {}, ""},
        {R::ToBack, {5, 3}, {3, 5, 1, 2, 4}, "Send to back"},
        {R::ToBack, {1, 2}, {}, ""},
        {R::ToBack, {}, {}, ""},
    };
    const Order start{1, 2, 3, 4, 5};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.how) << " " << c.text);
        // Each case undoes its own move, so every case starts again from 1 to 5.
        ASSERT_EQ(order(), start);
        // index, not count, because the step that the previous case undid still stays on the
        // stack.
        const int steps = doc.undoStack()->index();
        doc.restack(1, c.ids, c.how);
        if (c.after.isEmpty()) {
            EXPECT_EQ(order(), start);
            EXPECT_EQ(doc.undoStack()->index(), steps);
            continue;
        }
        EXPECT_EQ(order(), c.after);
        EXPECT_EQ(doc.undoStack()->index(), steps + 1);
        EXPECT_EQ(doc.undoStack()->undoText(), QString::fromLatin1(c.text));
        // Undo, redo and a last undo show that the step restores both orders exactly and leaves
        // the start order for the next case.
        doc.undoStack()->undo();
        EXPECT_EQ(order(), start);
        doc.undoStack()->redo();
        EXPECT_EQ(order(), c.after);
        doc.undoStack()->undo();
    }
}

TEST_F(StackFixture, RepeatedMovesStayDistinctAndUndoExactly)
{
    // Without selection and ID counters, which undo does not restore.
    const QString before = snapshot(doc, WithSelection::No);
    doc.sendToBack(1, {5});
    doc.sendToBack(1, {4});
    doc.bringForward(1, {5});
    doc.bringToFront(1, {4});
    doc.sendBackward(1, {3, 4});
    // Traced: 5,1,2,3,4, then 4,5,1,2,3, then 4,1,5,2,3, then 1,5,2,3,4. Last, 3 steps below 2,
    // then 4 follows it, giving 1,5,3,4,2.
    EXPECT_EQ(order(), (Order{1, 5, 3, 4, 2}));
    for (int i = 0; i < 5; ++i)
        doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);
}

TEST_F(StackFixture, NewCopiesAndPastesGoOnTopAndUndoneDeletesGoBack)
{
    // 4 stays below 5 as it was before, giving 4,5,1,2,3. Then bringing 1 to the front gives
    // 4,5,2,3,1.
    doc.sendToBack(1, {5, 4});
    doc.bringToFront(1, {1});
    ASSERT_EQ(order(), (Order{4, 5, 2, 3, 1}));

    // Deleting and undoing puts each shape back at its place.
    doc.deleteShapes(1, {4, 3}, QStringLiteral("t"));
    EXPECT_EQ(order(), (Order{5, 2, 1}));
    doc.undoStack()->undo();
    EXPECT_EQ(order(), (Order{4, 5, 2, 3, 1}));

    // A copy of the bottom shape and a new one go on top, in the order made.
    const int copy = doc.duplicate(1, 5);
    const int drawn = doc.drawLine(1, 0, 0, 1, 1);
    EXPECT_EQ(order(), (Order{4, 5, 2, 3, 1, copy, drawn}));

    // Copied in any listed order, pasted in stacking order, on top.
    const QByteArray clip = FileFormat::shapesToJson(doc, 1, {1, 3, 5});
    const QList<int> pasted = doc.addShapes(1, FileFormat::shapesFromJson(doc.syntax(), clip, 1 << 20, 100), 0, 0,
                                            QStringLiteral("Paste"));
    ASSERT_EQ(pasted.size(), 3);
    EXPECT_EQ(order().mid(7), pasted);
    EXPECT_EQ(doc.shape(1, pasted[0]).value(CellId::PinX), doc.shape(1, 5).value(CellId::PinX));
    EXPECT_EQ(doc.shape(1, pasted[2]).value(CellId::PinX), doc.shape(1, 1).value(CellId::PinX));
}

TEST_F(StackFixture, FilesKeepTheOrderAndOldFilesOpenInIdOrder)
{
    const struct {
        Order toBack;
        Order order;
    } cases[] = {
        {{}, {1, 2, 3, 4, 5}},      // as an older file, written in ID order
        {{4, 2}, {2, 4, 1, 3, 5}},
    };
    for (const auto& c : cases) {
        Document source{Syntax::point()};
        for (int i = 0; i < 5; ++i)
            source.drawRectangle(1, i, 0, i + 1, 1);
        // An empty list moves nothing, so the first case is written in ID order. The second keeps
        // 2 below 4 at the bottom.
        source.sendToBack(1, c.toBack);
        const QByteArray json = FileFormat::toJson(source);
        Document opened{Syntax::point()};
        FileFormat::fromJson(opened, json);
        EXPECT_EQ(opened.stackOrder(1), c.order);
        // Reading and writing again gives the same text, so the order survives a round trip.
        EXPECT_EQ(FileFormat::toJson(opened), json);
        const int added = opened.drawRectangle(1, 0, 0, 1, 1);
        // After opening, new shapes still go on top.
        EXPECT_EQ(opened.stackOrder(1).last(), added);
    }
    // The reader takes the array's order, not the IDs'.
    QByteArray json = FileFormat::toJson(doc);
    // Each shape sits on its own line starting with {"id":N, inside the shapes array. Shape 1's
    // line is cut out and put in front of shape 4's, so the array reads 2, 3, 1, 4, 5.
    const qsizetype first = json.indexOf("\n{\"id\":1,", json.indexOf("\"shapes\":["));
    ASSERT_GT(first, 0);
    const qsizetype second = json.indexOf('\n', first + 1);
    const QByteArray line = json.mid(first, second - first);
    json.remove(first, line.size());
    json.insert(json.indexOf("\n{\"id\":4,", first), line);
    FileFormat::fromJson(doc, json);
    EXPECT_EQ(order(), (Order{2, 3, 1, 4, 5}));
}

TEST_F(StackFixture, RefusesUnknownPagesAndShapesWithoutChange)
{
    // A non-default order, so "unchanged" below means more than the drawing order.
    doc.bringToFront(1, {2});
    const QString before = snapshot(doc);
    const int steps = doc.undoStack()->count();
    const struct {
        int page;
        Order ids;
        QString error;
    } cases[] = {
        {7, {1}, err::NoSuchPage},
        {1, {1, 99}, err::NoSuchShape},
        {1, {0}, err::NoSuchShape},
    };
    for (const auto& c : cases) {
        try {
            // A missing shape next to a valid one refuses the whole call, so shape 1 must not move
            // either.
            doc.sendToBack(c.page, c.ids);
            ADD_FAILURE() << "no error, expected " << c.error.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), c.error);
        }
        // Reading the order of a missing page throws too, without changing anything.
        EXPECT_THROW(doc.stackOrder(7), Error);
        EXPECT_EQ(snapshot(doc), before);
        EXPECT_EQ(doc.undoStack()->count(), steps);
    }
}

} // namespace
