// The undo history: groups that fail, and folding inside scopes around them.
#include "model/undoscope.h"
#include "snapshot.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace model;

namespace {

// Adds to a number: its value tells which changes are in effect.
class Add : public QUndoCommand {
public:
    Add(int& value, int by) : value_(value), by_(by) {}
    void redo() override { value_ += by_; }
    void undo() override { value_ -= by_; }

private:
    int& value_;
    int by_;
};

} // namespace

// A group whose body throws is undone and leaves no step, no step to redo, and the
// saved state as it was; inside an open scope too, where the stack cannot undo.
TEST(UndoHistory, FailedGroupLeavesNoTrace)
{
    for (const bool inScope : {false, true}) {
        SCOPED_TRACE(inScope ? "inside a scope" : "outside a scope");
        const QString actor;
        UndoHistory history(actor);
        int value = 0;
        history.push(new Add(value, 1));
        if (inScope) {
            history.beginScope(QStringLiteral("Build"));
            history.push(new Add(value, 10));
        }
        history.markSaved();
        const int steps = history.stack()->count();
        const int before = value;

        EXPECT_THROW(history.group(QStringLiteral("Paste"), [&] {
            history.push(new Add(value, 100));
            history.push(new Add(value, 1000));
            throw std::runtime_error("failed half way");
        }), std::runtime_error);
        EXPECT_EQ(value, before);
        EXPECT_EQ(history.stack()->count(), steps);
        EXPECT_FALSE(history.stack()->canRedo());
        EXPECT_FALSE(history.isModified());

        // Later changes and the step around them are whole.
        history.group(QStringLiteral("Paste"), [&] { history.push(new Add(value, 5)); });
        EXPECT_EQ(value, before + 5);
        EXPECT_TRUE(history.isModified());
        if (inScope)
            history.endScope();
        ASSERT_EQ(history.stack()->count(), 2);
        history.stack()->undo();
        EXPECT_EQ(value, 1);
        history.stack()->redo();
        EXPECT_EQ(value, before + 5);
    }
}

// A paste inside a scope between folded writes: the scope is one step that undoes and
// redoes every change, those to the pasted shapes and to shapes made after them too.
TEST(UndoHistory, PasteInsideAScopeKeepsEveryChange)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int kept = doc.drawRectangle(p, 0, 0, 1, 1);
    const QString start = snapshot(doc, WithSelection::No);
    const int steps = doc.undoStack()->count();

    doc.beginUndoScope(QStringLiteral("Build"));
    const int first = doc.drawRectangle(p, 1, 1, 2, 2);
    doc.setResultIU(p, first, QStringLiteral("PinX"), 3);   // folded into the new shape's step
    doc.setFormula(p, kept, QStringLiteral("Width"), QStringLiteral("2"), false);
    const int copy = doc.duplicate(p, first);
    doc.setResultIU(p, copy, QStringLiteral("PinY"), 4);
    const QList<int> pasted = doc.addShapes(p, {doc.shape(p, first), doc.shape(p, kept)}, 0.5, 0.5,
                                            QStringLiteral("Paste"));
    ASSERT_EQ(pasted.size(), 2);
    doc.setResultIU(p, pasted[0], QStringLiteral("Width"), 5);
    doc.setResultIU(p, copy, QStringLiteral("PinX"), 6);
    const int last = doc.duplicate(p, pasted[1]);
    doc.setResultIU(p, last, QStringLiteral("Height"), 7);
    doc.setResultIU(p, pasted[1], QStringLiteral("Height"), 8);
    doc.endUndoScope();
    const QString end = snapshot(doc, WithSelection::No);
    EXPECT_EQ(doc.resultIU(p, pasted[0], QStringLiteral("Width")), 5);
    EXPECT_EQ(doc.resultIU(p, copy, QStringLiteral("PinX")), 6);
    EXPECT_EQ(doc.activePage().count(), 6);

    ASSERT_EQ(doc.undoStack()->count(), steps + 1);
    for (int round = 0; round < 2; ++round) {
        doc.undoStack()->undo();
        EXPECT_EQ(snapshot(doc, WithSelection::No), start);
        EXPECT_EQ(doc.shapeCount(), 1);
        doc.undoStack()->redo();
        EXPECT_EQ(snapshot(doc, WithSelection::No), end);
        EXPECT_EQ(doc.shapeCount(), 6);
    }
}
