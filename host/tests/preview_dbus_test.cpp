// The construction preview calls from the add-on's link to a real host process: they
// travel in the generic form (typed batches do not carry them), and a refused one
// fails alone.
#include "dbus_hostprocess.h"

#include "host/dbuslink.h"
#include "host/objectmodel.h"

#include "testsupport/packdoubles.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace host;
using chz::testing::HostProcess;

namespace {

// Generic SetPreview and ClearPreview calls are queued with OnError::Continue in one batch, so a
// refused call among them does not stop the rest. The copy numbers and letter places are passed
// packed as doubles.
TEST(PreviewOverDBus, SetAndClearReachTheHostWithoutChangingTheDrawing)
{
    HostProcess host{QStringLiteral(CHZ_HOST_BINARY)};
    QString why;
    ASSERT_TRUE(host.waitUntilReady(&why)) << why.toStdString();
    auto link = std::make_shared<DBusLink>(QDBusConnection::sessionBus(), host.service());
    const Application app(link);
    const int source = app.ActivePage().DrawRectangle(1, 1, 2, 2).ID();
    const int count = app.ActivePage().Shapes().Count();

    const CallHandle shown = link->call(QStringLiteral("SetPreview"),
                                        {0, source, packDoubles({3, 3, 0.5, 4, 4, 0}), QByteArray(), QStringList(), QByteArray()},
                                        OnError::Continue);
    // Two numbers instead of the six above. This call is refused alone with BadArgument, while the
    // calls after it still end Done.
    const CallHandle bad = link->call(QStringLiteral("SetPreview"),
                                      {0, source, packDoubles({3, 3}), QByteArray(), QStringList(), QByteArray()}, OnError::Continue);
    // No source shape and no copies: only one letter, with four numbers for its place.
    const CallHandle letters = link->call(QStringLiteral("SetPreview"),
                                          {0, 0, QByteArray(), QByteArray(), QStringList{QStringLiteral("Ж")}, packDoubles({1, 1, 0, 0.2})},
                                          OnError::Continue);
    const CallHandle cleared = link->call(QStringLiteral("ClearPreview"), {}, OnError::Continue);
    link->flush();
    EXPECT_EQ(shown->status, CallState::Done) << shown->errorMessage.toStdString();
    EXPECT_EQ(bad->status, CallState::Failed);
    EXPECT_EQ(bad->errorName, QStringLiteral("BadArgument")) << bad->errorName.toStdString();
    EXPECT_EQ(letters->status, CallState::Done) << letters->errorMessage.toStdString();
    EXPECT_EQ(cleared->status, CallState::Done);
    // Showing and clearing a preview leaves the number of shapes unchanged.
    EXPECT_EQ(app.ActivePage().Shapes().Count(), count);
}

// A large preview goes as a sealed memory file; the host refuses a bad one alone, and
// a client sending it any other descriptor directly gets a named refusal.
TEST(PreviewOverDBus, LargePreviewTravelsAsASealedMemoryFile)
{
    HostProcess host{QStringLiteral(CHZ_HOST_BINARY)};
    QString why;
    ASSERT_TRUE(host.waitUntilReady(&why)) << why.toStdString();
    auto link = std::make_shared<DBusLink>(QDBusConnection::sessionBus(), host.service());
    // The test needs descriptor passing on the session bus, because the shared preview travels as
    // a file descriptor.
    ASSERT_TRUE(QDBusConnection::sessionBus().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    const Application app(link);
    const int source = app.ActivePage().DrawRectangle(1, 1, 2, 2).ID();

    std::vector<double> many;
    // Each group pushed below is three doubles, 24 bytes. One group more than
    // kSharedPreviewBytes/24 makes the packed numbers at least kSharedPreviewBytes long, large
    // enough for the memory file route.
    const int count = int(DBusLink::kSharedPreviewBytes / 24) + 1;
    for (int i = 0; i < count; ++i)
        many.insert(many.end(), {i * 0.01, 2.0, 0.1});
    ASSERT_GE(qsizetype(many.size() * sizeof(double)), DBusLink::kSharedPreviewBytes);
    const QByteArray good = packDoubles(many);
    // A NaN in the middle number of group 1234, at index 3*1234+1 = 3703, which is the number the
    // refusal message names.
    many[3 * 1234 + 1] = std::nan("");
    const QByteArray bad = packDoubles(many);
    const CallHandle shown = link->call(QStringLiteral("SetPreview"),
                                        {0, source, good, QByteArray(), QStringList(), QByteArray()}, OnError::Continue);
    const CallHandle refused = link->call(QStringLiteral("SetPreview"),
                                          {0, source, bad, QByteArray(), QStringList(), QByteArray()}, OnError::Continue);
    // A typed call after the two previews returns a new id, and the preview calls' results are
    // checked right after it.
    const int after = app.ActivePage().DrawRectangle(3, 3, 4, 4).ID(); // the sequence goes on
    EXPECT_GT(after, source);
    EXPECT_EQ(shown->status, CallState::Done) << shown->errorMessage.toStdString();
    ASSERT_EQ(refused->status, CallState::Failed);
    EXPECT_EQ(refused->errorName, QStringLiteral("BadArgument"));
    EXPECT_TRUE(refused->errorMessage.startsWith(QLatin1String("SetPreviewShared: number 3703 of copies")))
        << refused->errorMessage.toStdString();

    // The same from the numbers themselves: written straight into the file when large,
    // through the bus when small or when the counts do not match.
    std::vector<double> bad2 = many;
    // bad2 keeps the NaN, and many gets its number back, so the same numbers go through setPreview
    // once good and once bad.
    many[3 * 1234 + 1] = 2.0;
    const CallHandle numbers = link->setPreview(0, source, many, {}, {}, {}, OnError::Continue);
    const CallHandle badNumbers = link->setPreview(0, source, bad2, {}, {}, {}, OnError::Continue);
    // Thirty doubles, ten groups, are small enough to go through the bus rather than the file.
    const std::vector<double> small(many.begin(), many.begin() + 30);
    const CallHandle smallNumbers = link->setPreview(0, source, small, {}, {}, {}, OnError::Continue);
    const double place[] = {1, 1, 0, 0.2};
    // A place for one letter but no letters: the counts differ, so the call takes the bus route
    // and is refused.
    const CallHandle placesWithoutLetters = link->setPreview(0, source, many, {}, {}, place, OnError::Continue);
    link->flush();
    EXPECT_EQ(numbers->status, CallState::Done) << numbers->errorMessage.toStdString();
    EXPECT_EQ(smallNumbers->status, CallState::Done) << smallNumbers->errorMessage.toStdString();
    ASSERT_EQ(badNumbers->status, CallState::Failed);
    EXPECT_TRUE(badNumbers->errorMessage.startsWith(QLatin1String("SetPreviewShared: number 3703 of copies")))
        << badNumbers->errorMessage.toStdString();
    ASSERT_EQ(placesWithoutLetters->status, CallState::Failed);
    EXPECT_EQ(placesWithoutLetters->errorName, QStringLiteral("BadArgument"));
    EXPECT_TRUE(placesWithoutLetters->errorMessage.startsWith(QLatin1String("SetPreview: 0 letters but 1")))
        << placesWithoutLetters->errorMessage.toStdString();

    // Straight to the method, as any client may: a pipe and an unsealed memory file.
    int ends[2];
    // Calls SetPreviewShared directly with a pipe's read end, and with a memory file that holds
    // the first 48 bytes of good but was never sealed. Both must come back as a BadArgument error.
    ASSERT_EQ(::pipe(ends), 0);
    const int unsealed = ::memfd_create("test", MFD_CLOEXEC);
    ASSERT_EQ(::write(unsealed, good.constData(), 48), 48);
    for (const int fd : {ends[0], unsealed}) {
        QDBusMessage m = QDBusMessage::createMethodCall(host.service(), QStringLiteral("/org/chertezh/Host"),
                                                        QStringLiteral("org.chertezh.Host1"), QStringLiteral("SetPreviewShared"));
        m << 0 << source << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << 2 << 0 << QStringList();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_TRUE(reply.errorName().endsWith(QLatin1String(".BadArgument"))) << reply.errorName().toStdString();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(unsealed);
    // Only the source and the rectangle drawn after it exist. No preview, whether taken or
    // refused, added a shape.
    EXPECT_EQ(app.ActivePage().Shapes().Count(), 2);
}

// The host tells which shapes changed, gathered: a client showing a preview follows
// the shapes it read without asking.
TEST(PreviewOverDBus, ShapesChangedNamesTheShapesGathered)
{
    HostProcess host{QStringLiteral(CHZ_HOST_BINARY)};
    QString why;
    ASSERT_TRUE(host.waitUntilReady(&why)) << why.toStdString();
    auto link = std::make_shared<DBusLink>(QDBusConnection::sessionBus(), host.service());
    const Application app(link);
    const int page = app.ActivePage().ID();
    // Each shapesChanged signal is recorded as its page and the ids it names.
    QList<QPair<int, QList<int>>> seen;
    QObject::connect(link.get(), &Link::shapesChanged, link.get(),
                     [&](int p, const QList<int>& ids) { seen.append({p, ids}); });
    // Runs the event loop in short slices until the condition holds or five seconds pass, since
    // the signals arrive through it. Returns the final check.
    auto waitFor = [&](auto done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return done();
    };
    // True when any recorded signal for this page names the id.
    auto named = [&](int id) {
        for (const auto& s : seen)
            if (s.first == page && s.second.contains(id))
                return true;
        return false;
    };

    const Shape a = app.ActivePage().DrawRectangle(1, 1, 2, 2);
    const int moved = a.ID();
    ASSERT_TRUE(waitFor([&] { return named(moved); }));
    // Cleared so that only a signal sent after the cell change can satisfy the next wait.
    seen.clear();
    a.Cells(QStringLiteral("PinX")).setResultIU(3);
    link->flush();
    ASSERT_TRUE(waitFor([&] { return named(moved); }));

    // Many changes at once: a few signals naming no shape, not one a change.
    seen.clear();
    // Four hundred rectangles go in one flush. The test expects at least one signal with an empty
    // id list, fewer than 40 signals in all, and none naming more than 256 shapes.
    for (int i = 0; i < 400; ++i)
        link->queue(QStringLiteral("DrawRectangle"), {page, 1.0, 1.0, 2.0, 2.0});
    link->flush();
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.second.isEmpty(); });
    }));
    // Extra time and one more pass of events, so that signals sent late still count against the
    // limit.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_LT(seen.size(), 40);
    for (const auto& s : seen)
        EXPECT_LE(s.second.size(), 256);
}

} // namespace
