#pragma once
#include "link.h"
#include "objectmodel.h"

#include <QDBusConnection>
#include <memory>

namespace host {

// Well-known names of the host on the session bus.
inline constexpr const char* kServiceName = "org.chertezh.Host";
inline constexpr const char* kObjectPath = "/org/chertezh/Host";

// The object model over D-Bus. Calls are queued and sent in batches (one message for
// many calls in typed columns, run by the host in order, stopping at the first
// failure). Batches go out without waiting for the previous answer, a few at most; a
// failure stops every later batch on the host too (see Run in the XML). A read waits.
class DBusLink : public Link {
    Q_OBJECT
public:
    // Throws HostError("NoHost", <description>) when no host owns the service name.
    explicit DBusLink(const QDBusConnection& connection = QDBusConnection::sessionBus(),
                      const QString& service = QString::fromLatin1(kServiceName),
                      QObject* parent = nullptr);
    ~DBusLink() override;
    CallHandle call(const QString& op, QVariantList args, OnError onError = OnError::Stop) override;
    void flush() override;
    void send() override;

    // Calls queued before a batch is sent on its own (a builder sends its batches
    // itself, well before this many).
    static constexpr int kBatchLimit = 4096;
    // Batches sent and not yet answered at most; one more waits for the oldest answer.
    static constexpr int kMaxInFlight = 4;

    // How long a batch of `calls` calls may wait for the host's answer: a few seconds
    // for the calls of a click, more for a full batch. A host that does not answer in
    // time (stopped, hung) gives NotAnswering rather than a frozen dialog.
    static constexpr int kAnswerBoundMs = 3000;
    // A call takes microseconds; the margin is wide, yet with four batches of a
    // builder's 200 copies in flight a stopped host is still noticed in about 15 s.
    static constexpr int kPerCallBoundMs = 2;
    static int boundMs(int calls);

    // A SetPreview of this many bytes or more goes to the host as a sealed memory file
    // (SetPreviewShared) where the bus passes descriptors: a large message through the
    // bus costs both processes and the bus a copy and a check of every byte (1.5 s for
    // 24 MB). Smaller ones were measured quicker as a message (240 KB: 9-19 ms against
    // 11-40 ms on a loaded machine).
    static constexpr qsizetype kSharedPreviewBytes = 1024 * 1024;

protected:
    // Subscribes to the host's SelectionChanged only once someone listens.
    void connectNotify(const QMetaMethod& signal) override;
    void beforeGuardChange() override;
    CallHandle doSetPreview(int page, int source, std::span<const double> copies, std::span<const double> lines,
                            const QStringList& letters, std::span<const double> letterPlaces, OnError onError) override;

private:
    void sendQueued(); // sends the queue as one batch without waiting; records, never throws
    // A large SetPreview sent at once as SetPreviewShared; null when it is to go as is.
    CallHandle sendPreviewShared(const QVariantList& args, OnError onError);
    // Whether a large preview may go as a memory file now.
    bool mayShareLarge() const;
    // SetPreviewShared of the sealed file `fd` (closed here); null when `fd` is -1 or
    // cannot be passed.
    CallHandle sendShared(int page, int source, int fd, int copies, int lines, const QStringList& letters,
                          OnError onError);
    void collect(bool wait, int keep); // takes answers in order until at most `keep` are awaited
    void throwFirstFailure();
    struct Private;
    std::unique_ptr<Private> d;
};

// Attaches to the running host, never starting one. Throws HostError with a
// description a user understands when no host is running.
Application attachToRunningHost(const QDBusConnection& connection = QDBusConnection::sessionBus());

} // namespace host
