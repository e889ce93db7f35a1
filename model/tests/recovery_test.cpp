/*
 * Checks that the recovery record kept beside an unsaved drawing gives that drawing back exactly,
 * and that a damaged record is refused without touching the document it is loaded into. The
 * Recording fixture ties a RecoveryRecorder to a fresh document in a temporary folder. Its
 * commit() makes sure each assertion reads a finished record. recovered() loads a record into a
 * new document and turns it into file text, so it can be compared with the live document's own
 * text. The later tests build records by hand with frame() and record(), feed them to
 * Recovery::fromBytes, and claim orphan records through their locks.
 */
#include "model/fileformat.h"
#include "model/recovery.h"
#include "snapshot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace model;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file reads as empty instead of
// stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from this helper, so the calling test runs on
// after a failed open.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The drawing a record holds, as the drawing file would hold it.
QString recovered(const QString& record)
{
    // A fresh document, so nothing in the live one can reach the comparison. toJson gives the same
    // text form that the tests compare against.
    Document doc(Syntax::point());
    Recovery::load(doc, record);
    return QString::fromUtf8(FileFormat::toJson(doc));
}

QStringList recordsIn(const QString& folder)
{
    // Counts only plain files matching *.chzrec. The recorder's lock does not match, which is why
    // one record shows as one entry here while the folder holds two files.
    return QDir(folder).entryList({QStringLiteral("*.chzrec")}, QDir::Files);
}

// Member order matters: folder and doc are built before recorder, which is given both, and they
// are destroyed after it.
struct Recording : ::testing::Test {
    QTemporaryDir folder;
    Document doc{Syntax::point()};
    RecoveryRecorder recorder{doc, folder.path()};

    // Both calls come before any read, so the record checked next holds every change made so far.
    void commit()
    {
        recorder.flushAll();
        recorder.waitWritten();
    }
};

// After each step, the record gives back exactly the drawing as it is, through the
// whole drawing and the changes appended after it.
TEST_F(Recording, RecordHoldsTheDrawingAfterEveryKindOfChange)
{
    // Captured by reference, so later steps can act on shapes that earlier steps made.
    int a = 0, b = 0, page2 = 0, copy = 0;
    // The steps add up: after step N the record must equal the document as steps 1 to N left it,
    // so each step is checked on top of everything before it.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"first shape", [&] { a = doc.drawRectangle(1, 0, 0, 2, 1); }},
        {"formula, guard, text, styles", [&] {
             // The copy gets a guarded formula, multi-line non-ASCII text with quotes, a fill
             // style, and the original gets a name. Each must survive the record's escaping.
             b = doc.duplicate(1, a);
             doc.setFormula(1, b, QStringLiteral("Width"), QStringLiteral("GUARD(Height*2)"), false);
             doc.setText(1, b, QStringLiteral("Привет \"quoted\"\nsecond line"));
             doc.setFillStyle(1, b, QStringLiteral("None"));
             doc.setName(1, a, QStringLiteral("Frame"));
         }},
        {"line and delete", [&] {
             doc.drawLine(1, 0, 0, 3, 4);
             doc.deleteShape(1, a);
         }},
        {"path shape, its outline changed", [&] {
             // Curves, a line and a close, then an outline replaced under its own undo text.
             const int p = doc.drawPath(1, parsePathData(u"M0 0 C0 1 1 1 1 0 L0.5 -1 Z", kMaxCellValue));
             doc.setPathOutline(1, p, parsePathData(u"M0 0 L2 0 L2 3", kMaxCellValue), QStringLiteral("Move node"));
         }},
        {"pages", [&] {
             page2 = doc.addPage(QStringLiteral("Second"));
             doc.drawRectangle(page2, 1, 1, 2, 2);
             doc.renamePage(1, QStringLiteral("First"));
             doc.setActivePage(page2);
         }},
        {"page removed", [&] { doc.removePage(page2); }},
        {"removal undone with its shapes", [&] { doc.undoStack()->undo(); }},
        {"moves of several, undo and redo", [&] {
             doc.moveShapes(1, {b}, 1.5, -0.25);
             doc.undoStack()->undo();
             doc.undoStack()->redo();
         }},
        {"restacked, and a restack undone", [&] {
             doc.bringToFront(1, {b});
             doc.sendToBack(1, {b});
             doc.undoStack()->undo(); // b on top again, above the line drawn after it
         }},
        {"groups: made, nested, turned, duplicated, ungrouped", [&] {
             // outer holds g and g holds b and c, so rotate, duplicate and ungroup all work across
             // two levels of nesting.
             const int c = doc.drawRectangle(1, 4, 4, 5, 5);
             const int g = doc.group(1, {b, c});
             const int outer = doc.group(1, {g});
             doc.rotateShapes(1, {outer}, 0, 0, 0.5, QStringLiteral("Rotate"));
             copy = doc.duplicate(1, outer);
             doc.ungroup(1, outer);
         }},
        {"a group's members deleted with it", [&] {
             // copy is the duplicate of the nested group, so deleting it must also take its
             // members out of the record.
             doc.deleteShape(1, copy);
         }},
    };
    // SCOPED_TRACE puts the step's name on any failure inside the loop.
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        commit();
        // ASSERT stops at the first step that leaves no record, because loading a missing file
        // would make the comparison below meaningless.
        ASSERT_TRUE(QFile::exists(recorder.recordPath()));
        EXPECT_EQ(recovered(recorder.recordPath()), QString::fromUtf8(FileFormat::toJson(doc)));
    }
}

