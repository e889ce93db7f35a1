#include "dbuslink.h"
#include "batchreply.h"

#include "automation/wire.h"
#include "host1_proxy.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QMetaMethod>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace host {

static_assert(std::string_view(kServiceName) == chz::kServiceName);
static_assert(std::string_view(kObjectPath) == chz::kObjectPath);

namespace {

using TypedOps = QByteArray;

struct Queued {
    QString op;
    QVariantList args;
    OnError onError;
    CallHandle handle;
};

int nextChain()
{
    static std::atomic<int> next{0};
    return next.fetch_add(1) & 0x7fffffff;
}

// A batch sent and not yet answered.
struct InFlight {
    std::vector<Queued> batch;
    int offset = 0;      // 1 when the drawing's check leads the batch
    bool typed = true;   // Run (typed columns) or Batch (variants)
    bool direct = false; // one call of its own method, answered with no values
    int boundMs = 0;     // how long its answer is waited for
    int work = 0;        // its share of callsInFlight
    std::optional<QDBusPendingCall> pending;
    TypedOps ops;        // the op codes sent, to read typed results back
};

void setFailed(const CallHandle& h, const QString& name, const QString& message)
{
    h->status = CallState::Failed;
    h->errorName = name;
    h->errorMessage = message;
}

void skipAll(std::vector<Queued>& batch)
{
    for (Queued& q : batch)
        q.handle->status = CallState::Skipped;
}

QString notWaitedForMessage(int calls)
{
    return QStringLiteral("The drawing host has not answered an earlier call; %1 operation(s) "
                          "were sent without waiting for it.").arg(calls);
}

// Waits for the answer; the time-out the call was sent with bounds the wait. With
// `events`, the program's windows keep answering until the answer ends the wait.
void waitForAnswer(QDBusPendingCall& pending, bool events)
{
    if (events && !pending.isFinished()) {
        QDBusPendingCallWatcher answered(pending);
        QEventLoop loop;
        QObject::connect(&answered, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    pending.waitForFinished();
}

// A memory file holding `parts` one after the other, sealed so that the host reads
// what it checked; -1 where there is none (the caller then sends the bytes instead).
// Written with write(), not through a mapping: a shared mapping faults once per page
// on its first write, which costs several times the copy itself.
int sealedMemoryFile(std::initializer_list<std::span<const char>> parts)
{
    const int fd = ::memfd_create("chertezh-preview", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    bool ok = true;
    for (const std::span<const char> part : parts) {
        const char* p = part.data();
        size_t left = part.size();
        while (ok && left > 0) {
            const ssize_t wrote = ::write(fd, p, left);
            if (wrote < 0 && errno == EINTR)
                continue;
            ok = wrote > 0;
            p += wrote;
            left -= size_t(wrote);
        }
    }
    if (!ok || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::span<const char> bytesOf(const QByteArray& b) { return {b.constData(), size_t(b.size())}; }

// The numbers as the host reads them: little-endian doubles. On such a machine they
// are that already and go as they are; otherwise `store` keeps them turned.
std::span<const char> littleEndianBytes(std::span<const double> values, QByteArray& store)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        return {reinterpret_cast<const char*>(values.data()), values.size_bytes()};
    store.resize(qsizetype(values.size_bytes()));
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], store.data() + i * sizeof(double));
    return bytesOf(store);
}

} // namespace

struct DBusLink::Private {
    explicit Private(DBusLink& link) : q(link) {}
    DBusLink& q;
    QDBusConnection connection{QString()};
    QString service; // the well-known name asked for
    QString owner;   // unique name of the host process that owned it
    OrgChertezhHost1Interface* proxy = nullptr;
    std::vector<Queued> queue;
    CallHandle firstFailure; // first Stop failure not yet reported by flush()
    bool gone = false;
    bool forwardingSelection = false;
    bool forwardingShapes = false;
    // A batch got no answer in time: later batches are sent without waiting (so that
    // an undo scope still gets closed once the host runs again) and fail at once.
    bool stalled = false;
    std::deque<InFlight> inFlight;
    int callsInFlight = 0;
    // A new one once a failure has been reported (see Run in the XML); distinct among
    // all links of this process, which may share one bus connection.
    int chain = nextChain();
    // Whether a large SetPreview may go as a memory file: the bus passes descriptors
    // and the host has not refused SetPreviewShared.
    bool shareLarge = true;

    // Marks batch[from] failed and everything after it skipped; the first such
    // failure is the one flush() reports.
    void stopAt(std::vector<Queued>& batch, int from, const QString& name, const QString& message);
    // Takes the answer of a batch no longer in flight into its calls' handles.
    void takeAnswer(InFlight& done);
    // An error answer: the host's refusal of the whole batch, no answer in time, the
    // bus's refusal, or a host that is gone.
    void takeError(InFlight& done, const QDBusError& error);
    // The values of a batch that ran, up to the call that stopped it.
    void deliver(InFlight& done, BatchReply& answer);
    // Whether the host process still owns its name, after a call of it failed.
    bool hostStillThere() const;
    void markGone();
    QString goneMessage() const;
};

int DBusLink::boundMs(int calls)
{
    return kAnswerBoundMs + calls * kPerCallBoundMs;
}

DBusLink::DBusLink(const QDBusConnection& connection, const QString& service, QObject* parent)
    : Link(parent), d(std::make_unique<Private>(*this))
{
    chz::registerWireTypes();
    d->connection = connection;
    d->service = service;
    const QString noHost = QStringLiteral("No drawing host is running (the name %1 is not on the session bus).").arg(service);
    if (!connection.isConnected() || !connection.interface())
        throw HostError(kNoHost, QStringLiteral("No drawing host can be reached: there is no D-Bus session bus (%1).")
                                     .arg(connection.lastError().message()));
    QDBusConnectionInterface* bus = connection.interface();
    const QDBusReply<bool> registered = bus->isServiceRegistered(service);
    if (!registered.isValid() || !registered.value())
        throw HostError(kNoHost, noHost);
    // Talk to the owning process, not the name: if the host quits and another one takes
    // the name, shape IDs of this session would silently mean other shapes there.
    const QDBusReply<QString> owner = bus->serviceOwner(service);
    if (!owner.isValid())
        throw HostError(kNoHost, noHost);
    d->owner = owner.value();

    auto* watcher = new QDBusServiceWatcher(d->owner, connection, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { d->markGone(); });
    // The host may have quit before the watcher was in place.
    const QDBusReply<bool> stillThere = bus->isServiceRegistered(d->owner);
    if (!stillThere.isValid() || !stillThere.value())
        throw HostError(kNoHost, noHost);

    d->proxy = new OrgChertezhHost1Interface(d->owner, QString::fromLatin1(kObjectPath), connection, this);
}

DBusLink::~DBusLink()
{
    // Queued writes are sent, never dropped, and their answers taken; a failure has
    // nobody left to tell.
    sendQueued();
    collect(true, 0);
}

void DBusLink::connectNotify(const QMetaMethod& signal)
{
    // Subscribe to the host's signal only when someone listens: a builder that never
    // waits for a pick is not sent one message per selection change.
    if (signal == QMetaMethod::fromSignal(&Link::selectionChanged) && !d->forwardingSelection) {
        d->forwardingSelection = true;
        connect(d->proxy, &OrgChertezhHost1Interface::SelectionChanged, this, [this](int) { emit selectionChanged(); });
    }
    if (signal == QMetaMethod::fromSignal(&Link::shapesChanged) && !d->forwardingShapes) {
        d->forwardingShapes = true;
        connect(d->proxy, &OrgChertezhHost1Interface::ShapesChanged, this, &Link::shapesChanged);
    }
    Link::connectNotify(signal);
}

void DBusLink::beforeGuardChange()
{
    sendQueued();
}

CallHandle DBusLink::call(const QString& op, QVariantList args, OnError onError)
{
    if (op == QLatin1String("SetPreview"))
        if (CallHandle shared = sendPreviewShared(args, onError))
            return shared;
    auto handle = std::make_shared<CallState>();
    handle->operation = op;
    for (QVariant& arg : args) {
        if (!chz::toWire(arg, &arg)) {
            // Not sendable: fail here, in order, after what is queued before it.
            sendQueued();
            collect(true, 0);
            if (d->firstFailure) {
                handle->status = CallState::Skipped;
            } else {
                setFailed(handle, QStringLiteral("BadArgument"),
                          QStringLiteral("%1: an argument of type %2 cannot be sent to the host.")
                              .arg(op, QLatin1String(arg.typeName())));
                if (onError == OnError::Stop)
                    d->firstFailure = handle;
            }
            return handle;
        }
    }
    if (d->firstFailure) {
        handle->status = CallState::Skipped;
        return handle;
    }
    d->queue.push_back({op, std::move(args), onError, handle});
    if (static_cast<int>(d->queue.size()) >= kBatchLimit)
        sendQueued();
    return handle;
}

bool DBusLink::mayShareLarge() const
{
    return d->shareLarge && !d->gone && !d->stalled && !d->firstFailure && guardedDocument().isEmpty()
        && (d->connection.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
}

CallHandle DBusLink::sendPreviewShared(const QVariantList& args, OnError onError)
{
    if (!mayShareLarge())
        return nullptr;
    auto bytes = [&](int i) { return args[i].metaType() == QMetaType::fromType<QByteArray>(); };
    if (args.size() != 6 || args[0].typeId() != QMetaType::Int || args[1].typeId() != QMetaType::Int || !bytes(2)
        || !bytes(3) || args[4].typeId() != QMetaType::QStringList || !bytes(5))
        return nullptr;
    const QByteArray copies = args[2].toByteArray(), lines = args[3].toByteArray(), places = args[5].toByteArray();
    const QStringList letters = args[4].toStringList();
    // A small one costs less through the bus; a malformed one is refused there by name.
    constexpr qsizetype d3 = 3 * sizeof(double), d4 = 4 * sizeof(double);
    if (copies.size() + lines.size() + places.size() < kSharedPreviewBytes || copies.size() % d3 != 0
        || lines.size() % d4 != 0 || places.size() != letters.size() * d4 || copies.size() / d3 > INT_MAX
        || lines.size() / d4 > INT_MAX)
        return nullptr;
    const int fd = sealedMemoryFile({bytesOf(copies), bytesOf(lines), bytesOf(places)});
    return sendShared(args[0].toInt(), args[1].toInt(), fd, int(copies.size() / d3), int(lines.size() / d4), letters,
                      onError);
}

CallHandle DBusLink::doSetPreview(int page, int source, std::span<const double> copies, std::span<const double> lines,
                                  const QStringList& letters, std::span<const double> letterPlaces, OnError onError)
{
    const size_t bytes = copies.size_bytes() + lines.size_bytes() + letterPlaces.size_bytes();
    // Whole items only, else the bus form refuses it by name.
    if (mayShareLarge() && bytes >= size_t(kSharedPreviewBytes) && copies.size() % 3 == 0 && lines.size() % 4 == 0
        && letterPlaces.size() == size_t(letters.size()) * 4 && copies.size() / 3 <= INT_MAX
        && lines.size() / 4 <= INT_MAX) {
        QByteArray turned[3];
        const int fd = sealedMemoryFile({littleEndianBytes(copies, turned[0]), littleEndianBytes(lines, turned[1]),
                                         littleEndianBytes(letterPlaces, turned[2])});
        if (CallHandle shared = sendShared(page, source, fd, int(copies.size() / 3), int(lines.size() / 4), letters, onError))
            return shared;
    }
    return Link::doSetPreview(page, source, copies, lines, letters, letterPlaces, onError);
}

CallHandle DBusLink::sendShared(int page, int source, int fd, int copies, int lines, const QStringList& letters,
                                OnError onError)
{
    if (fd < 0)
        return nullptr;
    const QDBusUnixFileDescriptor data(fd); // its own duplicate
    ::close(fd);
    if (!data.isValid())
        return nullptr;

    sendQueued(); // in order after what is queued
    auto handle = std::make_shared<CallState>();
    handle->operation = QStringLiteral("SetPreview");
    if (d->firstFailure) {
        handle->status = CallState::Skipped;
        return handle;
    }
    InFlight f;
    f.typed = false;
    f.direct = true;
    f.work = 1;
    f.boundMs = boundMs(d->callsInFlight + 1);
    d->proxy->setTimeout(f.boundMs);
    f.pending = d->proxy->SetPreviewShared(page, source, data, copies, lines, letters);
    f.batch.push_back({handle->operation, {}, onError, handle});
    d->callsInFlight += f.work;
    d->inFlight.push_back(std::move(f));
    return handle;
}

void DBusLink::throwFirstFailure()
{
    if (!d->firstFailure)
        return;
    const CallHandle failed = std::exchange(d->firstFailure, nullptr);
    d->chain = nextChain(); // what is sent from now on runs again
    throw HostError(failed->errorName, failed->errorMessage, failed->operation);
}

void DBusLink::flush()
{
    sendQueued();
    collect(true, 0);
    throwFirstFailure();
}

void DBusLink::send()
{
    sendQueued();
    collect(false, kMaxInFlight);
    if (d->firstFailure) {
        collect(true, 0); // every answer in before the failure is reported
        throwFirstFailure();
    }
}

void DBusLink::Private::stopAt(std::vector<Queued>& batch, int from, const QString& name, const QString& message)
{
    const int n = static_cast<int>(batch.size());
    if (from >= n)
        return;
    setFailed(batch[size_t(from)].handle, name, message);
    if (!firstFailure)
        firstFailure = batch[size_t(from)].handle;
    for (int i = from + 1; i < n; ++i)
        batch[size_t(i)].handle->status = CallState::Skipped;
}

bool DBusLink::Private::hostStillThere() const
{
    const QDBusReply<bool> alive = connection.isConnected() ? connection.interface()->isServiceRegistered(owner)
                                                            : QDBusReply<bool>();
    return alive.isValid() && alive.value();
}

void DBusLink::Private::markGone()
{
    if (!gone) {
        gone = true;
        emit q.disconnected();
    }
}

QString DBusLink::Private::goneMessage() const
{
    return QStringLiteral("The drawing host is no longer running (%1 left the session bus).").arg(service);
}

void DBusLink::sendQueued()
{
    if (d->queue.empty())
        return;
    std::vector<Queued> batch;
    batch.swap(d->queue);
    const int n = static_cast<int>(batch.size());
    d->queue.reserve(batch.size()); // the next batch is likely as large

    if (d->gone) {
        d->stopAt(batch, 0, kNoHost, d->goneMessage());
        return;
    }
    // Answers that are in already may hold a failure: then nothing more is sent.
    collect(false, kMaxInFlight);
    if (d->firstFailure) {
        skipAll(batch);
        return;
    }

    // A guarded batch first makes sure that the host still holds the same drawing.
    const QString guard = guardedDocument();
    InFlight f;
    f.offset = guard.isEmpty() ? 0 : 1;
    chz::TypedBatchWriter writer;
    if (f.offset)
        writer.add(QStringLiteral("CheckDocument"), {QVariant(guard)}, false);
    int work = n; // what the host's answer may take: a list of IDs counts by its length
    for (const Queued& q : batch) {
        for (const QVariant& arg : q.args)
            if (arg.metaType() == QMetaType::fromType<QList<int>>())
                work += static_cast<int>(std::min<qsizetype>(arg.value<QList<int>>().size() / 100, 1 << 20));
        if (f.typed && !writer.add(q.op, q.args, q.onError == OnError::Continue)) {
            f.typed = false; // a call the typed form does not carry: the whole batch goes as variants
        }
    }
    if (!f.typed) {
        // Variants carry no chain: earlier answers are waited for first.
        collect(true, 0);
        if (d->firstFailure) {
            skipAll(batch);
            return;
        }
    }
    f.boundMs = boundMs(d->callsInFlight + work);
    d->proxy->setTimeout(f.boundMs);
    if (f.typed) {
        chz::TypedBatch t = writer.take();
        f.ops = t.ops;
        f.pending = d->proxy->Run(d->chain, t.ops, chz::packInts(t.ints), chz::packDoubles(t.doubles), t.text,
                                  chz::packInts(t.textLengths));
    } else {
        chz::BatchCallList calls;
        calls.reserve(n + f.offset);
        if (f.offset)
            calls.append({QStringLiteral("CheckDocument"), {QVariant(guard)}});
        for (const Queued& q : batch)
            calls.append({q.onError == OnError::Continue ? chz::kContinueMark + q.op : q.op, q.args});
        f.pending = d->proxy->asyncCall(QStringLiteral("Batch"), QVariant::fromValue(calls));
    }
    f.batch = std::move(batch);

    if (d->stalled) {
        // Delivered in order once the host runs again; the answer is not waited for.
        d->stopAt(f.batch, 0, kNotAnswering, notWaitedForMessage(n));
        return;
    }
    d->callsInFlight += work;
    f.work = work;
    d->inFlight.push_back(std::move(f));
    if (!d->inFlight.back().typed)
        collect(true, 0);
}

void DBusLink::collect(bool wait, int keep)
{
    while (!d->inFlight.empty()) {
        const bool mustWait = wait || static_cast<int>(d->inFlight.size()) > keep;
        if (!mustWait && !d->inFlight.front().pending->isFinished())
            return;
        InFlight done = std::move(d->inFlight.front());
        d->inFlight.pop_front();
        d->callsInFlight -= done.work;
        d->takeAnswer(done);
    }
}

void DBusLink::Private::takeAnswer(InFlight& done)
{
    if (stalled || gone) {
        // An earlier answer did not come in time or the host left: this one is not waited for.
        stopAt(done.batch, 0, gone ? kNoHost : kNotAnswering,
               gone ? goneMessage() : notWaitedForMessage(int(done.batch.size())));
        return;
    }
    waitForAnswer(*done.pending, q.eventsWhileWaiting());
    const QDBusMessage reply = done.pending->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        takeError(done, done.pending->error());
        return;
    }
    if (done.direct) {
        done.batch.front().handle->status = CallState::Done;
        return;
    }
    // One value (or continue-on-error failure) per call that ran.
    BatchReply answer = done.typed ? readRunReply(reply.arguments(), done.ops)
                                         : readBatchReply(reply.arguments(), int(done.batch.size()) + done.offset,
                                                          done.offset);
    switch (answer.kind) {
    case BatchReply::Skipped:
        skipAll(done.batch); // an earlier batch failed: this one did not run
        return;
    case BatchReply::Bad:
        stopAt(done.batch, 0, QStringLiteral("BadReply"),
               QStringLiteral("The drawing host answered a batch of %1 calls with %2 results.")
                   .arg(int(done.batch.size()))
                   .arg(answer.results));
        return;
    case BatchReply::Ran:
        deliver(done, answer);
        return;
    }
}

void DBusLink::Private::takeError(InFlight& done, const QDBusError& error)
{
    const int n = static_cast<int>(done.batch.size());
    const QString prefix = QLatin1String(chz::kErrorPrefix);
    if (done.direct && error.name().startsWith(prefix)) { // the host refused the call alone
        const Queued& q = done.batch.front();
        setFailed(q.handle, error.name().mid(prefix.size()), error.message());
        if (q.onError == OnError::Stop && !firstFailure)
            firstFailure = q.handle;
        return;
    }
    if (done.direct && error.type() == QDBusError::UnknownMethod)
        shareLarge = false; // an older host: the bytes go through the bus from now on
    if (error.name().startsWith(prefix)) { // the host refused the whole batch
        stopAt(done.batch, 0, error.name().mid(prefix.size()), error.message());
        return;
    }
    if (hostStillThere()) {
        const bool late = error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
            || error.type() == QDBusError::TimedOut;
        if (late) {
            stalled = true;
            stopAt(done.batch, 0, kNotAnswering,
                   QStringLiteral("The drawing host did not answer within %1 s.").arg(done.boundMs / 1000.0, 0, 'g', 3));
            return;
        }
        // The host is there and the batch was refused (an older host without the
        // method, arguments it does not take, a bus limit, an error of its own): the
        // batch failed, the link did not. The name stays the bus's own.
        const QString name = error.name().isEmpty() ? QStringLiteral("org.freedesktop.DBus.Error.Failed") : error.name();
        stopAt(done.batch, 0, name,
               QStringLiteral("A batch of %1 operation(s) was refused: %2 (%3)").arg(n).arg(error.message(), name));
        return;
    }
    const bool midCall = error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected;
    stopAt(done.batch, 0, midCall ? kDisconnected : kNoHost,
           midCall ? QStringLiteral("The drawing host quit or lost its bus connection while running %1 operation(s).").arg(n)
                   : goneMessage());
    markGone();
}

void DBusLink::Private::deliver(InFlight& done, BatchReply& answer)
{
    const int n = static_cast<int>(done.batch.size());
    int failedIndex = answer.failedIndex;
    if (done.offset && failedIndex == 0) { // another drawing: nothing of the batch ran
        stopAt(done.batch, 0, answer.errorName, answer.errorMessage);
        return;
    }
    if (done.offset && failedIndex > 0)
        --failedIndex;
    const int ran = failedIndex < 0 ? n : failedIndex;
    for (int i = 0; i < ran; ++i) {
        const Queued& q = done.batch[size_t(i)];
        const CallHandle& h = q.handle;
        const size_t at = size_t(i + done.offset);
        if (!answer.needsWire[at]) {
            h->status = CallState::Done;
            h->value = std::move(answer.values[at]);
            continue;
        }
        QVariant value;
        if (!chz::fromWire(answer.values[at], &value)) {
            stopAt(done.batch, i, QStringLiteral("BadReply"),
                   QStringLiteral("%1: the host's answer has a type this program does not read.").arg(q.op));
            break;
        }
        if (value.metaType() == QMetaType::fromType<chz::CallError>()) {
            const auto e = value.value<chz::CallError>();
            setFailed(h, e.name, e.message);
            if (q.onError == OnError::Stop && !firstFailure)
                firstFailure = h;
            continue;
        }
        h->status = CallState::Done;
        h->value = std::move(value);
    }
    if (failedIndex >= 0)
        stopAt(done.batch, failedIndex, answer.errorName, answer.errorMessage);
}

Application attachToRunningHost(const QDBusConnection& connection)
{
    return Application(std::make_shared<DBusLink>(connection));
}

} // namespace host
