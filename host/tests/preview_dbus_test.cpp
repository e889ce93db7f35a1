// The construction preview calls from the add-on's link to a real host process: they
// travel in the generic form (typed batches do not carry them), and a refused one
// fails alone.
#include "dbus_hostprocess.h"

#include "host/dbuslink.h"
#include "host/objectmodel.h"

#include "testsupport/packdoubles.h"

#include <gtest/gtest.h>

using namespace host;
using chz::testing::HostProcess;

namespace {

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
    const CallHandle bad = link->call(QStringLiteral("SetPreview"),
                                      {0, source, packDoubles({3, 3}), QByteArray(), QStringList(), QByteArray()}, OnError::Continue);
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
    EXPECT_EQ(app.ActivePage().Shapes().Count(), count);
}

} // namespace
