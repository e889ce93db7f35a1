#pragma once
#include "document.h"

#include <QByteArray>
#include <QString>

namespace model {

// Crash recovery. While a drawing has unsaved changes, the host keeps a record of it
// in a per-user folder (never beside or in the user's file), one record per host
// process, locked by that process. A record is a text file:
//
//   chertezh-recovery 2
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
//   1 3 7 {"id":3,"cells":{"PinX":1.5}}
//
// a header line (the page list in order, with each page's name and next shape ID;
// shapes removed as page/ID pairs), then one changed shape a line (page ID, shape ID,
// its rank in the page's stacking order, the shape as the drawing file writes it); a
// restack rewrites the lines of the shapes it moved. A page that newly appears in the list
// starts empty; a page left out goes with its shapes. A frame cut short at the end
// of the record (never completed) is ignored; any other damage refuses the record, and
// so does a record of another version (the number on its first line and in its meta data).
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

} // namespace model
