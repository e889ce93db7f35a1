#pragma once
#include "model/document.h"
#include "model/error.h"

#include "testsupport/qtprint.h"

#include <QStringList>
#include <QUndoStack>
#include <gtest/gtest.h>

// The whole observable state of a document as text, so that "restored exactly" is one
// comparison with a readable difference. Undo restores the content, but neither the
// selection nor the ID counters (IDs are never given out twice).
enum class WithSelection { No, Yes }; // Yes: also selection and ID counters
inline QString snapshot(const model::Document& doc, WithSelection withSelection = WithSelection::Yes)
{
    const bool all = withSelection == WithSelection::Yes;
    QStringList out;
    out << QStringLiteral("active %1").arg(doc.activePageId());
    if (all) {
        out << QStringLiteral("nextPage %1").arg(doc.nextPageId());
        QStringList ids;
        for (int id : doc.selection())
            ids << QString::number(id);
        out << QStringLiteral("selection ") + ids.join(',');
    }
    for (const auto& page : doc.pages()) {
        out << QStringLiteral("page %1 '%2'").arg(page->id()).arg(page->name());
        if (all)
            out << QStringLiteral("next %1").arg(page->nextId());
        QStringList stack;
        for (int id : page->stackOrder())
            stack << QString::number(id);
        out << QStringLiteral("stack ") + stack.join(',');
        for (const auto& [id, shape] : page->shapes()) {
            out << QStringLiteral(" shape %1 '%2' geo %3 oneD %4 text '%5' fill %6 line %7")
                       .arg(id).arg(shape->name).arg(int(shape->geometry)).arg(shape->oneD)
                       .arg(shape->text, shape->fillStyle, shape->lineStyle);
            if (shape->parent || !shape->members.empty()) {
                QStringList members;
                for (int m : shape->members)
                    members << QString::number(m);
                out << QStringLiteral("  group %1 members %2").arg(shape->parent).arg(members.join(','));
            }
            if (!shape->path.isEmpty())
                out << QStringLiteral("  path ") + model::pathDataText(shape->path);
            for (int c = 0; c < model::kCellCount; ++c) {
                const model::Cell cell = shape->cell(model::CellId(c));
                out << QStringLiteral("  %1 = %2 -> %3%4%5")
                           .arg(model::cellName(model::CellId(c)), cell.formula)
                           .arg(cell.value, 0, 'g', 17)
                           .arg(cell.guarded ? " guarded" : "", cell.hasReferences ? " refs" : "");
            }
        }
    }
    return out.join('\n');
}

// Expects `f` to throw the model error `name` and to leave the document and its undo
// stack exactly as they were.
template <class F>
void expectRefusedUnchanged(model::Document& doc, const QString& name, F&& f)
{
    const QString before = snapshot(doc);
    const int steps = doc.undoStack()->count();
    try {
        f();
        ADD_FAILURE() << "no error, expected " << name.toStdString();
    } catch (const model::Error& e) {
        EXPECT_EQ(e.name(), name) << e.message().toStdString();
    }
    EXPECT_EQ(snapshot(doc), before);
    EXPECT_EQ(doc.undoStack()->count(), steps);
}
