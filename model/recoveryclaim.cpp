/*
 * Finds a recovery record whose host has stopped, and holds it by taking the lock file beside it.
 * claimNewest scans the folder for record files. It skips any record whose lock another live
 * process holds, reads each remaining record's meta data and keeps the newest match together with
 * its lock. The destructor releases the lock and leaves the record for a later start. discard
 * deletes the record first and then releases the lock.
 */
#include "recoveryclaim.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace model {

ClaimedRecord::~ClaimedRecord()
{
    if (lock_)
        lock_->unlock();
}

void ClaimedRecord::discard()
{
    QFile::remove(info_.record);
    if (lock_)
        lock_->unlock(); // removes the lock file
    lock_.reset();
}

std::unique_ptr<ClaimedRecord> ClaimedRecord::claimNewest(const QString& folder, const QString& file, bool anyFile)
{
    const QDir dir(folder);
    const QFileInfoList found = dir.entryInfoList({QStringLiteral("*") + QLatin1String(Recovery::kSuffix)},
                                                  QDir::Files, QDir::Time);
    std::unique_ptr<ClaimedRecord> best;
    for (const QFileInfo& entry : found) {
        auto lock = std::make_unique<QLockFile>(entry.absoluteFilePath() + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);    // only a dead holder makes a lock stale
        if (!lock->tryLock(0))
            continue;                 // a running host's
        RecoveryInfo info;
        try {
            info = Recovery::readInfo(entry.absoluteFilePath());
        } catch (const Error& e) {
            // An unreadable record is still a candidate when anyFile is set; its age comes from
            // the file's own modification time.
            info.damage = e.message();
            info.record = entry.absoluteFilePath();
            info.changedAt = entry.lastModified().toMSecsSinceEpoch();
        }
        const bool matches = anyFile || (info.damage.isEmpty() && info.file == file);
        // A record that loses keeps its lock only until this iteration ends. Its QLockFile is then
        // destroyed and unlocks, and a replaced best's lock is released the same way.
        if (matches && (!best || info.changedAt > best->info().changedAt))
            best = std::make_unique<ClaimedRecord>(std::move(info), std::move(lock));
    }
    return best;
}

} // namespace model
