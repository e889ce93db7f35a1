// File > Open recent: the last drawings, newest first, at most eight, without the ones
// that are gone.
#include "hosttest.h"

#include "recentfiles.h"
#include "testsupport/qtprint.h"

#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

namespace {

QString touch(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path;
}

} // namespace

TEST(RecentFiles, NewestFirstAtMostEightWithoutMissingFiles)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("settings.ini"));
    RecentFiles recent(settings);
    EXPECT_TRUE(recent.paths().isEmpty());

    QStringList files;
    for (int i = 0; i < 10; ++i) {
        files.append(touch(dir, QStringLiteral("d%1.chz").arg(i)));
        recent.add(files.last());
    }
    // The eight newest, newest first.
    QStringList expected;
    for (int i = 9; i >= 2; --i)
        expected.append(files[i]);
    EXPECT_EQ(recent.paths(), expected);

    // Opening one again moves it to the top, once.
    recent.add(files[5]);
    expected.removeAll(files[5]);
    expected.prepend(files[5]);
    EXPECT_EQ(recent.paths(), expected);

    // A relative path is kept as the file's full path.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    recent.add(QStringLiteral("d3.chz"));
    QDir::setCurrent(cwd);
    expected.removeAll(files[3]);
    expected.prepend(files[3]);
    EXPECT_EQ(recent.paths(), expected);

    // A file that is gone is dropped, from the settings too; the rest keep their order.
    QFile::remove(files[7]);
    expected.removeAll(files[7]);
    EXPECT_EQ(recent.paths(), expected);
    EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("recentFiles")).toStringList(), expected);
    // Another list over the same settings (another window) sees the same.
    EXPECT_EQ(RecentFiles(settings).paths(), expected);

    recent.clear();
    EXPECT_TRUE(recent.paths().isEmpty());
}

// The menu is filled as it opens: one numbered entry per file that is still there,
// then Clear list; an entry opens its file.
TEST(RecentFiles, MenuListsTheFilesAndOpensThem)
{
    QTemporaryDir dir;
    RecentFiles recent(dir.filePath(QStringLiteral("settings.ini")));
    const QString a = touch(dir, QStringLiteral("a&b.chz"));
    const QString b = touch(dir, QStringLiteral("b.chz"));
    const QString gone = touch(dir, QStringLiteral("gone.chz"));
    for (const QString& path : {gone, a, b})
        recent.add(path);
    QFile::remove(gone);

    QMenu menu;
    QStringList opened;
    recent.attach(&menu, [&](const QString& path) { opened.append(path); });
    emit menu.aboutToShow();
    QStringList texts;
    for (QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&1 b.chz"), QStringLiteral("&2 a&&b.chz"), QStringLiteral("--"),
                                  QStringLiteral("&Clear list")}));
    menu.actions()[1]->trigger();
    EXPECT_EQ(opened, QStringList{a});

    menu.actions().last()->trigger();   // Clear list
    emit menu.aboutToShow();
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_FALSE(menu.actions().first()->isEnabled());   // "No recent drawings"
    EXPECT_FALSE(menu.actions().last()->isEnabled());    // nothing to clear
}

// The window lists what it opens and saves, and opens from the list.
TEST(RecentFiles, WindowKeepsWhatItOpensAndSaves)
{
    QTemporaryDir dir;
    hosttest::Window w;
    w.window->recentFiles()->clear();
    const QString first = dir.filePath(QStringLiteral("first.chz"));
    const QString second = dir.filePath(QStringLiteral("second.chz"));
    w.window->saveFile(first);
    w.doc.drawRectangle(w.page(), 1, 1, 2, 2);
    w.window->saveFile(second);
    EXPECT_EQ(w.window->recentFiles()->paths(), (QStringList{second, first}));

    ASSERT_TRUE(w.window->fileOpenPath(first));
    EXPECT_EQ(w.window->filePath(), first);
    EXPECT_EQ(w.doc.activePage().count(), 0);
    EXPECT_EQ(w.window->recentFiles()->paths(), (QStringList{first, second}));
    // A file that cannot be opened is reported and changes nothing.
    EXPECT_FALSE(w.window->fileOpenPath(dir.filePath(QStringLiteral("missing.chz"))));
    EXPECT_EQ(w.errors.size(), 1);
    EXPECT_EQ(w.window->recentFiles()->paths(), (QStringList{first, second}));
    w.window->recentFiles()->clear();
}