// The stacking order comes back from the changes appended after a whole drawing and
// from a whole drawing written after a restack.
TEST_F(Recording, StackingOrderComesBack)
{
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << doc.drawRectangle(1, i, 0, i + 1, 1);
    // Writes the four shapes as the record's first content, so the two restacks below reach it as
    // appended changes.
    commit();
    // Loads into a separate document, so the order comes from the record alone.
    const auto recoveredOrder = [&] {
        Document back(Syntax::point());
        Recovery::load(back, recorder.recordPath());
        return back.stackOrder(1);
    };
    // From [0,1,2,3] (indices into ids): sendToBack keeps 2 before 3, giving [2,3,0,1]. Then 0
    // moves one step up past 1, giving [2,3,1,0].
    doc.sendToBack(1, {ids[2], ids[3]});
    doc.bringForward(1, {ids[0]});
    commit();
    ASSERT_EQ(doc.stackOrder(1), (QList<int>{ids[2], ids[3], ids[1], ids[0]}));
    EXPECT_EQ(recoveredOrder(), doc.stackOrder(1));

    doc.markSaved(); // the record goes; the next change starts a whole drawing
    // From [2,3,1,0], 0 moves one step down past 1, giving [2,3,0,1]. After markSaved this reaches
    // the record as a whole drawing.
    doc.sendBackward(1, {ids[0]});
    commit();
    ASSERT_EQ(doc.stackOrder(1), (QList<int>{ids[2], ids[3], ids[0], ids[1]}));
    EXPECT_EQ(recoveredOrder(), doc.stackOrder(1));
}

// The record appears with the first change, goes on save, comes back with the next change, and
// goes again when undo returns to the saved state.
TEST_F(Recording, RecordExistsOnlyWhileTheDrawingHasUnsavedChanges)
{
    EXPECT_TRUE(recordsIn(folder.path()).isEmpty());
    const int id = doc.drawRectangle(1, 0, 0, 1, 1);
    recorder.waitWritten();  // the first change writes the whole drawing at once
    EXPECT_EQ(recordsIn(folder.path()).size(), 1);
    doc.markSaved();
    recorder.waitWritten();
    EXPECT_TRUE(recordsIn(folder.path()).isEmpty());
    // A change after saving must bring back a record.
    doc.setText(1, id, QStringLiteral("again"));
    recorder.waitWritten();
    EXPECT_EQ(recordsIn(folder.path()).size(), 1);
    doc.undoStack()->undo(); // back to the saved state
    recorder.waitWritten();
    EXPECT_TRUE(recordsIn(folder.path()).isEmpty());
}

