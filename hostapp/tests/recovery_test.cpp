// Crash recovery: the bar over a recorded drawing in process, and real host processes
// killed with SIGKILL in the middle of an edit session.
#include "host/tests/dbus_hostprocess.h"
#include "hosttest.h"
#include "model/fileformat.h"
#include "recoverybar.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares as empty instead
// of failing the test.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only regular files ending in .chzrec, by name; a folder that does not exist yet gives an empty
// list.
QStringList recordsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.chzrec")}, QDir::Files);
}

// A drawing saved as `file`, then changed in a host that stopped: its record, left
// without a holder in `folder`. Returns the drawing as the record holds it.
QByteArray leaveRecord(const QString& folder, const QString& file)
{
    // The first rectangle is saved and marked saved, so the file holds one shape and every later
    // edit is unsaved against it.
    model::Document doc(model::Syntax::point());
    doc.drawRectangle(1, 0, 0, 1, 1);
    model::FileFormat::save(doc, file);
    doc.markSaved();
    model::RecoveryRecorder recorder(doc, folder);
    // The record names the file by its absolute path, which the Recover test later expects as the
    // window's file path.
    recorder.filePath = [file] { return QFileInfo(file).absoluteFilePath(); };
    recorder.fileStored();
    // The second rectangle, its text and the new page exist only in the record, never in the file.
    const int id = doc.drawRectangle(1, 2, 2, 3, 4);
    doc.setText(1, id, QStringLiteral("unsaved"));
    doc.addPage(QStringLiteral("Second"));
    // Flushing and then waiting puts the record on disk before it is copied under the name of a
    // host that is gone.
    recorder.flushAll();
    recorder.waitWritten();
    // As a killed host leaves it: the record without a live lock.
    QFile::copy(recorder.recordPath(), QDir(folder).filePath(QStringLiteral("999999-dead.chzrec")));
    // The JSON of the edited drawing, which the tests compare with what a recovery gives.
    return model::FileFormat::toJson(doc);
}

// Members are built in declaration order: the temporary folder first, then the names inside it,
// then the record, and only then the window, so the record is already there when the window
// starts.
struct Bar : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("recovery"));
    QString file = dir.filePath(QStringLiteral("drawing.chz"));
    QByteArray recorded = leaveRecord(folder, file);
    hosttest::Window w;

    // The file is loaded into the window before the recovery is made over the same document and
    // window, and the offer for that path comes last.
    std::unique_ptr<HostRecovery> startWith(const QString& path)
    {
        w.window->loadFile(path);
        auto recovery = std::make_unique<HostRecovery>(w.doc, *w.window, folder);
        recovery->offer(path);
        return recovery;
    }
};

TEST_F(Bar, RecoverGivesTheDrawingUnderItsFileNameUnsavedAndSaveEndsTheRecord)
{
    // Taken before recovery so the test can show the user's file is left alone until a save.
    const QByteArray onDisk = readBytes(file);
    auto recovery = startWith(file);
    ASSERT_TRUE(recovery->bar()->isVisible());
    EXPECT_TRUE(recovery->bar()->text().contains(QLatin1String("not saved when the host stopped")));
    EXPECT_FALSE(recovery->bar()->text().contains(QLatin1String("changed on disk")));
    QTest::mouseClick(recovery->bar()->recoverButton(), Qt::LeftButton);

    EXPECT_FALSE(recovery->bar()->isVisible());
    EXPECT_EQ(model::FileFormat::toJson(w.doc), recorded);
    EXPECT_EQ(w.window->filePath(), QFileInfo(file).absoluteFilePath());
    // The recovered drawing is not in the file, so the document counts as modified.
    EXPECT_TRUE(w.doc.isModified());
    EXPECT_EQ(readBytes(file), onDisk);   // nothing written to the user's file yet
    // The stopped host's record goes once this host's own record holds the drawing.
    recovery->recorder().waitWritten();
    // The stopped host's record is removed some time after the write, so this polls for up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(QDir(folder).filePath(QStringLiteral("999999-dead.chzrec"))); }, 5000));
    EXPECT_EQ(recordsIn(folder).size(), 1);

    // Saving writes the recovered drawing to the file and ends this host's record, leaving the
    // folder empty.
    ASSERT_TRUE(w.window->fileSave());
    recovery->recorder().waitWritten();
    EXPECT_TRUE(recordsIn(folder).isEmpty());
    EXPECT_EQ(readBytes(file), recorded);
}

