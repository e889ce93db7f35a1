#pragma once
#include "recoveryreader.h"

#include <QLockFile>
#include <memory>

namespace model {

// A stopped host's record, held (its lock taken) by this process so that no other
// host offers or takes it meanwhile.
class ClaimedRecord {
public:
    ClaimedRecord(RecoveryInfo info, std::unique_ptr<QLockFile> lock) : info_(std::move(info)), lock_(std::move(lock)) {}
    ~ClaimedRecord();   // lets go of it: it stays for a later start
    const RecoveryInfo& info() const { return info_; }
    void discard();     // deletes the record and its lock

    // The newest record of a host that is no longer running: for `file` (an absolute
    // path; empty: an untitled drawing), or for any drawing when `anyFile`. Records
    // being written by a running host are never taken.
    static std::unique_ptr<ClaimedRecord> claimNewest(const QString& folder, const QString& file, bool anyFile);

private:
    RecoveryInfo info_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace model