TEST(Recovery, CleanEndRemovesTheRecordAndItsLock)
{
    QTemporaryDir folder;
    Document doc(Syntax::point());
    {
        // The inner scope ends the recorder before the folder is checked.
        RecoveryRecorder recorder(doc, folder.path());
        doc.drawRectangle(1, 0, 0, 1, 1);
        recorder.waitWritten();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2); // record and lock
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

// A running recorder's record is never claimed; a record whose lock is free is, once.
TEST(Recovery, LiveRecordIsNeverClaimedAndAFreeOneOnlyOnce)
{
    QTemporaryDir folder;
    Document doc(Syntax::point());
    // This recorder holds the lock on its own record for the whole test.
    RecoveryRecorder recorder(doc, folder.path());
    doc.drawRectangle(1, 0, 0, 1, 1);
    recorder.waitWritten();
    // The only record present is the live one, and its lock is held.
    EXPECT_EQ(ClaimedRecord::claimNewest(folder.path(), {}, true), nullptr);

    // A copy of the live record whose lock nobody holds, as a record left behind by an ended run
    // looks.
    const QString orphan = QDir(folder.path()).filePath(QStringLiteral("1-left.chzrec"));
    ASSERT_TRUE(QFile::copy(recorder.recordPath(), orphan));
    auto first = ClaimedRecord::claimNewest(folder.path(), {}, true);
    ASSERT_NE(first, nullptr);
    // Of the two records only the orphan is offered, because the live one stays locked.
    EXPECT_EQ(first->info().record, orphan);
    EXPECT_EQ(ClaimedRecord::claimNewest(folder.path(), {}, true), nullptr); // held by `first`
    first.reset();  // let go: offered again later
    auto again = ClaimedRecord::claimNewest(folder.path(), {}, false);
    ASSERT_NE(again, nullptr);
    // Given a drawing path, the orphan is not offered, since it was not recorded for that file.
    EXPECT_EQ(ClaimedRecord::claimNewest(folder.path(), QStringLiteral("/elsewhere.chz"), false), nullptr);
    // discard deletes the claimed record from disk.
    again->discard();
    EXPECT_FALSE(QFile::exists(orphan));
}

TEST(Recovery, FileChangedOnDiskSinceItWasStoredIsNoticed)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("d.chz"));
    Document doc(Syntax::point());
    FileFormat::save(doc, file);
    // The record goes to a subfolder, so it cannot be mistaken for the drawing file.
    RecoveryRecorder recorder(doc, folder.filePath(QStringLiteral("rec")));
    // filePath is a callable the recorder asks for the drawing's path.
    recorder.filePath = [&] { return file; };
    // Marks the file on disk as matching the drawing, against which fileChangedOnDisk is later
    // judged.
    recorder.fileStored();
    doc.drawRectangle(1, 0, 0, 1, 1);
    recorder.waitWritten();
    // readInfo reads the meta data afresh from the record each time it is called.
    EXPECT_EQ(Recovery::readInfo(recorder.recordPath()).file, file);
    EXPECT_FALSE(Recovery::readInfo(recorder.recordPath()).fileChangedOnDisk());
    // Two trailing newlines leave the drawing the same when read but change the file's bytes, so
    // the check is on the file itself.
    writeAll(file, readAll(file) + "\n\n");
    EXPECT_TRUE(Recovery::readInfo(recorder.recordPath()).fileChangedOnDisk());
}

// --- damaged and hostile records ---------------------------------------------

QByteArray frame(const QByteArray& payload)
{
    // The writer's framing, for hand-made records.
    quint32 c = 0xFFFFFFFFu;
    // A bitwise check sum over every payload byte: start from all ones, fold each byte in, shift
    // eight times per byte, and invert at the end.
    for (const char ch : payload) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    // Layout: '@', the payload length in decimal, a space, the check sum as eight lowercase hex
    // digits padded with zeros on the left, a newline, the payload and a closing newline. For
    // payload "ab" that is "@2 " plus eight digits, then "\nab\n".
    return '@' + QByteArray::number(payload.size()) + ' ' + QByteArray::number(c ^ 0xFFFFFFFFu, 16).rightJustified(8, '0')
           + '\n' + payload + '\n';
}