TEST_F(Bar, DiscardDeletesTheRecordAndKeepsTheDrawing)
{
    auto recovery = startWith(file);
    const QByteArray opened = model::FileFormat::toJson(w.doc);
    QTest::mouseClick(recovery->bar()->discardButton(), Qt::LeftButton);
    EXPECT_FALSE(recovery->bar()->isVisible());
    // After a discard nothing is offered any more, and the opened file's drawing stays as loaded
    // and unmodified.
    EXPECT_EQ(recovery->offered(), nullptr);
    EXPECT_TRUE(recordsIn(folder).isEmpty());
    EXPECT_EQ(model::FileFormat::toJson(w.doc), opened);
    EXPECT_FALSE(w.doc.isModified());
}

TEST_F(Bar, FileChangedOnDiskSinceIsOfferedWithAWarning)
{
    // The pause gives the rewrite of the file a later time than the saving done while the record
    // was left.
    QThread::msleep(20);
    model::Document other(model::Syntax::point());
    other.drawRectangle(1, 5, 5, 6, 6);
    other.drawRectangle(1, 7, 7, 8, 8);
    // The file now holds a different two-shape drawing, which is what the window opens.
    model::FileFormat::save(other, file);
    auto recovery = startWith(file);
    ASSERT_NE(recovery->offered(), nullptr);
    EXPECT_TRUE(recovery->offered()->fileChangedOnDisk());
    EXPECT_TRUE(recovery->bar()->text().contains(QLatin1String("changed on disk")));
    // Applied only when asked, and then the warning stays with the new record.
    EXPECT_EQ(w.doc.shapeCount(), 2);
    recovery->recover();
    EXPECT_EQ(model::FileFormat::toJson(w.doc), recorded);
    recovery->recorder().waitWritten();
    // The new record made from the recovered drawing keeps the changed-on-disk flag.
    EXPECT_TRUE(model::Recovery::readInfo(recovery->recorder().recordPath()).fileChangedOnDisk());
}

