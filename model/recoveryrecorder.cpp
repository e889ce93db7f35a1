#include "recoveryrecorder.h"

#include "fileformat.h"
#include "recoveryformat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <time.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace model {

namespace {

using recoveryformat::frame;
using recoveryformat::kMagic;
using recoveryformat::kVersion;

struct PageHead {
    int id;
    QString name;
    int nextId;
};

// What the document's thread hands to the writer: copies, never references.
struct Changes {
    bool full = false;      // the first part of a whole drawing
    bool complete = false;  // the last part of a whole drawing
    Syntax syntax;
    int activePage = 0;
    int nextPageId = 0;
    std::vector<PageHead> pages;
    std::vector<std::pair<int, Shape>> shapes;
    std::vector<std::pair<int, int>> removed;
    QByteArray meta;   // with a full frame
    QByteArray defaultStyle;   // in every frame; empty for none
};

QByteArray payloadOf(const Changes& c)
{
    QByteArray out;
    out.reserve(qsizetype(c.shapes.size()) * 120 + qsizetype(c.pages.size()) * 24 + 128);
    out += c.full ? "{\"full\":true" : "{\"full\":false";
    out += ",\"activePage\":";
    out += QByteArray::number(c.activePage);
    out += ",\"nextPageId\":";
    out += QByteArray::number(c.nextPageId);
    if (!c.defaultStyle.isEmpty()) {
        out += ",\"defaultStyle\":";
        out += c.defaultStyle;
    }
    out += ",\"pages\":[";
    for (size_t i = 0; i < c.pages.size(); ++i) {
        out += i ? ",[" : "[";
        out += QByteArray::number(c.pages[i].id);
        out += ',';
        out += QJsonDocument(QJsonArray{c.pages[i].name}).toJson(QJsonDocument::Compact).chopped(1).sliced(1);
        out += ',';
        out += QByteArray::number(c.pages[i].nextId);
        out += ']';
    }
    out += "],\"removed\":[";
    for (size_t i = 0; i < c.removed.size(); ++i) {
        out += i ? "," : "";
        out += QByteArray::number(c.removed[i].first);
        out += ',';
        out += QByteArray::number(c.removed[i].second);
    }
    out += "]}";
    for (const auto& [page, shape] : c.shapes) {
        out += '\n';
        out += QByteArray::number(page);
        out += ' ';
        out += QByteArray::number(shape.id);
        out += ' ';
        out += QByteArray::number(shape.rank);
        out += ' ';
        FileFormat::appendShapeJson(out, shape, c.syntax);
    }
    return out;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

// The threads that write and sync the record, one job at a time in the order the work
// was handed over. The writer runs at the lowest priority, so the record never slows
// the work it records while a core is free; when every core is busy and a job has
// waited kOverdue, the rescuer, at normal priority, takes the jobs, so that a kill
// still loses at most about the interval and a write.
struct RecoveryRecorder::Writer {
    using Clock = std::chrono::steady_clock;
    static constexpr auto kOverdue = std::chrono::milliseconds(300);

    explicit Writer(RecoveryRecorder* owner, QString path) : owner_(owner), path_(std::move(path))
    {
        thread_ = std::thread([this] {
            ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
            serve(false);
        });
        rescuer_ = std::thread([this] { serve(true); });
    }
    ~Writer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        rescuer_.join();
        closeFile();
        closeTmp();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(job), Clock::now()});
            ++pending_;
        }
        wake_.notify_all();
    }
    void waitIdle()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0; });
    }

    // Called on the writer's thread.
    void write(const Changes& changes)
    {
        const QByteArray payload = frame(payloadOf(changes));
        if (changes.full) {
            // A whole drawing goes to a new file, which takes the place of the old one
            // only once complete and synced: the record always holds a whole drawing.
            closeTmp();
            tmpFd_ = ::open(tmpName().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            QByteArray head = kMagic;
            head += frame(changes.meta);
            if (tmpFd_ < 0 || !writeAll(tmpFd_, head))
                return failTmp();
            tmpSize_ = head.size();
        }
        if (tmpFd_ >= 0) {
            if (!writeAll(tmpFd_, payload))
                return failTmp();
            tmpSize_ += payload.size();
            if (!changes.complete)
                return;
            if (::fsync(tmpFd_) != 0 || ::rename(tmpName().constData(), QFile::encodeName(path_).constData()) != 0)
                return failTmp();
            syncFolder();
            closeFile();
            fd_ = std::exchange(tmpFd_, -1);
            base_ = tmpSize_;
            appended_ = 0;
            ++fullWritten_;
            return;
        }
        if (fd_ < 0)
            return; // the whole drawing could not be written: nothing to add to
        if (!writeAll(fd_, payload) || ::fdatasync(fd_) != 0) {
            fail(systemError());
            return;
        }
        appended_ += payload.size();
        // Replaying a long log would slow recovery: a whole drawing again when the
        // changes outgrow it.
        if (appended_ > std::max<qint64>(base_ * 2, 4 << 20))
            wantFull_ = true;
    }
    QByteArray tmpName() const { return QFile::encodeName(path_ + QStringLiteral(".tmp")); }
    void closeTmp()
    {
        if (tmpFd_ >= 0)
            ::close(tmpFd_);
        tmpFd_ = -1;
    }
    void failTmp()
    {
        fail(systemError());
        closeTmp();
        ::unlink(tmpName().constData());
    }
    void drop()
    {
        closeFile();
        closeTmp();
        ::unlink(tmpName().constData());
        QFile::remove(path_);
    }
    void closeFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void syncFolder()
    {
        const int dir = ::open(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    void fail(const QString& why)
    {
        QMetaObject::invokeMethod(owner_, [o = owner_, why, path = path_] {
            emit o->writeFailed(RecoveryRecorder::tr("The recovery record \"%1\" cannot be written: %2").arg(path, why));
        }, Qt::QueuedConnection);
    }

    RecoveryRecorder* owner_;
    QString path_;
    int fd_ = -1;
    int tmpFd_ = -1;       // a whole drawing being written
    qint64 tmpSize_ = 0;
    qint64 base_ = 0;
    qint64 appended_ = 0;
    std::atomic<bool> wantFull_{false};
    std::atomic<qint64> fullWritten_{0};

private:
    struct Job {
        std::function<void()> run;
        Clock::time_point posted;
    };

    // The writer takes every job as it comes; the rescuer only overdue ones. Both
    // drain what is left once stopped.
    void serve(bool rescuer)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (rescuer) {
                while (!stop_ && (jobs_.empty() || Clock::now() - jobs_.front().posted < kOverdue)) {
                    if (jobs_.empty())
                        wake_.wait(lock);
                    else
                        wake_.wait_until(lock, jobs_.front().posted + kOverdue);
                }
            } else {
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            }
            if (jobs_.empty())
                return; // stopped, nothing left
            lock.unlock();
            runOne();
            lock.lock();
        }
    }
    // One job, the oldest: never two at once, never out of order.
    void runOne()
    {
        std::lock_guard work(work_);
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job.run();
        job.run = nullptr; // the copies go here, not on the document's thread
        std::lock_guard lock(mutex_);
        if (--pending_ == 0)
            idle_.notify_all();
    }

    std::thread thread_;
    std::thread rescuer_;
    std::mutex mutex_;
    std::mutex work_;      // held while a job runs
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    int pending_ = 0;
    bool stop_ = false;
};

