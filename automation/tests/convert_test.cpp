// The model's results into Run's result columns: a value of the wrong type is a host
// fault to report, never a made-up number in the column.
#include "automation/convert.h"

#include <gtest/gtest.h>

namespace {

struct Unsendable {
    int x = 0;
};

// Sums all four columns, so a case can check that exactly one entry was added without naming the
// column.
qsizetype total(const chz::TypedResults& r)
{
    return r.ints.size() + r.doubles.size() + r.strings.size() + r.others.size();
}

} // namespace

TEST(ConvertTest, ResultsGoToTheColumnOfTheirKindOrAreRefused)
{
    chz::registerWireTypes();
    const QVariant ids = QVariant::fromValue(QList<int>{1, 2});
    struct Case {
        const char* what;
        char kind;
        QVariant value;
        bool ok;
    } const cases[] = {
        {"an int", 'i', QVariant(5), true},
        {"a number as text is not an int", 'i', QVariant(QStringLiteral("5")), false},
        {"no value is not an int", 'i', QVariant(), false},
        {"a double", 'd', QVariant(1.5), true},
        {"a number as text is not a double", 'd', QVariant(QStringLiteral("1.5")), false},
        {"a string", 's', QVariant(QStringLiteral("Sheet.1")), true},
        {"an int is not a string", 's', QVariant(5), false},
        {"no result", '-', QVariant::fromValue(Unsendable{}), true},
        {"a list as a variant", 'v', ids, true},
        {"no value travels as a variant", 'v', QVariant(), true},
        {"a type the bus cannot carry", 'v', QVariant::fromValue(Unsendable{}), false},
    };
    // Each case gets a fresh TypedResults, so the total tells exactly what it added. An accepted
    // kind other than '-' adds one entry, while a refusal or '-' adds none. For example, 's' with
    // the int 5 returns false and leaves all four columns empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chz::TypedResults r;
        EXPECT_EQ(chz::appendResult(c.kind, c.value, r), c.ok);
        EXPECT_EQ(total(r), c.ok && c.kind != '-' ? 1 : 0);
    }

    // In order, each in its own column.
    chz::TypedResults r;
    // Only accepted cases are replayed, in table order, so the two 'v' entries land in others as
    // ids first, then the empty value.
    for (const Case& c : cases)
        if (c.ok)
            chz::appendResult(c.kind, c.value, r);
    EXPECT_EQ(r.ints, QList<int>{5});
    EXPECT_EQ(r.doubles, QList<double>{1.5});
    EXPECT_EQ(r.strings, QStringList{QStringLiteral("Sheet.1")});
    ASSERT_EQ(r.others.size(), 2);
    EXPECT_EQ(r.others[0], ids);
    EXPECT_EQ(r.others[1], QVariant::fromValue(QByteArray())); // no value, as it travels
}

TEST(ConvertTest, PagesAndIdListsAreCheckedItemByItem)
{
    chz::PageList pages;
    // A page entry must be a two-item list holding an int ID and then a name. A one-item list, or
    // an ID sent as text, is refused.
    EXPECT_TRUE(chz::convert(QVariantList{QVariantList{1, QStringLiteral("Page-1")}}, &pages));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].id, 1);
    EXPECT_EQ(pages[0].name, QStringLiteral("Page-1"));
    EXPECT_FALSE(chz::convert(QVariantList{QVariantList{1}}, &pages));
    EXPECT_FALSE(chz::convert(QVariantList{QVariantList{QStringLiteral("1"), QStringLiteral("Page-1")}}, &pages));

    QList<int> ids;
    // Every item of an ID list must already be an int. One string such as "4" refuses the whole
    // list.
    EXPECT_TRUE(chz::convert(QVariantList{3, 4}, &ids));
    EXPECT_EQ(ids, (QList<int>{3, 4}));
    EXPECT_FALSE(chz::convert(QVariantList{3, QStringLiteral("4")}, &ids));
}
