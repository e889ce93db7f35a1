// The typed batch form: what the client packs is what the host unpacks, and columns
// that do not match their op codes are refused before anything is unpacked.
#include "automation/wire.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

using chz::BatchCall;
using chz::TypedBatch;

// Converts to std::string so that gtest prints op names, errors and bus names as readable text in
// failure messages.
std::string wireStr(const QString& s) { return s.toStdString(); }

// Packs eight calls that cover every argument kind, reads the batch back, and expects each op
// name, argument count, argument type and value unchanged, apart from the two conversions the
// writer makes.
TEST(TypedBatchTest, CallsComeOutAsTheyWentIn)
{
    chz::registerWireTypes();
    chz::TypedBatchWriter writer;
    const QList<int> ids{7, 8, 9};
    const QString cyrillic = QStringLiteral("Отмена массива");
    ASSERT_TRUE(writer.add(QStringLiteral("CheckDocument"), {QStringLiteral("doc")}, false));
    ASSERT_TRUE(writer.add(QStringLiteral("Duplicate"), {0, QStringLiteral("name:Sheet.1")}, false));
    ASSERT_TRUE(writer.add(QStringLiteral("SetFormulaForce"), {0, QStringLiteral("primary"), QStringLiteral("PinX"), QStringLiteral("1.5")}, false));
    ASSERT_TRUE(writer.add(QStringLiteral("SetFormulaForce"), {0, QStringLiteral("primary"), QStringLiteral("PinY"), QStringLiteral("1.5")}, false));
    // DrawRectangle takes "idddd": 3 fills the int slot and the other four go to the double
    // column; the int 2 is accepted because the writer lets an int-range integer stand in for a
    // double.
    ASSERT_TRUE(writer.add(QStringLiteral("DrawRectangle"), {3, 1.0, 2, -0.5, 1e-300}, false)); // an int where a double goes
    // DeleteShapes takes "iIs": the list travels in the int column as its length 3 followed by 7,
    // 8, 9, and the Cyrillic text as an index into the string table.
    ASSERT_TRUE(writer.add(QStringLiteral("DeleteShapes"), {0, QVariant::fromValue(ids), cyrillic}, false));
    ASSERT_TRUE(writer.add(QStringLiteral("Delete"), {0, QStringLiteral("id:4")}, true));
    ASSERT_TRUE(writer.add(QStringLiteral("DeselectAll"), {}, false));
    EXPECT_EQ(writer.size(), 8);
    // take hands over the batch and empties the writer. The ten string arguments above hold eight
    // distinct texts, because "primary" and "1.5" are stored once and then reused by index.
    const TypedBatch batch = writer.take();
    EXPECT_EQ(writer.size(), 0);
    // Repeated strings travel once.
    EXPECT_EQ(batch.textLengths.size(), 8);

    QList<BatchCall> calls;
    QString error;
    ASSERT_TRUE(chz::readTypedBatch(batch, &calls, &error)) << wireStr(error);
    const QList<BatchCall> expected = {
        {QStringLiteral("CheckDocument"), {QStringLiteral("doc")}},
        {QStringLiteral("Duplicate"), {0, QStringLiteral("name:Sheet.1")}},
        {QStringLiteral("SetFormulaForce"), {0, QStringLiteral("primary"), QStringLiteral("PinX"), QStringLiteral("1.5")}},
        {QStringLiteral("SetFormulaForce"), {0, QStringLiteral("primary"), QStringLiteral("PinY"), QStringLiteral("1.5")}},
        {QStringLiteral("DrawRectangle"), {3, 1.0, 2.0, -0.5, 1e-300}},
        {QStringLiteral("DeleteShapes"), {0, QVariant::fromValue(ids), cyrillic}},
        {QStringLiteral("?Delete"), {0, QStringLiteral("id:4")}},
        {QStringLiteral("DeselectAll"), {}},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (qsizetype i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(wireStr(expected[i].op));
        EXPECT_EQ(wireStr(calls[i].op), wireStr(expected[i].op));
        ASSERT_EQ(calls[i].args.size(), expected[i].args.size());
        for (qsizetype a = 0; a < calls[i].args.size(); ++a) {
            // The type is checked apart from the value because QVariant equality can hold across
            // numeric types, so an int returned where a double was sent would otherwise pass.
            EXPECT_EQ(calls[i].args[a].metaType(), expected[i].args[a].metaType()) << a;
            EXPECT_EQ(calls[i].args[a], expected[i].args[a]) << a;
        }
    }
}

TEST(TypedBatchTest, NumberColumnsTravelAsLittleEndianBytes)
{
    const QList<int> ints{0, 1, -1, 0x01020304, std::numeric_limits<int>::min()};
    const QList<double> doubles{0.0, -0.0, 1.5, 1e-300, -2.5e15};
    const QByteArray packed = chz::packInts(ints);
    EXPECT_EQ(packed.left(4), QByteArray("\0\0\0\0", 4));
    // 0x01020304 is the fourth int, so it starts at byte 12, and its least significant byte 0x04
    // comes first.
    EXPECT_EQ(packed.mid(12, 4), QByteArray("\x04\x03\x02\x01", 4));
    QList<int> backInts;
    QList<double> backDoubles;
    ASSERT_TRUE(chz::unpackInts(packed, &backInts));
    EXPECT_EQ(backInts, ints);
    ASSERT_TRUE(chz::unpackDoubles(chz::packDoubles(doubles), &backDoubles));
    ASSERT_EQ(backDoubles.size(), doubles.size());
    for (qsizetype i = 0; i < doubles.size(); ++i) // bit for bit: -0 stays -0
        EXPECT_EQ(std::memcmp(&backDoubles[i], &doubles[i], sizeof(double)), 0) << i;
    // 1.0 has the IEEE 754 bit pattern 0x3FF0000000000000; stored low bytes first, that is six
    // zero bytes, then 0xf0 and 0x3f.
    EXPECT_EQ(chz::packDoubles({1.0}), QByteArray("\0\0\0\0\0\0\xf0\x3f", 8));
    // Bytes that are not a whole number of items are refused, leaving nothing.
    EXPECT_FALSE(chz::unpackInts(packed.left(7), &backInts));
    // Seven bytes are not a multiple of four, so unpackInts fails and the list, which it cleared
    // first, stays empty.
    EXPECT_TRUE(backInts.isEmpty());
    EXPECT_FALSE(chz::unpackDoubles(QByteArray(12, 0), &backDoubles));
    EXPECT_TRUE(backDoubles.isEmpty());
    EXPECT_TRUE(chz::unpackInts({}, &backInts));
    EXPECT_TRUE(backInts.isEmpty());
}

// Each case is a call the typed form cannot carry. add must refuse it and leave what the writer
// already holds untouched.
TEST(TypedBatchTest, WriterLeavesCallsItCannotTypeToTheGenericForm)
{
    const struct {
        const char* op;
        QVariantList args;
    } cases[] = {
        {"NoSuchOperation", {}},
        {"Duplicate", {0}},                                        // too few
        {"Duplicate", {0, QStringLiteral("primary"), 1}},          // too many
        {"Duplicate", {QStringLiteral("0"), QStringLiteral("primary")}}, // a string for an int
        {"DrawRectangle", {0, 1.0, 1.0, QStringLiteral("2"), 2.0}},
        {"ItemFromID", {0, qlonglong(1) << 40}},                   // beyond 32 bits
        {"DeleteShapes", {0, QVariantList{1, 2}, QStringLiteral("t")}},
    };
    // The cases are an unknown op, too few or too many arguments, a string where an int or a
    // double goes, 2^40 past the int range, and a QVariantList where "I" needs a QList<int>.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        chz::TypedBatchWriter writer;
        // A valid call goes in first, so the test can see that the refused call adds nothing: size
        // stays 1 and the batch still reads.
        ASSERT_TRUE(writer.add(QStringLiteral("ShapeCount"), {0}, false));
        EXPECT_FALSE(writer.add(QLatin1String(c.op), c.args, false));
        EXPECT_EQ(writer.size(), 1);
        QList<BatchCall> calls;
        QString error;
        EXPECT_TRUE(chz::readTypedBatch(writer.take(), &calls, &error)) << wireStr(error); // left as it was
        EXPECT_EQ(calls.size(), 1);
    }
}

