#include "dbuslink.h"

#include "automation/wire.h"
#include "host1_proxy.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QMetaMethod>
#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <vector>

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

} // namespace

struct DBusLink::Private {
    QDBusConnection connection{QString()};
    QString service; // the well-known name asked for
    QString owner;   // unique name of the host process that owned it
    OrgChertezhHost1Interface* proxy = nullptr;
    std::vector<Queued> queue;
    CallHandle firstFailure; // first Stop failure not yet reported by flush()
    bool gone = false;
    bool forwardingSelection = false;
    // A batch got no answer in time: later batches are sent without waiting (so that
    // an undo scope still gets closed once the host runs again) and fail at once.
    bool stalled = false;
    std::deque<InFlight> inFlight;
    int callsInFlight = 0;
    // A new one once a failure has been reported (see Run in the XML); distinct among
    // all links of this process, which may share one bus connection.
    int chain = nextChain();
};

int DBusLink::boundMs(int calls)
{
    return kAnswerBoundMs + calls * kPerCallBoundMs;
}

DBusLink::DBusLink(const QDBusConnection& connection, const QString& service, QObject* parent)
    : Link(parent), d(std::make_unique<Private>())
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
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (!d->gone) {
            d->gone = true;
            emit disconnected();
        }
    });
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
    Link::connectNotify(signal);
}

void DBusLink::beforeGuardChange()
{
    sendQueued();
}

