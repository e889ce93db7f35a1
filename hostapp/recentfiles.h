#pragma once
#include <QObject>
#include <QStringList>
#include <functional>

class QMenu;

// The drawings opened or saved last, newest first, kept in the settings (the
// program's own, or an INI file given for tests). Files that are gone are dropped
// when the list is read.
class RecentFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kMax = 8;

    explicit RecentFiles(QString settingsFile = {}, QObject* parent = nullptr);

    QStringList paths();
    void add(const QString& path);
    void clear();

    // Keeps a menu filled with the list, anew each time it opens: one entry per
    // file, then Clear list. open is called with the chosen file.
    void attach(QMenu* menu, std::function<void(const QString&)> open);

private:
    QStringList stored() const;
    void store(const QStringList& paths);

    QString settingsFile_;
};