// The meta frame for a record tied to no file. Its version 2 matches the "chertezh-recovery 2"
// header line that record() writes.
const QByteArray kMeta = R"({"format":"chertezh-recovery","version":2,"file":"","fileSize":-1,"fileModified":0})";
// The head of a whole drawing with one page, ID 1. Shape lines follow it in the same payload as
// page ID, shape ID, stacking rank, then the shape's JSON.
const QByteArray kHead = R"({"full":true,"activePage":1,"nextPageId":2,"pages":[[1,"Page-1",3]],"removed":[]})";

QByteArray record(const QList<QByteArray>& payloads)
{
    // Every record is the header line, then the meta frame, then one frame per payload.
    QByteArray out = "chertezh-recovery 2\n" + frame(kMeta);
    for (const QByteArray& p : payloads)
        out += frame(p);
    return out;
}

TEST(Recovery, DamagedOrHostileRecordsAreRefusedAndChangeNothing)
{
    // Two shapes on page 1 with ranks 1 and 2, both in the whole-drawing frame.
    const QByteArray good = record({kHead + "\n1 1 1 {\"id\":1,\"text\":\"a\"}\n1 2 2 {\"id\":2}"});
    {
        Document doc(Syntax::point());
        // The untouched record must load, which shows that each bad case below fails for its own
        // fault.
        ASSERT_NO_THROW(Recovery::fromBytes(doc, good));
        EXPECT_EQ(doc.page(1).count(), 2);
    }
    QByteArray flipped = good;
    // Five bytes from the end is the quote after "id" in the last shape line. The frame length
    // still fits, so only the check sum can catch the change.
    flipped[flipped.size() - 5] = 'X';
    // says is a piece the error message must contain, not the whole message.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"another kind of file", "{\"format\":\"chertezh-drawing\"}", "not a Chertezh recovery record"},
        {"cut inside the meta data", good.left(40), "cut short"},
        {"no drawing after the meta data", record({}), "no drawing"},
        {"a byte changed", flipped, "check sum"},
        {"changes without a whole drawing first",
         record({R"({"full":false,"activePage":1,"nextPageId":2,"pages":[[1,"Page-1",3]]})"}), "whole drawing"},
        {"a line reaching into the drawing around it",
         record({kHead + "\n1 1 1 {\"id\":1}]},{\"id\":5,\"name\":\"X\",\"nextId\":9,\"shapes\":[{\"id\":2}"}),
         "not one object"},
        {"a shape on a page the drawing lacks", record({kHead + "\n7 1 1 {\"id\":1}"}), "not in the drawing"},
        {"a shape the file checks refuse", record({kHead + "\n1 1 1 {\"id\":1,\"cells\":{\"Bogus\":1}}"}),
         "unknown cell"},
        {"two shapes of one name", record({kHead + "\n1 1 1 {\"id\":1,\"name\":\"A\"}\n1 2 2 {\"id\":2,\"name\":\"A\"}"}),
         "named"},
        {"a huge frame length", "chertezh-recovery 2\n@99999999999999 00000000\n", "cut short"},
        {"a bad page list", record({R"({"full":true,"activePage":1,"nextPageId":2,"pages":[[1,2,3]]})"}), "page entry"},
        {"a file size no integer holds",
         "chertezh-recovery 2\n" + frame(QByteArray(kMeta).replace("\"fileSize\":-1", "\"fileSize\":1e300"))
             + frame(kHead),
         "meta data"},
        {"a record of the earlier version, without ranks",
         "chertezh-recovery 1\n" + frame(QByteArray(kMeta).replace("\"version\":2", "\"version\":1"))
             + frame(kHead + "\n1 1 {\"id\":1}"),
         "another version"},
        {"a shape line without a rank", record({kHead + "\n1 1 {\"id\":1,\"text\":\"a b\"}"}), "stacking rank"},
        {"an empty rank", record({kHead + "\n1 1  {\"id\":1}"}), "stacking rank"},
        {"a rank no 64-bit integer holds", record({kHead + "\n1 1 9223372036854775808 {\"id\":1}"}), "stacking rank"},
        {"a fraction for a rank", record({kHead + "\n1 1 1.5 {\"id\":1}"}), "stacking rank"},
        {"deep nesting", record({kHead + "\n1 1 1 {\"id\":1,\"x\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "}"}),
         "not one object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc(Syntax::point());
        // One rectangle beforehand, so a refusal that loaded anything at all would show as changed
        // file text.
        doc.drawRectangle(1, 0, 0, 1, 1);
        const QByteArray before = FileFormat::toJson(doc);
        try {
            Recovery::fromBytes(doc, c.bytes);
            // Getting past fromBytes is itself the failure.
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), err::File);
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.message().toStdString();
        }
        // After a refusal the document's file text must be exactly as before.
        EXPECT_EQ(FileFormat::toJson(doc), before);
    }
}

