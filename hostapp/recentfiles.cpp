/*
 * Keeps the recent-drawings list in the settings, opening a fresh QSettings on every read and
 * write so that changes made by other windows or programs are seen. paths() reads the stored list,
 * drops files that are gone, duplicates and anything past kMax, and writes the result back only
 * when it changed. add() moves a path to the front, and attach() rebuilds a menu from paths() each
 * time the menu is about to show.
 */
#include "recentfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <memory>

namespace {
const QString kKey = QStringLiteral("recentFiles");
} // namespace

RecentFiles::RecentFiles(QString settingsFile, QObject* parent)
    : QObject(parent), settingsFile_(std::move(settingsFile))
{
}

// A settings object per call: several windows and programs share the list.
QStringList RecentFiles::stored() const
{
    // An empty settingsFile_ selects the program's own settings; otherwise the given INI file is
    // used, so tests keep a separate list.
    const std::unique_ptr<QSettings> settings = settingsFile_.isEmpty()
        ? std::make_unique<QSettings>()
        : std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
    return settings->value(kKey).toStringList();
}

void RecentFiles::store(const QStringList& paths)
{
    const std::unique_ptr<QSettings> settings = settingsFile_.isEmpty()
        ? std::make_unique<QSettings>()
        : std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
    if (paths.isEmpty())
        settings->remove(kKey);
    else
        settings->setValue(kKey, paths);
}

QStringList RecentFiles::paths()
{
    const QStringList all = stored();
    QStringList present;
    // The stored order is kept, so the newest surviving entry stays first; for example, stored [a,
    // gone, a, b] gives [a, b].
    for (const QString& path : all)
        if (QFileInfo(path).isFile() && !present.contains(path) && present.size() < kMax)
            present.append(path);
    if (present != all)
        store(present);
    return present;
}

void RecentFiles::add(const QString& path)
{
    if (path.isEmpty())
        return;
    // Stored as an absolute path so that one file reached by different relative paths makes a
    // single entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = stored();
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > kMax)
        list.removeLast();
    store(list);
}

void RecentFiles::clear()
{
    store({});
}

void RecentFiles::attach(QMenu* menu, std::function<void(const QString&)> open)
{
    menu->setToolTipsVisible(true);   // the full path of each entry
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, open] {
        menu->clear();
        const QStringList list = paths();
        for (int i = 0; i < list.size(); ++i) {
            const QString path = list[i];
            // "&1 name.chz" ... "&8 name.chz": a digit key picks an entry.
            QString name = QFileInfo(path).fileName();
            // A single '&' would be read as a mnemonic marker; doubling it shows the character
            // literally.
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
            action->setToolTip(QDir::toNativeSeparators(path));
            action->setStatusTip(QDir::toNativeSeparators(path));
            connect(action, &QAction::triggered, menu, [open, path] { open(path); });
        }
        if (list.isEmpty())
            menu->addAction(tr("No recent drawings"))->setEnabled(false);
        menu->addSeparator();
        QAction* clear = menu->addAction(tr("&Clear list"), this, &RecentFiles::clear);
        clear->setEnabled(!list.isEmpty());
    });
}