TEST_F(Bar, DamagedRecordIsRefusedInTheBarAndChangesNothing)
{
    const QString record = QDir(folder).filePath(QStringLiteral("999999-dead.chzrec"));
    QByteArray bytes = readBytes(record);
    // The third byte from the end is set to 'x', or to 'y' where it already was 'x', so the record
    // always differs from what was written.
    bytes[bytes.size() - 3] = bytes[bytes.size() - 3] == 'x' ? 'y' : 'x';
    {
        // The inner scope closes the file before the host reads the record.
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    const QByteArray onDisk = readBytes(file);
    auto recovery = startWith(file);
    const QByteArray opened = model::FileFormat::toJson(w.doc);
    QTest::mouseClick(recovery->bar()->recoverButton(), Qt::LeftButton);
    // A refused recovery keeps the bar up with the recover button disabled, and leaves the
    // drawing, the file and the record as they were.
    EXPECT_TRUE(recovery->bar()->isVisible());
    EXPECT_TRUE(recovery->bar()->text().contains(QLatin1String("damaged"))) << recovery->bar()->text().toStdString();
    EXPECT_FALSE(recovery->bar()->recoverButton()->isEnabled());
    EXPECT_EQ(model::FileFormat::toJson(w.doc), opened);
    EXPECT_FALSE(w.doc.isModified());
    EXPECT_EQ(readBytes(file), onDisk);
    EXPECT_TRUE(QFile::exists(record));
}

// --- real host processes ----------------------------------------------------

QDBusMessage call(const QString& service, const QString& method, const QVariantList& args = {})
{
    // A blocking call on the host's object and interface with a 10 s limit; a failure comes back
    // as an error message instead of throwing.
    QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/org/chertezh/Host"),
                                                    QStringLiteral("org.chertezh.Host1"), method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
}

// One real host process with its own state home; the constructor returns only after the process
// reports that it is ready.
struct Host {
    chz::testing::HostProcess process;
    Host(const QString& stateHome, const QStringList& arguments = {})
        : process(QStringLiteral(CHZ_HOST_BINARY), {}, arguments, stateHome)
    {
        QString why;
        // EXPECT and not ASSERT, since a fatal Google Test assertion cannot be used in a
        // constructor.
        EXPECT_TRUE(process.waitUntilReady(&why)) << why.toStdString();
    }
    QDBusMessage operator()(const QString& method, const QVariantList& args = {}) const
    {
        return call(process.service(), method, args);
    }
    // SIGKILL lets the host neither flush nor remove its record, as after a crash.
    void kill()
    {
        ::kill(pid_t(process.process().processId()), SIGKILL);
        process.process().waitForFinished(5000);
    }
    QList<int> shapeIds() const
    {
        // Shape IDs of page 0, cast from the first argument of the reply.
        return qdbus_cast<QList<int>>((*this)(QStringLiteral("ShapeIds"), {0}).arguments().value(0));
    }
    QString text(int id) const
    {
        // The shape is named to the host as "id:N".
        return (*this)(QStringLiteral("Text"), {0, QStringLiteral("id:%1").arg(id)}).arguments().value(0).toString();
    }
};

// An edit session killed at several moments: what the next host recovers is every
// edit answered more than 2 s before the kill, and only edits that were made.
TEST(RecoveryProcess, KillLosesAtMostTheLastTwoSecondsAndInventsNothing)
{
    // After 300 ms no edit is yet 2 s old, so nothing has to survive; after 2600 ms the edits
    // answered in about the first 600 ms must be there.
    for (const int killAfterMs : {300, 2600}) {
        SCOPED_TRACE(killAfterMs);
        QTemporaryDir state;
        QHash<int, QString> made;        // shape ID -> its text
        QList<qint64> answeredAt;        // per edit, in session time
        QElapsedTimer session;
        {
            Host host(state.path());
            session.start();
            // Edits go on until the kill time; i % 7 spreads the rectangles over seven places
            // along x.
            for (int i = 0; session.elapsed() < killAfterMs; ++i) {
                const QDBusMessage r = host(QStringLiteral("DrawRectangle"), {0, 1.0 + i % 7, 1.0, 2.0 + i % 7, 2.0});
                ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
                const int id = r.arguments().value(0).toInt();
                const QString text = QStringLiteral("edit %1").arg(i);
                made.insert(id, text);
                ASSERT_EQ(host(QStringLiteral("SetText"), {0, QStringLiteral("id:%1").arg(id), text}).type(),
                          QDBusMessage::ReplyMessage);
                // An edit counts as answered only once its SetText has replied.
                answeredAt.append(session.elapsed());
                QThread::msleep(20);
            }
            host.kill();
        }
        // Taken after the kill has returned, so it is at or after the moment the process died.
        const qint64 killedAt = session.elapsed();
        // A new host over the same state home, told to recover.
        Host next(state.path(), {QStringLiteral("--recover")});
        const QList<int> ids = next.shapeIds();
        for (const int id : ids) {
            // A recovered shape must be one this session made, so the recovery invents nothing.
            ASSERT_TRUE(made.contains(id)) << "shape " << id << " was never made";
            const QString text = next.text(id);
            // Only the last shape may be without its text: the record can hold a rectangle whose
            // SetText had not reached it yet.
            EXPECT_TRUE(text == made[id] || (text.isEmpty() && id == ids.last())) << text.toStdString();
        }
        // Counts the edits answered more than 2000 ms before the kill, the ones a recovery must
        // keep.
        const int mustHave = int(std::count_if(answeredAt.begin(), answeredAt.end(),
                                               [&](qint64 t) { return t < killedAt - 2000; }));
        EXPECT_GE(ids.size(), mustHave) << "of " << answeredAt.size() << " edits";
        // Shapes come in ID order: the ones kept are the oldest.
        for (int i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], i + 1);
    }
}