// Ranks set the order, a later frame's rank replaces an earlier one, and tied ranks (a
// restack cut between two frames) go by ID.
TEST(Recovery, RanksOfTheRecordSetTheStackingOrder)
{
    const QByteArray head = R"({"full":true,"activePage":1,"nextPageId":2,"pages":[[1,"Page-1",4]],"removed":[]})";
    const QByteArray change = R"({"full":false,"activePage":1,"nextPageId":2,"pages":[[1,"Page-1",4]]})";
    // Ranks -5, 9000000000 and 0 give order 1, 3, 2 from bottom to top. The middle rank does not
    // fit in 32 bits.
    const QByteArray three = head + "\n1 1 -5 {\"id\":1}\n1 2 9000000000 {\"id\":2}\n1 3 0 {\"id\":3}";
    const struct {
        const char* what;
        QByteArray bytes;
        QList<int> order;
    } cases[] = {
        {"whole drawing", record({three}), {1, 3, 2}},
        {"a later change", record({three, change + "\n1 1 9000000001 {\"id\":1}"}), {3, 2, 1}},
        {"tied ranks", record({three, change + "\n1 3 9000000000 {\"id\":3}"}), {1, 2, 3}},
    };
    // A later change gives shape 1 rank 9000000001, above shape 2, so the order is 3, 2, 1.
    // Setting shape 3 to 9000000000 ties it with shape 2, and the lower ID goes first: 1, 2, 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc(Syntax::point());
        Recovery::fromBytes(doc, c.bytes);
        EXPECT_EQ(doc.stackOrder(1), c.order);
    }
}

// A kill during a write leaves a last frame cut short: the changes in it were never
// complete, so the drawing as of the frame before is recovered.
TEST(Recovery, LastFrameCutShortIsLeftOut)
{
    const QByteArray base = record({kHead + "\n1 1 1 {\"id\":1,\"text\":\"kept\"}"});
    const QByteArray change = frame(R"({"full":false,"activePage":1,"nextPageId":2,"pages":[[1,"Page-1",3]]})"
                                    "\n1 1 1 {\"id\":1,\"text\":\"half\"}");
    // Cut 1 leaves only '@', cut 10 ends inside the frame's header line, and size - 1 drops only
    // the closing newline. Unlike a cut in the meta data, a cut in the last frame is left out, not
    // refused.
    for (const int cut : {1, 10, int(change.size()) - 1}) {
        Document doc(Syntax::point());
        // Must load without throwing and keep the text from the frame before.
        Recovery::fromBytes(doc, base + change.left(cut));
        EXPECT_EQ(doc.shape(1, 1).text, QStringLiteral("kept")) << cut;
    }
    Document doc(Syntax::point());
    Recovery::fromBytes(doc, base + change);
    EXPECT_EQ(doc.shape(1, 1).text, QStringLiteral("half"));
}

} // namespace