CallHandle DBusLink::call(const QString& op, QVariantList args, OnError onError)
{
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

namespace {

// Marks batch[from] failed and everything after it skipped.
void stopAt(std::vector<Queued>& batch, CallHandle& firstFailure, int from, const QString& name, const QString& message)
{
    const int n = static_cast<int>(batch.size());
    if (from >= n)
        return;
    setFailed(batch[from].handle, name, message);
    if (!firstFailure)
        firstFailure = batch[from].handle;
    for (int i = from + 1; i < n; ++i)
        batch[i].handle->status = CallState::Skipped;
}

void skipAll(std::vector<Queued>& batch)
{
    for (Queued& q : batch)
        q.handle->status = CallState::Skipped;
}

} // namespace

void DBusLink::sendQueued()
{
    if (d->queue.empty())
        return;
    std::vector<Queued> batch;
    batch.swap(d->queue);
    const int n = static_cast<int>(batch.size());
    d->queue.reserve(batch.size()); // the next batch is likely as large

    if (d->gone) {
        stopAt(batch, d->firstFailure, 0, kNoHost,
               QStringLiteral("The drawing host is no longer running (%1 left the session bus).").arg(d->service));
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
        stopAt(f.batch, d->firstFailure, 0, kNotAnswering,
               QStringLiteral("The drawing host has not answered an earlier call; %1 operation(s) "
                              "were sent without waiting for it.").arg(n));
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
        InFlight& f = d->inFlight.front();
        const bool mustWait = wait || static_cast<int>(d->inFlight.size()) > keep;
        if (!mustWait && !f.pending->isFinished())
            return;
        InFlight done = std::move(f);
        d->inFlight.pop_front();
        const int n = static_cast<int>(done.batch.size());
        d->callsInFlight -= done.work;
        auto stopAt = [&](int from, const QString& name, const QString& message) {
            ::host::stopAt(done.batch, d->firstFailure, from, name, message);
        };
        if (d->stalled || d->gone) {
            // An earlier answer did not come in time or the host left: this one is not waited for.
            stopAt(0, d->gone ? kNoHost : kNotAnswering,
                   d->gone ? QStringLiteral("The drawing host is no longer running (%1 left the session bus).").arg(d->service)
                           : QStringLiteral("The drawing host has not answered an earlier call; %1 operation(s) "
                                            "were sent without waiting for it.").arg(n));
            continue;
        }
        if (eventsWhileWaiting() && !done.pending->isFinished()) {
            // The program's windows keep answering until the answer ends the wait.
            QDBusPendingCallWatcher answered(*done.pending);
            QEventLoop loop;
            QObject::connect(&answered, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        done.pending->waitForFinished();
        const QDBusMessage reply = done.pending->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            const QDBusError error = done.pending->error();
            const QString prefix = QLatin1String(chz::kErrorPrefix);
            if (error.name().startsWith(prefix)) { // the host refused the whole batch
                stopAt(0, error.name().mid(prefix.size()), error.message());
                continue;
            }
            const QDBusReply<bool> alive = d->connection.isConnected()
                ? d->connection.interface()->isServiceRegistered(d->owner) : QDBusReply<bool>();
            if (alive.isValid() && alive.value()) {
                const bool late = error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
                    || error.type() == QDBusError::TimedOut;
                if (late) {
                    d->stalled = true;
                    stopAt(0, kNotAnswering,
                           QStringLiteral("The drawing host did not answer within %1 s.").arg(done.boundMs / 1000.0, 0, 'g', 3));
                    continue;
                }
                // The host is there and the batch was refused (an older host without the
                // method, arguments it does not take, a bus limit, an error of its own): the
                // batch failed, the link did not. The name stays the bus's own.
                const QString name = error.name().isEmpty() ? QStringLiteral("org.freedesktop.DBus.Error.Failed") : error.name();
                stopAt(0, name, QStringLiteral("A batch of %1 operation(s) was refused: %2 (%3)")
                                    .arg(n).arg(error.message(), name));
                continue;
            }
            const bool midCall = error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected;
            stopAt(0, midCall ? kDisconnected : kNoHost,
                   midCall ? QStringLiteral("The drawing host quit or lost its bus connection while running %1 operation(s).").arg(n)
                           : QStringLiteral("The drawing host is no longer running (%1 left the session bus).").arg(d->service));
            if (!d->gone) {
                d->gone = true;
                emit disconnected();
            }
            continue;
        }

        // The answer, one value (or continue-on-error failure) per call that ran.
        const QVariantList args = reply.arguments();
        const int total = n + done.offset;
        auto badReply = [&](int ran) {
            stopAt(0, QStringLiteral("BadReply"),
                   QStringLiteral("The drawing host answered a batch of %1 calls with %2 results.").arg(n).arg(ran));
        };
        int failedIndex = -1;
        QString errorName, errorMessage;
        std::vector<QVariant> values; // per call that ran, the guard's included
        std::vector<bool> needsWire;  // typed: the values that are not plain int, double or string
        if (done.typed) {
            if (args.size() != 9) {
                badReply(-1);
                continue;
            }
            const auto ints = qdbus_cast<QList<int>>(args[0]);
            const auto doubles = qdbus_cast<QList<double>>(args[1]);
            const auto strings = qdbus_cast<QStringList>(args[2]);
            const auto others = qdbus_cast<QVariantList>(args[3]);
            const auto failedCalls = qdbus_cast<QList<int>>(args[4]);
            const auto failures = qdbus_cast<QList<chz::CallError>>(args[5]);
            failedIndex = args[6].toInt();
            errorName = args[7].toString();
            errorMessage = args[8].toString();
            if (failedIndex == 0 && errorName == QLatin1String("Skipped")) {
                skipAll(done.batch); // an earlier batch failed: this one did not run
                continue;
            }
            const int ran = failedIndex < 0 ? total : failedIndex;
            if (failedIndex >= total || failedIndex < -1 || failedCalls.size() != failures.size()) {
                badReply(ran);
                continue;
            }
            qsizetype ni = 0, nd = 0, ns = 0, no = 0, nf = 0;
            bool ok = true;
            values.reserve(ran);
            needsWire.assign(size_t(ran), false);
            for (int i = 0; i < ran && ok; ++i) {
                if (nf < failedCalls.size() && failedCalls[nf] == i) {
                    values.push_back(QVariant::fromValue(failures[nf++]));
                    needsWire[i] = true;
                    continue;
                }
                const chz::OpSpec* spec = chz::opSpec(quint8(done.ops[i]) & ~chz::kContinueBit);
                switch (spec ? spec->result : '?') {
                case 'i':
                    ok = ni < ints.size();
                    values.push_back(ok ? QVariant(ints[ni++]) : QVariant());
                    break;
                case 'd':
                    ok = nd < doubles.size();
                    values.push_back(ok ? QVariant(doubles[nd++]) : QVariant());
                    break;
                case 's':
                    ok = ns < strings.size();
                    values.push_back(ok ? QVariant(strings[ns++]) : QVariant());
                    break;
                case '-':
                    values.push_back(QVariant());
                    break;
                case 'v':
                    ok = no < others.size();
                    if (ok)
                        needsWire[i] = true;
                    values.push_back(ok ? others[no++] : QVariant());
                    break;
                default:
                    ok = false;
                }
            }
            if (!ok || ni != ints.size() || nd != doubles.size() || ns != strings.size() || no != others.size()
                || nf != failedCalls.size()) {
                badReply(ran);
                continue;
            }
        } else {
            if (args.size() != 4) {
                badReply(-1);
                continue;
            }
            const QVariantList results = qdbus_cast<QVariantList>(args[0]);
            failedIndex = args[1].toInt();
            errorName = args[2].toString();
            errorMessage = args[3].toString();
            const int ran = failedIndex < 0 ? total : failedIndex;
            if (failedIndex >= total || failedIndex < -1 || results.size() != ran) {
                badReply(int(results.size()) - done.offset);
                continue;
            }
            values.assign(results.begin(), results.end());
            needsWire.assign(values.size(), true);
        }
        if (done.offset && failedIndex == 0) { // another drawing: nothing of the batch ran
            stopAt(0, errorName, errorMessage);
            continue;
        }
        if (done.offset && failedIndex > 0)
            --failedIndex;
        const int expected = failedIndex < 0 ? n : failedIndex;
        for (int i = 0; i < expected; ++i) {
            const CallHandle& h = done.batch[i].handle;
            QVariant value;
            if (!needsWire[size_t(i + done.offset)]) {
                h->status = CallState::Done;
                h->value = std::move(values[size_t(i + done.offset)]);
                continue;
            }
            if (!chz::fromWire(values[i + done.offset], &value)) {
                stopAt(i, QStringLiteral("BadReply"), QStringLiteral("%1: the host's answer has a type this program does not read.")
                                                          .arg(done.batch[i].op));
                break;
            }
            if (value.metaType() == QMetaType::fromType<chz::CallError>()) {
                const auto e = value.value<chz::CallError>();
                setFailed(h, e.name, e.message);
                if (done.batch[i].onError == OnError::Stop && !d->firstFailure)
                    d->firstFailure = h;
                continue;
            }
            h->status = CallState::Done;
            h->value = std::move(value);
        }
        if (failedIndex >= 0)
            stopAt(failedIndex, errorName, errorMessage);
    }
}

Application attachToRunningHost(const QDBusConnection& connection)
{
    return Application(std::make_shared<DBusLink>(connection));
}

} // namespace host