// Two running hosts write records of their own; after both are killed, two new hosts
// each take a different one, and the bus tells what waits before it is taken.
TEST(RecoveryProcess, HostsNeverShareARecord)
{
    QTemporaryDir state;
    // The records are looked for under chertezh/recovery in the shared state home.
    const QString folder = state.filePath(QStringLiteral("chertezh/recovery"));
    {
        Host a(state.path());
        Host b(state.path());
        // Host a has one shape and host b two, so the counts tell their records apart.
        a(QStringLiteral("DrawRectangle"), {0, 1.0, 1.0, 2.0, 2.0});
        b(QStringLiteral("DrawRectangle"), {0, 1.0, 1.0, 2.0, 2.0});
        b(QStringLiteral("DrawRectangle"), {0, 3.0, 1.0, 4.0, 2.0});
        // Waits until each running host has written a record of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordsIn(folder).size() == 2; }, 5000));
        // A host started beside them finds nothing to take: both records are alive.
        Host c(state.path());
        // The first value of the offer is false: neither record can be taken while its host lives.
        EXPECT_FALSE(c(QStringLiteral("RecoveryOffer")).arguments().value(0).toBool());
        QThread::msleep(1500); // b's second shape reaches its record
        a.kill();
        b.kill();
    }
    Host first(state.path());
    Host second(state.path());
    QSet<int> counts;
    for (const Host* h : {&first, &second}) {
        const QList<QVariant> offer = (*h)(QStringLiteral("RecoveryOffer")).arguments();
        // Each offer has four values: something to take, an empty second value, and a false
        // fourth.
        ASSERT_EQ(offer.size(), 4);
        EXPECT_TRUE(offer[0].toBool());
        EXPECT_EQ(offer[1].toString(), QString());
        EXPECT_FALSE(offer[3].toBool());
        if (h == &first) {
            // Recovering replaces the drawing: never over unsaved changes.
            (*h)(QStringLiteral("DrawRectangle"), {0, 5.0, 5.0, 6.0, 6.0});
            // With an unsaved shape the resolve is refused with the Unsaved error, and the offer
            // is still there afterwards.
            const QDBusMessage refused = (*h)(QStringLiteral("ResolveRecovery"), {true});
            EXPECT_EQ(refused.errorName(), QStringLiteral("org.chertezh.Host1.Error.Unsaved"));
            EXPECT_TRUE((*h)(QStringLiteral("RecoveryOffer")).arguments().value(0).toBool());
            (*h)(QStringLiteral("Undo"));
        }
        const QDBusMessage resolved = (*h)(QStringLiteral("ResolveRecovery"), {true});
        ASSERT_EQ(resolved.type(), QDBusMessage::ReplyMessage) << resolved.errorMessage().toStdString();
        counts.insert(h->shapeIds().size());
    }
    // One host got a's single shape and the other b's two, so no record was taken twice.
    EXPECT_EQ(counts, (QSet<int>{1, 2}));
    // Once a host has resolved its offer, asking again is an error.
    const QDBusMessage again = first(QStringLiteral("ResolveRecovery"), {true});
    EXPECT_EQ(again.type(), QDBusMessage::ErrorMessage);
}

// --recover with a file opens that file's record, not the file, and leaves the file
// as it was; without a record it opens the file.
TEST(RecoveryProcess, RecoverOptionOpensTheFilesRecord)
{
    QTemporaryDir state;
    const QString file = state.filePath(QStringLiteral("d.chz"));
    model::Document doc(model::Syntax::point());
    doc.drawRectangle(1, 0, 0, 1, 1);
    model::FileFormat::save(doc, file);
    const QByteArray onDisk = readBytes(file);
    {
        // Started on the file, so the host's record belongs to that file.
        Host host(state.path(), {file});
        host(QStringLiteral("DrawRectangle"), {0, 1.0, 1.0, 2.0, 2.0});
        // The file already holds shape 1, so the new rectangle is shape 2.
        host(QStringLiteral("SetText"), {0, QStringLiteral("id:2"), QStringLiteral("kept")});
        // Waits more than 2 s before the kill, so both edits reach the record.
        QThread::msleep(2200);
        host.kill();
    }
    model::FileFormat::save(model::Document(model::Syntax::point()), state.filePath(QStringLiteral("other.chz")));
    {
        // other.chz has no record, so --recover opens the file itself, which is empty.
        Host other(state.path(), {QStringLiteral("--recover"), state.filePath(QStringLiteral("other.chz"))});
        EXPECT_TRUE(other.shapeIds().isEmpty());
    }
    Host host(state.path(), {QStringLiteral("--recover"), file});
    EXPECT_EQ(host.shapeIds(), (QList<int>{1, 2}));
    EXPECT_EQ(host.text(2), QStringLiteral("kept"));
    // Recovering left the file as it was on disk.
    EXPECT_EQ(readBytes(file), onDisk);
    host(QStringLiteral("Save"), {file});
    EXPECT_NE(readBytes(file), onDisk);
    // Saving writes the file and ends its record, and the folder empties within 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordsIn(state.filePath(QStringLiteral("chertezh/recovery"))).isEmpty(); }, 5000));
}

} // namespace