RecoveryRecorder::RecoveryRecorder(Document& document, QString folder, QObject* parent)
    : QObject(parent), doc_(document), folder_(std::move(folder))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RecoveryRecorder::flush);
    connect(&doc_, &Document::modifiedChanged, this, &RecoveryRecorder::onModifiedChanged);
    connect(&doc_, &Document::shapeAdded, this, &RecoveryRecorder::touch);
    connect(&doc_, &Document::shapeChanged, this, &RecoveryRecorder::touch);
    connect(&doc_, &Document::shapeRemoved, this, &RecoveryRecorder::touch);
    connect(&doc_, &Document::pagesChanged, this, [this] { touch(0, 0); });
    connect(&doc_, &Document::defaultStyleChanged, this, [this] { touch(0, 0); });
    connect(&doc_, &Document::contentReset, this, [this] {
        needFull_ = true;
        touch(0, 0);
    });
    if (doc_.isModified())
        start();
}

RecoveryRecorder::~RecoveryRecorder()
{
    stop();
    writer_.reset();
    lock_.reset(); // removes the lock file
    if (replaced_)
        replaced_->discard();
}

void RecoveryRecorder::fileStored()
{
    const QString file = filePath ? filePath() : QString();
    const QFileInfo info(file);
    const bool exists = !file.isEmpty() && info.exists();
    setFileBase(file, exists ? info.size() : -1, exists ? info.lastModified().toMSecsSinceEpoch() : 0);
}

