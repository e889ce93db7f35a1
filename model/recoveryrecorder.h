#pragma once
#include "document.h"
#include "recoveryclaim.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace model {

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
