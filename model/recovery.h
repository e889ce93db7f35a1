#pragma once
#include "document.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace model {

// Crash recovery. While a drawing has unsaved changes, the host keeps a record of it
// in a per-user folder (never beside or in the user's file), one record per host
// process, locked by that process. A record is a text file:
//
//   chertezh-recovery 1
//   @<length> <crc32, 8 hex digits>
//   <payload>
//   @<length> <crc32>
//   ...
//
// Frame 1 is the meta data (JSON: the drawing's file, that file's size and time as
// it was last opened or saved). Frame 2 holds the whole drawing; every later frame
// the changes since the one before it:
//
//   {"full":true,"activePage":1,"nextPageId":2,"pages":[[1,"Page-1",4]],"removed":[1,2]}
//   1 3 {"id":3,"cells":{"PinX":1.5}}
//
// a header line (the page list in order, with each page's name and next shape ID;
// shapes removed as page/ID pairs), then one changed shape a line (page ID, shape ID,
// the shape as the drawing file writes it). A page that newly appears in the list
// starts empty; a page left out goes with its shapes. A frame cut short at the end
// of the record (never completed) is ignored; any other damage refuses the record.
struct RecoveryInfo {
    QString record;            // the record's path
    QString file;              // the drawing's file (absolute); empty for an untitled drawing
    qint64 fileSize = -1;      // that file as the drawing was last opened or saved (-1: none)
    qint64 fileModified = 0;   // its time then, ms since the epoch
    qint64 changedAt = 0;      // the record's last write, ms since the epoch
    QString damage;            // set when even the meta data cannot be read
    // The file was changed (or removed) on disk since the drawing was opened or saved.
    bool fileChangedOnDisk() const;
};

class Recovery {
public:
    static const char* const kSuffix;   // ".chzrec"
    // $XDG_STATE_HOME/chertezh/recovery, else ~/.local/state/chertezh/recovery.
    static QString defaultFolder();

    // The drawing a record holds, read with the drawing file's checks, into `document`
    // (undo history cleared; the caller marks it unsaved). Throws Error(File) naming the damage and
    // leaves the document as it was.
    static RecoveryInfo load(Document& document, const QString& recordPath);
    static RecoveryInfo fromBytes(Document& document, const QByteArray& record);
    // The meta data alone (a bounded read of the record's start).
    static RecoveryInfo readInfo(const QString& recordPath);
};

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

// Keeps the record of one document while it has unsaved changes. The changes are
// collected on the document's thread (which shapes and pages changed), copied at most
// once per interval, and written, synced and (for a whole drawing) renamed into place
// by a thread of its own, so that a kill loses at most about an interval and a write.
class RecoveryRecorder : public QObject {
    Q_OBJECT
public:
    RecoveryRecorder(Document& document, QString folder, QObject* parent = nullptr);
    // A clean end: the record goes.
    ~RecoveryRecorder() override;

    // The drawing's file, asked when a record starts; empty for an untitled drawing.
    std::function<QString()> filePath;
    // The drawing now is what its file holds (after Open, Save, New): the file's size
    // and time are noted for a later "changed on disk" check.
    void fileStored();
    // The same with the file's size and time given (those a recovered record noted).
    void setFileBase(const QString& file, qint64 size, qint64 modified);
    // Deletes the claimed record once this recorder's own record holds the drawing.
    void replaces(std::unique_ptr<ClaimedRecord> record);

    int intervalMs = 1000;
    QString recordPath() const { return recordPath_; }
    bool recording() const { return recording_; }
    // Hands what changed to the writer now, one slice of at most kSliceShapes shapes
    // (the rest follows from the event loop).
    void flush();
    static constexpr int kSliceShapes = 2'000;
    // Everything changed has been handed to the writer.
    bool settled() const;
    void flushAll() { while (!settled()) flush(); }
    // Waits until the writer has written everything handed to it.
    void waitWritten();
    // Time the document's thread spent copying changes for the writer.
    struct Pauses {
        qint64 count = 0;
        qint64 maxNs = 0;
        qint64 maxCpuNs = 0;   // the most time of the thread itself any one took
        qint64 totalNs = 0;
    };
    const Pauses& pauses() const { return pauses_; }

signals:
    void writeFailed(const QString& message);

private:
    struct Writer;
    void onModifiedChanged();
    void touch(int pageId, int shapeId);
    void start();
    void stop();
    void checkReplaced();

    Document& doc_;
    QString folder_;
    QString recordPath_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<Writer> writer_;
    QTimer timer_;
    bool recording_ = false;
    bool needFull_ = true;
    bool pagesDirty_ = false;
    QSet<quint64> dirty_;
    std::deque<std::pair<int, int>> pending_;   // pages to copy whole, with the shape ID to go on from
    bool dumping_ = false;          // a whole drawing is being handed over
    QSet<int> knownPages_;
    QString baseFile_;
    qint64 baseSize_ = -1;
    qint64 baseModified_ = 0;
    bool baseKnown_ = false;
    Pauses pauses_;
    std::unique_ptr<ClaimedRecord> replaced_;
    qint64 replacedAfter_ = 0;
    qint64 fullPosted_ = 0;
};

} // namespace model
