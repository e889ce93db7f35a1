// Names of copies, by duplicate and by paste.
#include "model/naming.h"
#include "snapshot.h"

#include <gtest/gtest.h>

using namespace model;

TEST(CopyNames, BaseNameNumberedByTheNewId)
{
    const struct {
        const char* name;
        const char* copy; // "": a default name, given by the page
    } cases[] = {
        {"Box", "Box.12"},
        {"Box.7", "Box.12"},
        {"Box.7.3", "Box.7.12"},
        {"Box.7a", "Box.7a.12"},
        {"Box.", "Box..12"},
        {"Ящик.3", "Ящик.12"},
        {"Sheet", ""},
        {"Sheet.4", ""},
        {"Sheet.4.2", "Sheet.4.12"},
        {"", ""},
        {".7", ""},
    };
    // One namer for all, in turn and each twice: the base it keeps follows the name.
    CopyNames names;
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(names.copyOf(QString::fromUtf8(c.name), 12), QString::fromUtf8(c.copy));
            EXPECT_EQ(names.copyOf(QString::fromUtf8(c.name), 12), QString::fromUtf8(c.copy));
        }
}

// A pasted shape whose name is taken is named as its duplicate is.
TEST(CopyNames, PasteOfATakenNameNamesLikeDuplicate)
{
    for (const char* name : {"Box.7", ".7", "Sheet"}) {
        SCOPED_TRACE(name);
        Document doc(Syntax::point());
        const int p = doc.activePageId();
        const int id = doc.drawRectangle(p, 0, 0, 1, 1);
        doc.setName(p, id, QString::fromLatin1(name));
        const int copy = doc.duplicate(p, id);
        const int pasted = doc.addShapes(p, {doc.shape(p, id)}, 0, 0, QStringLiteral("Paste")).value(0);
        const auto numberless = [&](int shape) {
            return doc.shape(p, shape).name.chopped(QString::number(shape).size());
        };
        EXPECT_EQ(numberless(pasted), numberless(copy));
        EXPECT_TRUE(doc.shape(p, pasted).name.endsWith(QString::number(pasted)));
    }
}