void RecoveryRecorder::setFileBase(const QString& file, qint64 size, qint64 modified)
{
    baseFile_ = file;
    baseSize_ = size;
    baseModified_ = modified;
    baseKnown_ = true;
}

void RecoveryRecorder::replaces(std::unique_ptr<ClaimedRecord> record)
{
    if (!record)
        return;
    replaced_ = std::move(record);
    replacedAfter_ = fullPosted_ + (needFull_ || dumping_ ? 1 : 0);
    checkReplaced();
}

void RecoveryRecorder::checkReplaced()
{
    if (!replaced_)
        return;
    // Kept (and locked) until this recorder's own record holds the drawing, or the
    // drawing no longer needs a record (saved, discarded).
    if (recording_ && (!writer_ || writer_->fullWritten_.load() < replacedAfter_)) {
        QTimer::singleShot(100, this, &RecoveryRecorder::checkReplaced);
        return;
    }
    replaced_->discard();
    replaced_.reset();
}

void RecoveryRecorder::onModifiedChanged()
{
    if (doc_.isModified() && !recording_)
        start();
    else if (!doc_.isModified() && recording_)
        stop();
}

void RecoveryRecorder::touch(int pageId, int shapeId)
{
    if (!recording_)
        return;
    if (shapeId == 0)
        pagesDirty_ = true;
    else
        dirty_.insert(quint64(quint32(pageId)) << 32 | quint32(shapeId));
    if (!timer_.isActive())
        timer_.start(intervalMs);
}

void RecoveryRecorder::start()
{
    if (!writer_) {
        QDir().mkpath(folder_);
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Named by process and a random part: never another host's name, even for a
        // process ID used again.
        for (int attempt = 0; attempt < 8 && !lock_; ++attempt) {
            const QString name = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid())
                                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
            const QString path = QDir(folder_).filePath(name + QLatin1String(Recovery::kSuffix));
            auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
            lock->setStaleLockTime(0);
            if (!QFileInfo::exists(path) && lock->tryLock(0)) {
                lock_ = std::move(lock);
                recordPath_ = path;
            }
        }
        if (!lock_) {
            emit writeFailed(tr("The recovery record cannot be written: the folder \"%1\" cannot be used.").arg(folder_));
            return;
        }
        writer_ = std::make_unique<Writer>(this, recordPath_);
    }
    if (!baseKnown_)
        fileStored();
    recording_ = true;
    needFull_ = true;
    dirty_.clear();
    pending_.clear();
    // The whole drawing is copied at once: the record exists from the first change.
    flush();
}

void RecoveryRecorder::stop()
{
    timer_.stop();
    dirty_.clear();
    pending_.clear();
    dumping_ = false;
    pagesDirty_ = false;
    if (!recording_)
        return;
    recording_ = false;
    if (writer_)
        writer_->post([w = writer_.get()] { w->drop(); });
}

