/*
 * Runs operation calls on a LibreOffice Draw document through a plugin's Port, on one worker
 * thread, and puts each answer back into the caller's CallHandle. call() turns an operation name
 * and its arguments into a lo::draw::Call, or answers it locally, and queues it. sendQueued()
 * packs the queue into a Batch, adds a document check first when a guard is set, and posts it to
 * the worker. collect() waits, up to each batch's bound, for the oldest batches and fills their
 * handles. State the worker touches lives in a shared Shared, so a worker stuck in the office can
 * outlive the link. After a Stop failure, later batches of the same epoch are skipped until
 * throwFirstFailure() raises the epoch.
 */
#include "lolink.h"

#include "lo/draw/port.h"

#include <QCoreApplication>
#include <csignal>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace host {

namespace {

using lo::draw::Op;
using Clock = std::chrono::steady_clock;

// Both conversions work on UTF-16 code units, so the lengths are counted in code units rather than
// characters.
QString fromU16(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
std::u16string toU16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

// Only the status and the error fields change; any value already in the handle stays.
void setFailed(const CallHandle& h, const QString& name, const QString& message)
{
    h->status = CallState::Failed;
    h->errorName = name;
    h->errorMessage = message;
}

// There is one entry for each call() in the order made. The office Call list holds only the
// non-local entries, so collect() lines up results by passing over the local ones.
struct Queued {
    CallHandle handle;
    OnError onError;
    bool local = false;     // answered here, never sent to the office
    CallState localAnswer;
};

// A batch handed to the worker. The worker writes `results` and then `done`; the
// caller's thread reads them only after seeing `done`.
struct Batch {
    std::vector<Queued> entries;
    std::vector<lo::draw::Call> calls; // the office's calls, in entry order (after the guard)
    std::vector<lo::draw::Result> results;
    int offset = 0; // 1 when the document's check leads the batch
    // The link's epoch at send time; the worker compares it with failedEpoch.
    int epoch = 0;
    // Set by the worker when the batch was not run, either because its epoch had failed or because
    // there was no port.
    bool skipped = false;
    // How long collect() waits for this batch before it calls the link stalled.
    int boundMs = 0;
    bool done = false; // under Shared::mutex
};

// What the worker and the caller share; it outlives a link whose worker is stuck.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool quit = false;
    int failedEpoch = -1; // batches of this epoch and before do not run after a failure
    std::unique_ptr<lo::draw::Port> port;
    QLibrary library;
    // The link to tell of selection changes; cleared when it goes.
    std::mutex linkMutex;
    QPointer<LoLink> link;

    // The notify comes after the lock is released, so a woken waiter can take the mutex at once.
    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        changed.notify_all();
    }
    // Jobs run in the order posted. The loop ends only when quit is set and no job is left, so
    // jobs posted before quit still run.
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return quit || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // The job runs without the mutex, so the caller can post new jobs and wait on
            // `changed` while the office works.
            job();
        }
    }
};

// Parses the plain number text a formula cell is given (either decimal separator).
bool numberOf(QString text, double* value)
{
    text = text.trimmed();
    // A comma counts as the decimal point: " 2,5 " reads as 2.5, while "1,000.5" becomes "1.000.5"
    // and fails.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    *value = text.toDouble(&ok);
    // A parse that gives a non-finite value counts as a failure.
    return ok && std::isfinite(*value);
}

} // namespace

// queue and calls hold what has not been sent yet, and inFlight holds the posted batches oldest
// first. firstFailure is the first Stop failure not yet thrown; while it is set, new calls are
// skipped.
struct LoLink::Private {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread worker;
    std::vector<Queued> queue;
    std::vector<lo::draw::Call> calls;
    std::deque<std::shared_ptr<Batch>> inFlight;
    CallHandle firstFailure;
    int epoch = 0;
    bool stalled = false;
    bool gone = false;

    // Entry `from` fails with the given error and becomes firstFailure if none is held yet; every
    // later entry is Skipped. A `from` past the end changes nothing.
    void stopAt(std::vector<Queued>& entries, size_t from, const QString& name, const QString& message)
    {
        if (from >= entries.size())
            return;
        setFailed(entries[from].handle, name, message);
        if (!firstFailure)
            firstFailure = entries[from].handle;
        for (size_t i = from + 1; i < entries.size(); ++i)
            entries[i].handle->status = CallState::Skipped;
    }
};

