#include "dbuslink.h"

#include "automation/wire.h"
#include "host1_proxy.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QMetaMethod>
#include <vector>

namespace host {

static_assert(std::string_view(kServiceName) == chz::kServiceName);
static_assert(std::string_view(kObjectPath) == chz::kObjectPath);

namespace {

struct Queued {
    QString op;
    QVariantList args;
    OnError onError;
    CallHandle handle;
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
    // Queued writes are sent, never dropped; a failure has nobody left to tell.
    sendQueued();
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

void DBusLink::flush()
{
    sendQueued();
    if (!d->firstFailure)
        return;
    const CallHandle failed = std::exchange(d->firstFailure, nullptr);
    throw HostError(failed->errorName, failed->errorMessage, failed->operation);
}

void DBusLink::sendQueued()
{
    if (d->queue.empty())
        return;
    std::vector<Queued> batch;
    batch.swap(d->queue);
    const int n = static_cast<int>(batch.size());

    // Marks batch[from] failed and everything after it skipped.
    auto stopAt = [&](int from, const QString& name, const QString& message) {
        if (from >= n)
            return;
        setFailed(batch[from].handle, name, message);
        if (!d->firstFailure)
            d->firstFailure = batch[from].handle;
        for (int i = from + 1; i < n; ++i)
            batch[i].handle->status = CallState::Skipped;
    };

    if (d->gone) {
        stopAt(0, kNoHost, QStringLiteral("The drawing host is no longer running (%1 left the session bus).").arg(d->service));
        return;
    }

    // A guarded batch first makes sure that the host still holds the same drawing.
    const QString guard = guardedDocument();
    const int offset = guard.isEmpty() ? 0 : 1;
    chz::BatchCallList calls;
    calls.reserve(n + offset);
    if (offset)
        calls.append({QStringLiteral("CheckDocument"), {QVariant(guard)}});
    for (const Queued& q : batch)
        calls.append({q.onError == OnError::Continue ? chz::kContinueMark + q.op : q.op, q.args});

    const QString notAnswering = QStringLiteral("The drawing host did not answer within %1 s.")
                                     .arg(boundMs(n) / 1000.0, 0, 'g', 3);
    if (d->stalled) {
        // Delivered in order once the host runs again; the answer is not waited for.
        d->proxy->asyncCall(QStringLiteral("Batch"), QVariant::fromValue(calls));
        stopAt(0, kNotAnswering, QStringLiteral("The drawing host has not answered an earlier call; %1 operation(s) "
                                                "were sent without waiting for it.").arg(n));
        return;
    }

    int failedIndex = -1;
    QString errorName, errorMessage;
    d->proxy->setTimeout(boundMs(n));
    const QDBusReply<QVariantList> reply = d->proxy->Batch(calls, failedIndex, errorName, errorMessage);
    if (!reply.isValid()) {
        const QDBusError error = reply.error();
        const QString prefix = QLatin1String(chz::kErrorPrefix);
        if (error.name().startsWith(prefix)) { // the host refused the whole batch
            stopAt(0, error.name().mid(prefix.size()), error.message());
            return;
        }
        const QDBusReply<bool> alive = d->connection.isConnected()
            ? d->connection.interface()->isServiceRegistered(d->owner) : QDBusReply<bool>();
        if (alive.isValid() && alive.value()) {
            const bool late = error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
                || error.type() == QDBusError::TimedOut;
            if (late)
                d->stalled = true;
            stopAt(0, late ? kNotAnswering : kDisconnected,
                   late ? notAnswering : QStringLiteral("The drawing host did not answer (%1).").arg(error.message()));
            return;
        }
        const bool midCall = error.type() == QDBusError::NoReply || error.type() == QDBusError::Disconnected;
        stopAt(0, midCall ? kDisconnected : kNoHost,
               midCall ? QStringLiteral("The drawing host quit or lost its bus connection while running %1 operation(s).").arg(n)
                       : QStringLiteral("The drawing host is no longer running (%1 left the session bus).").arg(d->service));
        if (!d->gone) {
            d->gone = true;
            emit disconnected();
        }
        return;
    }
    if (offset && failedIndex == 0) { // another drawing: nothing of the batch ran
        stopAt(0, errorName, errorMessage);
        return;
    }
    if (offset && failedIndex > 0)
        --failedIndex;

    QVariantList results = reply.value();
    if (offset && !results.isEmpty())
        results.removeFirst(); // the guard's own (empty) result
    const int expected = failedIndex < 0 ? n : failedIndex;
    if (failedIndex >= n || failedIndex < -1 || results.size() != expected) {
        stopAt(0, QStringLiteral("BadReply"), QStringLiteral("The drawing host answered a batch of %1 calls with %2 results.")
                                                  .arg(n).arg(results.size()));
        return;
    }
    for (int i = 0; i < expected; ++i) {
        const CallHandle& h = batch[i].handle;
        QVariant value;
        if (!chz::fromWire(results[i], &value)) {
            stopAt(i, QStringLiteral("BadReply"), QStringLiteral("%1: the host's answer has a type this program does not read.")
                                                      .arg(batch[i].op));
            return;
        }
        if (value.metaType() == QMetaType::fromType<chz::CallError>()) {
            const auto e = value.value<chz::CallError>();
            setFailed(h, e.name, e.message);
            if (batch[i].onError == OnError::Stop && !d->firstFailure)
                d->firstFailure = h;
            continue;
        }
        h->status = CallState::Done;
        h->value = std::move(value);
    }
    if (failedIndex >= 0)
        stopAt(failedIndex, errorName, errorMessage);
}

Application attachToRunningHost(const QDBusConnection& connection)
{
    return Application(std::make_shared<DBusLink>(connection));
}

} // namespace host