void RecoveryRecorder::flush()
{
    timer_.stop();
    if (!recording_ || !writer_)
        return;
    QElapsedTimer clock;
    clock.start();
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    if (writer_->wantFull_.exchange(false))
        needFull_ = true;
    auto changes = std::make_shared<Changes>();
    Changes& c = *changes;
    if (needFull_) {
        // Everything is copied anew, a slice at a time.
        c.full = true;
        dumping_ = true;
        needFull_ = false;
        pending_.clear();
        knownPages_.clear();
        dirty_.clear();
        pagesDirty_ = true;
        QJsonObject meta{{QStringLiteral("format"), QStringLiteral("chertezh-recovery")},
                         {QStringLiteral("version"), kVersion},
                         {QStringLiteral("file"), baseFile_},
                         {QStringLiteral("fileSize"), double(baseSize_)},
                         {QStringLiteral("fileModified"), double(baseModified_)},
                         {QStringLiteral("pid"), double(QCoreApplication::applicationPid())}};
        c.meta = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    }
    c.syntax = doc_.syntax();
    c.defaultStyle = FileFormat::defaultStyleJson(doc_.defaultStyle(), c.syntax);
    c.activePage = doc_.activePageId();
    c.nextPageId = doc_.nextPageId();
    c.pages.reserve(doc_.pages().size());
    QHash<int, const Page*> byId;
    byId.reserve(qsizetype(doc_.pages().size()));
    for (const auto& page : doc_.pages()) {
        c.pages.push_back({page->id(), page->name(), page->nextId()});
        byId.insert(page->id(), page.get());
        // A page the record does not hold yet (new, or back by an undo) is copied whole.
        if (pagesDirty_ && !knownPages_.contains(page->id()))
            pending_.push_back({page->id(), 0});
    }
    if (pagesDirty_) {
        knownPages_.clear();
        for (const auto& page : doc_.pages())
            knownPages_.insert(page->id());
        pagesDirty_ = false;
    }
    // At most one slice of shapes a turn, so the window's thread never stops for long;
    // the rest follows at once, after the events waiting meanwhile. Shapes are visited
    // in ID order along the page's map: a lookup per shape would cost more than its copy.
    qsizetype budget = kSliceShapes;
    while (budget > 0 && !pending_.empty()) {
        auto& [pageId, from] = pending_.front();
        const Page* page = byId.value(pageId);
        if (page) {
            const auto& shapes = page->shapes();
            auto it = shapes.lower_bound(from);
            for (; it != shapes.end() && budget > 0; ++it, --budget)
                c.shapes.emplace_back(pageId, *it->second);
            if (it != shapes.end()) {
                from = it->first;
                break;
            }
        }
        pending_.pop_front();
    }
    if (budget > 0 && !dirty_.isEmpty()) {
        std::vector<quint64> keys;
        keys.reserve(size_t(std::min<qsizetype>(budget, dirty_.size())));
        for (auto it = dirty_.begin(); budget > 0 && it != dirty_.end(); --budget) {
            keys.push_back(*it);
            it = dirty_.erase(it);
        }
        std::sort(keys.begin(), keys.end());
        const Page* page = nullptr;
        int pageId = 0;
        std::map<int, std::unique_ptr<Shape>>::const_iterator at;
        for (const quint64 key : keys) {
            const int keyPage = int(key >> 32);
            const int shapeId = int(quint32(key));
            if (keyPage != pageId || !page) {
                pageId = keyPage;
                page = byId.value(pageId);
                if (page)
                    at = page->shapes().begin();
            }
            if (!page)
                continue; // the page went: the page list drops it
            // Near keys (a build's new shapes) by stepping, far ones by a lookup.
            const auto end = page->shapes().end();
            int steps = 0;
            while (at != end && at->first < shapeId && steps++ < 16)
                ++at;
            if (at != end && at->first < shapeId)
                at = page->shapes().lower_bound(shapeId);
            if (at != end && at->first == shapeId)
                c.shapes.emplace_back(pageId, *at->second);
            else
                c.removed.emplace_back(pageId, shapeId);
        }
    }
    c.complete = dumping_ && pending_.empty();
    if (c.complete) {
        dumping_ = false;
        ++fullPosted_;
    }
    writer_->post([w = writer_.get(), changes = std::move(changes)] { w->write(*changes); });
    if (!pending_.empty() || !dirty_.isEmpty())
        timer_.start(0);
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const qint64 ns = clock.nsecsElapsed();
    const qint64 cpuNs = (cpu1.tv_sec - cpu0.tv_sec) * 1'000'000'000LL + (cpu1.tv_nsec - cpu0.tv_nsec);
    ++pauses_.count;
    pauses_.totalNs += ns;
    pauses_.maxNs = std::max(pauses_.maxNs, ns);
    pauses_.maxCpuNs = std::max(pauses_.maxCpuNs, cpuNs);
}

bool RecoveryRecorder::settled() const
{
    return !recording_ || (!needFull_ && !dumping_ && pending_.empty() && dirty_.isEmpty() && !pagesDirty_);
}

void RecoveryRecorder::waitWritten()
{
    if (writer_)
        writer_->waitIdle();
}

} // namespace model