// The path beside the executable is tried first, then ../lib/massiv. If neither exists, the
// uncleaned first path is returned so the load error names it.
QString LoLink::defaultPluginPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + QStringLiteral("/libmassiv_lo.so"),
                                     dir + QStringLiteral("/../lib/massiv/libmassiv_lo.so")})
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    return dir + QStringLiteral("/libmassiv_lo.so");
}

LoLink::LoLink(const QString& pluginPath, const QString& connection, QObject* parent)
    : Link(parent), d(std::make_unique<Private>())
{
    // The UNO bridge writes to the office's pipe from its own threads: an office that
    // ended must give a failed write, not a SIGPIPE that ends this process.
    ::signal(SIGPIPE, SIG_IGN);
    // The lambdas below capture this shared_ptr and not `d`, so the worker keeps Shared alive even
    // after the link is destroyed.
    const std::shared_ptr<Shared> shared = d->shared;
    shared->library.setFileName(pluginPath);
    // resolve() loads the library, and on failure errorString() explains why.
    auto open = reinterpret_cast<lo::draw::OpenFunction>(shared->library.resolve(lo::draw::kOpenSymbol));
    if (!open)
        throw HostError(kNoHost, QStringLiteral("The LibreOffice link is not installed (%1).").arg(shared->library.errorString()));
    {
        // link is set before the worker starts, so a selection event from the port can already
        // find it.
        std::lock_guard lock(shared->linkMutex);
        shared->link = this;
    }
    d->worker = std::thread([shared] { shared->work(); });

    // Connecting runs on the worker too: an office that does not answer is not waited
    // for beyond the bound.
    struct Opened {
        bool done = false;
        lo::draw::OpenError error;
    };
    auto opened = std::make_shared<Opened>();
    const std::string where = connection.toStdString();
    // The port is opened and its listener installed on the worker, the same thread that later runs
    // every batch.
    shared->post([shared, opened, open, where] {
        lo::draw::OpenError error;
        std::unique_ptr<lo::draw::Port> port(open(where.c_str(), &error));
        if (port) {
            // The listener holds only a weak reference: once Shared is gone, events are dropped.
            std::weak_ptr<Shared> weak = shared;
            port->setListener([weak](bool gone) {
                const std::shared_ptr<Shared> s = weak.lock();
                if (!s)
                    return;
                std::lock_guard lock(s->linkMutex);
                if (LoLink* l = s->link.data())
                    QMetaObject::invokeMethod(l, [l, gone] {
                        if (!gone)
                            emit l->selectionChanged();
                    }, Qt::QueuedConnection);
            });
        }
        // port and error are stored under the mutex before done, because the constructor reads
        // them only after it sees done.
        std::lock_guard lock(shared->mutex);
        shared->port = std::move(port);
        opened->error = error;
        opened->done = true;
        shared->changed.notify_all();
    });
    bool answered;
    {
        std::unique_lock lock(shared->mutex);
        // On timeout the predicate is still false, so answered is false while the worker may still
        // be inside open().
        answered = shared->changed.wait_for(lock, std::chrono::milliseconds(kConnectBoundMs), [&] { return opened->done; });
    }
    if (answered && shared->port)
        return;
    // No link: the worker ends (or, stuck in the office, is left to end with the process).
    {
        std::lock_guard lock(shared->linkMutex);
        shared->link = nullptr;
    }
    {
        std::lock_guard lock(shared->mutex);
        shared->quit = true;
    }
    shared->changed.notify_all();
    // After an answer the worker is idle and ends at once, so join is quick. A worker still inside
    // open() is detached, and its captured shared_ptr keeps Shared alive.
    if (answered)
        d->worker.join();
    else
        d->worker.detach();
    if (!answered)
        throw HostError(kNotAnswering, QStringLiteral("LibreOffice did not answer within %1 s at %2.")
                                           .arg(kConnectBoundMs / 1000).arg(connection));
    const QString name = QString::fromStdString(opened->error.name);
    // An empty error name or NoDocument becomes kNoHost; any other name is passed through as it
    // is.
    throw HostError(name.isEmpty() || name == QLatin1String("NoDocument") ? kNoHost : name,
                    QString::fromStdString(opened->error.message));
}