// Builds batches by hand whose columns disagree with their op codes. readTypedBatch must fail with
// a message containing the given words and return no calls.
TEST(TypedBatchTest, MismatchedColumnsAreRefusedWhole)
{
    const int duplicate = chz::opCode(QStringLiteral("Duplicate"));
    const int resultIU = chz::opCode(QStringLiteral("ResultIU"));
    const int setResult = chz::opCode(QStringLiteral("SetResultIU"));
    const int deleteShapes = chz::opCode(QStringLiteral("DeleteShapes"));
    ASSERT_GE(std::min({duplicate, resultIU, setResult, deleteShapes}), 0);
    auto ops = [](std::initializer_list<int> codes) {
        QByteArray b;
        for (int c : codes)
            b.append(char(c));
        return b;
    };
    const QByteArray ab("ab");
    const struct {
        const char* what;
        TypedBatch batch;
        const char* says;
    } cases[] = {
        {"unknown code", {ops({chz::opSpecCount()}), {}, {}, {}, {}}, "unknown operation code"},
        {"unknown code with continue bit", {ops({0x7f | chz::kContinueBit}), {}, {}, {}, {}}, "unknown operation code"},
        {"ints short", {ops({duplicate}), {0}, {}, ab, {2}}, "fewer integers"},
        {"doubles short", {ops({setResult}), {0, 0, 0}, {}, ab, {2}}, "fewer numbers"},
        {"ints left over", {ops({duplicate}), {0, 0, 5}, {}, ab, {2}}, "more values"},
        {"doubles left over", {ops({duplicate}), {0, 0}, {1.0}, ab, {2}}, "more values"},
        {"string index past the table", {ops({duplicate}), {0, 1}, {}, ab, {2}}, "string"},
        {"negative string index", {ops({duplicate}), {0, -1}, {}, ab, {2}}, "string"},
        {"lengths past the text", {ops({duplicate}), {0, 0}, {}, ab, {3}}, "string table"},
        {"negative length", {ops({duplicate}), {0, 0}, {}, ab, {-1, 3}}, "string table"},
        {"text left over", {ops({duplicate}), {0, 0}, {}, ab, {1}}, "string table"},
        {"a string no call takes", {ops({duplicate}), {0, 0}, {}, ab, {1, 1}}, "more strings"},
        {"strings and no call", {{}, {}, {}, {}, QList<int>(1000, 0)}, "more strings"},
        {"list longer than the batch", {ops({deleteShapes}), {0, 1000, 1, 0}, {}, ab, {2}}, "list"},
        {"negative list length", {ops({deleteShapes}), {0, -1, 0}, {}, ab, {2}}, "list"},
        {"too many calls", {QByteArray(chz::kMaxBatchCalls + 1, char(chz::opCode(QStringLiteral("DeselectAll")))), {}, {}, {}, {}}, "at most"},
    };
    // Columns are ops, ints, doubles, text and text lengths. In "ints short", Duplicate takes "is"
    // but gets one int. In "list longer than the batch", DeleteShapes reads page 0, then a length
    // of 1000 with only two ints left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<BatchCall> calls;
        QString error;
        EXPECT_FALSE(chz::readTypedBatch(c.batch, &calls, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << wireStr(error);
        // Nothing comes back on failure, because open checks the whole batch before any call is
        // read.
        EXPECT_TRUE(calls.isEmpty());
    }
}

} // namespace