LoLink::~LoLink()
{
    // A stalled link sends nothing more, since collect() would wait out another bound.
    if (!d->stalled) {
        // Queued writes go to the office, never dropped; a failure has nobody left to tell.
        try {
            sendQueued();
            // Waits for every in-flight batch, so the close job below runs after all of them.
            collect(true, 0);
        } catch (...) {
        }
    }
    const std::shared_ptr<Shared> shared = d->shared;
    {
        std::lock_guard lock(shared->linkMutex);
        shared->link = nullptr;
    }
    // The port's UNO references go on the worker's thread, then the worker ends.
    auto closed = std::make_shared<bool>(false);
    // The close job is posted after the batches, so it runs after them. The port is destroyed on
    // the worker, and quit ends the loop.
    shared->post([shared, closed] {
        std::unique_ptr<lo::draw::Port> port;
        {
            std::lock_guard lock(shared->mutex);
            port = std::move(shared->port);
        }
        port.reset();
        std::lock_guard lock(shared->mutex);
        *closed = true;
        shared->quit = true;
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    // Waits at most kAnswerBoundMs for the close job.
    const bool finished = shared->changed.wait_for(lock, std::chrono::milliseconds(kAnswerBoundMs), [&] { return *closed; });
    lock.unlock();
    if (!d->worker.joinable())
        return;
    // The worker is joined when the close job finished or the link was not stalled. Only a stalled
    // link with an unfinished close is detached.
    if (finished || !d->stalled)
        d->worker.join();
    else
        d->worker.detach(); // stuck in the office: it ends with the process
}

// Queued calls go out before the guard changes, so their document check uses the guard they were
// made under.
void LoLink::beforeGuardChange() { sendQueued(); }

bool LoLink::usable() const { return !d->gone && !d->stalled; }

CallHandle LoLink::call(const QString& op, QVariantList args, OnError onError)
{
    auto handle = std::make_shared<CallState>();
    handle->operation = op;
    // After a Stop failure that has not been thrown, a new call is marked Skipped at once and
    // never queued.
    if (d->firstFailure) {
        handle->status = CallState::Skipped;
        return handle;
    }
    Queued q{handle, onError, false, {}};
    lo::draw::Call c;
    c.stop = onError == OnError::Stop;
    // A missing argument gives an invalid QVariant, which reads as 0 or an empty string.
    auto arg = [&args](int i) { return i < args.size() ? args[i] : QVariant(); };
    // Shape operations take the page as argument 0 and the shape reference as argument 1.
    auto shapeCall = [&](Op o) {
        c.op = o;
        c.page = arg(0).toInt();
        c.ref = toU16(arg(1).toString());
    };
    // Marks the entry as answered without the office; collect() copies localAnswer into the handle
    // in its turn.
    auto local = [&q](CallState::Status status, QVariant value = {}, const QString& name = {}, const QString& message = {}) {
        q.local = true;
        q.localAnswer.status = status;
        q.localAnswer.value = std::move(value);
        q.localAnswer.errorName = name;
        q.localAnswer.errorMessage = message;
    };
    double number = 0;
    if (op == QLatin1String("DocumentId")) {
        c.op = Op::DocumentId;
    } else if (op == QLatin1String("ActivePage")) {
        c.op = Op::ActivePage;
    } else if (op == QLatin1String("CheckActivePage") || op == QLatin1String("ShapeCount")) {
        c.op = op == QLatin1String("ShapeCount") ? Op::ShapeCount : Op::CheckActivePage;
        c.page = arg(0).toInt();
    } else if (op == QLatin1String("OneD")) {
        shapeCall(Op::OneD);
    } else if (op == QLatin1String("Name")) {
        shapeCall(Op::Name);
    } else if (op == QLatin1String("ID")) {
        shapeCall(Op::ID);
    } else if (op == QLatin1String("Duplicate")) {
        shapeCall(Op::Duplicate);
    } else if (op == QLatin1String("Text")) {
        shapeCall(Op::Text);
    } else if (op == QLatin1String("Delete")) {
        shapeCall(Op::Delete);
    } else if (op == QLatin1String("Select")) {
        shapeCall(Op::Select);
    } else if (op == QLatin1String("ResultIU")) {
        shapeCall(Op::ResultIU);
        c.cell = toU16(arg(2).toString());
    } else if (op == QLatin1String("SetResultIU")) {
        shapeCall(Op::SetCell);
        c.cell = toU16(arg(2).toString());
        c.numbers = {arg(3).toDouble()};
    } else if (op == QLatin1String("SetFormula") || op == QLatin1String("SetFormulaForce")) {
        shapeCall(Op::SetCell);
        c.cell = toU16(arg(2).toString());
        // The text must be a plain number: "3,5" is sent as 3.5, but "=A1+1" fails locally as
        // BadFormula.
        if (numberOf(arg(3).toString(), &number))
            c.numbers = {number};
        else
            local(CallState::Failed, {}, QStringLiteral("BadFormula"),
                  QStringLiteral("%1: Draw takes a plain number for %2, not '%3'").arg(op, arg(2).toString(), arg(3).toString()));
    } else if (op == QLatin1String("SetFormulaForceSum")) {
        // The number goes to AddToCell, not SetCell.
        shapeCall(Op::AddToCell);
        c.cell = toU16(arg(2).toString());
        c.numbers = {arg(3).toDouble()};
    } else if (op == QLatin1String("SetText") || op == QLatin1String("SetFillStyle") || op == QLatin1String("SetLineStyle")) {
        shapeCall(op == QLatin1String("SetText") ? Op::SetText : op == QLatin1String("SetFillStyle") ? Op::SetFillStyle : Op::SetLineStyle);
        c.text = toU16(arg(2).toString());
    } else if (op == QLatin1String("SelectionCount")) {
        c.op = Op::SelectionCount;
    } else if (op == QLatin1String("DeselectAll")) {
        c.op = Op::DeselectAll;
    } else if (op == QLatin1String("DeleteShapes")) {
        c.op = Op::DeleteShapes;
        c.page = arg(0).toInt();
        const QList<int> ids = arg(1).value<QList<int>>();
        c.ids.assign(ids.begin(), ids.end());
    } else if (op == QLatin1String("DrawRectangle")) {
        c.op = Op::DrawRectangle;
        c.page = arg(0).toInt();
        c.numbers = {arg(1).toDouble(), arg(2).toDouble(), arg(3).toDouble(), arg(4).toDouble()};
    } else if (op == QLatin1String("DrawText")) {
        c.op = Op::DrawText;
        c.page = arg(0).toInt();
        c.text = toU16(arg(1).toString());
        c.numbers = {arg(2).toDouble(), arg(3).toDouble()};
    } else if (op == QLatin1String("BeginUndoScope")) {
        c.op = Op::BeginUndoScope;
        c.text = toU16(arg(0).toString());
    } else if (op == QLatin1String("EndUndoScope")) {
        c.op = Op::EndUndoScope;
    } else if (op == QLatin1String("WindowId")) {
        local(CallState::Done, QVariant::fromValue(quint64(0))); // not an X11 window of ours to stand above
    } else if (op == QLatin1String("ShowPickHint") || op == QLatin1String("ClearPickHint")) {
        // Both hints succeed and have no effect here.
        local(CallState::Done);
    } else {
        // Any unknown name still gets a handle, one that fails as NotSupported when its batch is
        // collected.
        local(CallState::Failed, {}, QStringLiteral("NotSupported"),
              QStringLiteral("%1: not available in LibreOffice Draw").arg(op));
    }
    // Every entry joins the queue, but only office calls join `calls`, in the same relative order.
    if (!q.local)
        d->calls.push_back(std::move(c));
    d->queue.push_back(std::move(q));
    // Once the queue reaches 4096 entries it is sent, which keeps each batch to that size.
    if (d->queue.size() >= 4096)
        sendQueued();
    return handle;
}

void LoLink::sendQueued()
{
    if (d->queue.empty())
        return;
    auto batch = std::make_shared<Batch>();
    batch->entries.swap(d->queue);
    std::vector<lo::draw::Call> calls;
    calls.swap(d->calls);
    // With the office gone or stalled, nothing is posted. The first entry fails, becoming
    // firstFailure if none is held, and the rest are Skipped.
    if (d->gone || d->stalled) {
        d->stopAt(batch->entries, 0, d->gone ? kNoHost : kNotAnswering,
                  d->gone ? QStringLiteral("LibreOffice is no longer running.")
                          : QStringLiteral("LibreOffice has not answered an earlier call; %1 operation(s) were not sent.")
                                .arg(batch->entries.size()));
        return;
    }
    // This waits only while more than kMaxInFlight batches are in flight, so after the push at
    // most kMaxInFlight + 1 are outstanding.
    collect(false, kMaxInFlight);
    // If collecting found a Stop failure, this whole batch is skipped and not sent.
    if (d->firstFailure) {
        for (Queued& q : batch->entries)
            q.handle->status = CallState::Skipped;
        return;
    }
    // The document check leads the batch, so a different document stops the batch before any of
    // its calls runs.
    if (!guardedDocument().isEmpty()) {
        lo::draw::Call check;
        check.op = Op::CheckDocument;
        check.text = toU16(guardedDocument());
        batch->calls.push_back(std::move(check));
        batch->offset = 1;
    }
    batch->calls.insert(batch->calls.end(), std::make_move_iterator(calls.begin()), std::make_move_iterator(calls.end()));
    batch->epoch = d->epoch;
    int inFlightCalls = 0;
    for (const auto& b : d->inFlight)
        inFlightCalls += int(b->calls.size());
    // The worker runs batches in order, so the bound counts every call ahead of this batch too.
    // With 300 calls in flight and 101 here, it is 5000 + 401 × 10 = 9010 ms.
    batch->boundMs = kAnswerBoundMs + (inFlightCalls + int(batch->calls.size())) * kPerCallBoundMs;
    const std::shared_ptr<Shared> shared = d->shared;
    shared->post([shared, batch] {
        lo::draw::Port* port;
        bool skip;
        {
            std::lock_guard lock(shared->mutex);
            port = shared->port.get();
            // A batch from a failed epoch is read as skipped without reaching the office.
            skip = batch->epoch <= shared->failedEpoch;
        }
        std::vector<lo::draw::Result> results;
        if (!skip && port) {
            port->run(batch->calls, results);
        }
        std::lock_guard lock(shared->mutex);
        batch->skipped = skip || !port;
        batch->results = std::move(results);
        const auto& r = batch->results;
        // If the last result is a failure of a Stop call, failedEpoch rises to this epoch, so
        // batches of that epoch already posted are skipped.
        if (!r.empty() && r.back().kind == lo::draw::Result::Kind::Failed && batch->calls[r.size() - 1].stop)
            shared->failedEpoch = std::max(shared->failedEpoch, batch->epoch);
        batch->done = true;
        shared->changed.notify_all();
    });
    d->inFlight.push_back(std::move(batch));
}

// Batches are handled oldest first. With `wait`, every batch is awaited. Otherwise the wait
// happens only while more than `keep` are in flight, and the loop returns at the first unfinished
// batch it need not wait for.
void LoLink::collect(bool wait, int keep)
{
    const std::shared_ptr<Shared> shared = d->shared;
    while (!d->inFlight.empty()) {
        const std::shared_ptr<Batch> b = d->inFlight.front();
        const bool mustWait = wait || int(d->inFlight.size()) > keep;
        {
            std::unique_lock lock(shared->mutex);
            if (!b->done) {
                if (!mustWait)
                    return;
                const auto deadline = Clock::now() + std::chrono::milliseconds(b->boundMs);
                while (!b->done && Clock::now() < deadline) {
                    // When events are wanted, the wait goes in 5 ms slices and runs the Qt event
                    // loop with the mutex released. Otherwise it sleeps until done or the
                    // deadline.
                    if (eventsWhileWaiting()) {
                        shared->changed.wait_for(lock, std::chrono::milliseconds(5));
                        lock.unlock();
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                        lock.lock();
                    } else {
                        shared->changed.wait_until(lock, deadline);
                    }
                }
            }
        }
        // The batch leaves inFlight before its handles are filled, whatever the outcome.
        d->inFlight.pop_front();
        std::vector<Queued>& entries = b->entries;
        bool done;
        {
            std::lock_guard lock(shared->mutex);
            done = b->done;
        }
        // A timeout marks the link stalled and fails the batch at its first entry; the loop then
        // goes on to later batches.
        if (!done) {
            d->stalled = true;
            d->stopAt(entries, 0, kNotAnswering,
                      QStringLiteral("LibreOffice did not answer within %1 s.").arg(b->boundMs / 1000.0, 0, 'g', 3));
            continue;
        }
        // Skipped batches record no failure of their own.
        if (b->skipped) {
            for (Queued& q : entries)
                q.handle->status = CallState::Skipped;
            continue;
        }
        const std::vector<lo::draw::Result>& results = b->results;
        auto failureOf = [](const lo::draw::Result& r, QString* name, QString* message) {
            *name = QString::fromStdString(r.errorName);
            *message = fromU16(r.text);
        };
        QString name, message;
        // A failed document check fails the first entry with the check's error and skips the rest.
        if (b->offset == 1 && !results.empty() && results[0].kind == lo::draw::Result::Kind::Failed) {
            failureOf(results[0], &name, &message);
            d->stopAt(entries, 0, name, message);
            continue;
        }
        // `next` starts after the check, and local entries use up no result.
        size_t next = size_t(b->offset); // the next office result
        for (size_t i = 0; i < entries.size(); ++i) {
            Queued& q = entries[i];
            const CallHandle& h = q.handle;
            if (q.local) {
                const QString operation = h->operation;
                *h = q.localAnswer;
                h->operation = operation;
            } else if (next >= results.size()) {
                h->status = CallState::Skipped; // the office stopped before it
                continue;
            } else {
                const lo::draw::Result& r = results[next++];
                switch (r.kind) {
                case lo::draw::Result::Kind::None: h->status = CallState::Done; break;
                case lo::draw::Result::Kind::Int:
                    h->status = CallState::Done;
                    // The integer is narrowed to int.
                    h->value = int(r.integer);
                    break;
                case lo::draw::Result::Kind::Double:
                    h->status = CallState::Done;
                    h->value = r.number;
                    break;
                case lo::draw::Result::Kind::Text:
                    h->status = CallState::Done;
                    h->value = fromU16(r.text);
                    break;
                case lo::draw::Result::Kind::Failed:
                    failureOf(r, &name, &message);
                    setFailed(h, name, message);
                    // gone is set and disconnected emitted only the first time kDisconnected is
                    // seen.
                    if (name == kDisconnected && !d->gone) {
                        d->gone = true;
                        emit disconnected();
                    }
                    break;
                }
            }
            // A Continue failure only leaves its handle Failed. A Stop failure ends the batch:
            // later entries are Skipped, and the first such failure is kept.
            if (h->status == CallState::Failed && q.onError == OnError::Stop) {
                if (!d->firstFailure)
                    d->firstFailure = h;
                for (size_t j = i + 1; j < entries.size(); ++j)
                    entries[j].handle->status = CallState::Skipped;
                break;
            }
        }
    }
}

void LoLink::throwFirstFailure()
{
    if (!d->firstFailure)
        return;
    // Clearing firstFailure lets call() queue again.
    const CallHandle failed = std::exchange(d->firstFailure, nullptr);
    // Batches sent after this carry a newer epoch than failedEpoch, so the worker runs them.
    ++d->epoch; // what is sent from now on runs again
    throw HostError(failed->errorName, failed->errorMessage, failed->operation);
}

// Sends everything, waits for every answer, then throws the first Stop failure if there is one.
void LoLink::flush()
{
    sendQueued();
    collect(true, 0);
    throwFirstFailure();
}

// Does not wait unless a failure was seen. Then it waits for all in-flight batches, so every
// handle is settled before the throw.
void LoLink::send()
{
    sendQueued();
    collect(false, kMaxInFlight);
    if (d->firstFailure) {
        collect(true, 0);
        throwFirstFailure();
    }
}

} // namespace host