// Each host's add-on has a name of its own that the bus takes, whatever the host's
// name holds (the bus allows [A-Za-z0-9_-] elements, no leading digit, 255 characters).
TEST(AddonServiceName, OnePerHostAndValidOnTheBus)
{
    // Each element must start with a letter, '_' or '-', and there must be at least two elements
    // separated by dots.
    const QRegularExpression valid(QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    EXPECT_EQ(chz::addonServiceName(QString::fromLatin1(chz::kServiceName)), QStringLiteral("org.chertezh.Massiv"));
    // The first three names differ only in '_', '.' and '-', which are all escaped. "1.2" would
    // start an element with a digit. The last two are long enough to be hashed and differ by one
    // character.
    const QString hosts[] = {
        QStringLiteral("org.chertezh.Test.p12_3"), QStringLiteral("org.chertezh.Test.p12_4"),
        QStringLiteral("org.chertezh.Test-p12.3"), QStringLiteral("1.2"), QStringLiteral("org.ünï.cödé"),
        QStringLiteral("a.") + QString(300, QLatin1Char('x')), QStringLiteral("a.") + QString(301, QLatin1Char('x')),
    };
    QSet<QString> names;
    for (const QString& host : hosts) {
        const QString name = chz::addonServiceName(host);
        EXPECT_TRUE(valid.match(name).hasMatch()) << wireStr(name);
        EXPECT_LE(name.size(), 255) << wireStr(name);
        names.insert(name);
    }
    // Every host must get its own name, so nothing may collide after escaping or hashing.
    EXPECT_EQ(names.size(), qsizetype(std::size(hosts)));
}
