#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QStringList>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace host {

// A host operation that failed. `name` is the host's error name ("NoSuchShape", ...),
// `operation` the call that failed, for messages such as "Duplicate: no shape ...".
class HostError : public std::runtime_error {
public:
    HostError(QString name, QString message, QString operation = {})
        : std::runtime_error(message.toStdString()), name_(std::move(name)),
          message_(std::move(message)), operation_(std::move(operation)) {}
    const QString& name() const { return name_; }
    const QString& message() const { return message_; }
    const QString& operation() const { return operation_; }

private:
    QString name_, message_, operation_;
};

// What became of one call.
struct CallState {
    enum Status { Queued, Done, Failed, Skipped };
    Status status = Queued;
    QVariant value;
    QString errorName, errorMessage, operation;
};
using CallHandle = std::shared_ptr<CallState>;

enum class OnError {
    Stop,     // a failure stops the sequence: nothing queued after it runs, flush() throws
    Continue, // a failure stays in the call's handle; the sequence goes on
};

// The one way the add-on reaches the host's object model. Calls keep their order.
// An implementation may run a call at once (in process) or queue it and send many at
// once (over the bus); values are waited for only when asked for, and every read made
// through the wrappers of objectmodel.h waits. Operation names and arguments are those
// of the host's automation interface (see model/automation.h).
class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Link() override = default;

    virtual CallHandle call(const QString& op, QVariantList args, OnError onError = OnError::Stop) = 0;

    // Runs everything queued. Throws HostError for the first call that failed with
    // OnError::Stop since the last flush; calls queued after it were skipped.
    virtual void flush() = 0;

    // Sends what is queued without waiting for the answer, so that the host works on
    // it while the caller goes on; throws like flush() for a failure already known.
    // Failures found later are reported by a later send(), flush() or wait(), in order.
    virtual void send() { flush(); }

    // Whether the host has shapes that are only text and grow with it (DrawText): the
    // text on an arc uses them where the host cannot size a shape by a formula.
    virtual bool drawsTextShapes() const { return false; }

    // Waits for one call (flushing as needed) and returns its value; throws on failure.
    QVariant wait(const CallHandle& handle);

    // A call made by the object-model wrappers: queued in the wrapper mode, and
    // collected by an active ContinueOnErrors scope.
    CallHandle queue(const QString& op, QVariantList args) { return collect(call(op, std::move(args), wrapperMode_)); }

    // The calls a construction makes for every copy, queued as queue() does, typed: a
    // link that can take them without text and argument lists overrides the do*
    // functions below; by default they are the automation calls named.
    CallHandle queueCheckActivePage(int page) { return collect(doCheckActivePage(page, wrapperMode_)); }
    CallHandle queueDuplicate(int page, const QString& ref) { return collect(doDuplicate(page, ref, wrapperMode_)); }
    CallHandle queueDeselectAll() { return collect(doDeselectAll(wrapperMode_)); }
    // SetFormulaForce of formulaNumber(value, decimal) (numbertext.h); `value` finite.
    CallHandle queueSetNumber(int page, const QString& ref, const QString& cell, double value, QChar decimal)
    {
        return collect(doSetNumber(page, ref, cell, value, decimal, wrapperMode_));
    }
    // SetFormulaForceSum: the cell's value plus `addend`, its number text written by the host.
    CallHandle queueSetNumberSum(int page, const QString& ref, const QString& cell, double addend, QChar decimal)
    {
        return collect(doSetNumberSum(page, ref, cell, addend, decimal, wrapperMode_));
    }

    // SetPreview from the numbers themselves (pinX, pinY, angle per copy; beginX, beginY,
    // endX, endY per line; pinX, pinY, angle, charSize per letter), never queued behind
    // a wrapper scope. By default they are packed as the automation call takes them; a
    // link that can hand a large preview over without that copy overrides doSetPreview.
    CallHandle setPreview(int page, int source, std::span<const double> copies, std::span<const double> lines,
                          const QStringList& letters, std::span<const double> letterPlaces, OnError onError)
    {
        return doSetPreview(page, source, copies, lines, letters, letterPlaces, onError);
    }

    // How the object-model wrappers queue their calls: Stop (default) or, inside a
    // ContinueOnErrors scope, Continue.
    OnError wrapperMode() const { return wrapperMode_; }
    void setWrapperMode(OnError mode) { wrapperMode_ = mode; }

    // While on, a wait for the host's answer goes on handling this program's events, so
    // that its windows answer during a long build. Off (default), a wait blocks.
    bool eventsWhileWaiting() const { return eventsWhileWaiting_; }
    void setEventsWhileWaiting(bool on) { eventsWhileWaiting_ = on; }

    // While set (see DocumentGuard), a call runs only if the host still holds the
    // drawing with this identity; otherwise it fails with DocumentChanged and does
    // nothing. Shape and page IDs mean other shapes in another drawing.
    const QString& guardedDocument() const { return guardedDocument_; }

protected:
    // Called before the guard changes: calls queued so far keep the guard they were made under.
    virtual void beforeGuardChange() {}

    virtual CallHandle doCheckActivePage(int page, OnError onError);
    virtual CallHandle doDuplicate(int page, const QString& ref, OnError onError);
    virtual CallHandle doDeselectAll(OnError onError);
    virtual CallHandle doSetNumber(int page, const QString& ref, const QString& cell, double value, QChar decimal,
                                   OnError onError);
    virtual CallHandle doSetNumberSum(int page, const QString& ref, const QString& cell, double addend,
                                      QChar decimal, OnError onError);
    virtual CallHandle doSetPreview(int page, int source, std::span<const double> copies, std::span<const double> lines,
                                    const QStringList& letters, std::span<const double> letterPlaces, OnError onError);

private:
    CallHandle collect(CallHandle handle)
    {
        if (collector_)
            collector_->push_back(handle);
        return handle;
    }

    friend class ContinueOnErrors;
    friend class DocumentGuard;
    OnError wrapperMode_ = OnError::Stop;
    bool eventsWhileWaiting_ = false;
    std::vector<CallHandle>* collector_ = nullptr;
    QString guardedDocument_;

signals:
    // The host's window selection changed (lets a pick wait without polling).
    void selectionChanged();
    // Shapes of a page were added, changed or removed lately: these IDs, or more when
    // `ids` is empty. Gathered by the host: a few a second at most.
    void shapesChanged(int page, const QList<int>& ids);
    // The link to the host is gone (the host quit).
    void disconnected();
};

// Within this scope a failing wrapper call is recorded and the sequence goes on;
// the scope keeps the calls so that their failures can be looked at afterwards.
class ContinueOnErrors {
public:
    explicit ContinueOnErrors(Link& link)
        : link_(link), previous_(link.wrapperMode()), previousCollector_(link.collector_)
    {
        link_.setWrapperMode(OnError::Continue);
        link_.collector_ = &calls_;
    }
    ~ContinueOnErrors()
    {
        link_.setWrapperMode(previous_);
        link_.collector_ = previousCollector_;
    }
    // The first call of the scope that failed (after a flush), or null.
    CallHandle firstFailure() const
    {
        for (const CallHandle& h : calls_)
            if (h->status == CallState::Failed)
                return h;
        return nullptr;
    }
    ContinueOnErrors(const ContinueOnErrors&) = delete;
    ContinueOnErrors& operator=(const ContinueOnErrors&) = delete;

private:
    Link& link_;
    OnError previous_;
    std::vector<CallHandle>* previousCollector_;
    std::vector<CallHandle> calls_;
};

// Within this scope the link's waits handle the program's events (see eventsWhileWaiting).
class EventsWhileWaiting {
public:
    explicit EventsWhileWaiting(Link& link) : link_(link), previous_(link.eventsWhileWaiting())
    {
        link_.setEventsWhileWaiting(true);
    }
    ~EventsWhileWaiting() { link_.setEventsWhileWaiting(previous_); }
    EventsWhileWaiting(const EventsWhileWaiting&) = delete;
    EventsWhileWaiting& operator=(const EventsWhileWaiting&) = delete;

private:
    Link& link_;
    bool previous_;
};

// Error names the links give for the host itself rather than for one operation.
inline const QString kNoHost = QStringLiteral("NoHost");             // not running, or gone
inline const QString kDisconnected = QStringLiteral("Disconnected"); // lost during a call
inline const QString kNotAnswering = QStringLiteral("NotAnswering"); // running, but no answer in time
inline const QString kDocumentChanged = QStringLiteral("DocumentChanged");

// Within this scope every call of the link is bound to one drawing (Link::guardedDocument).
class DocumentGuard {
public:
    DocumentGuard(Link& link, const QString& documentId) : link_(link), previous_(link.guardedDocument_)
    {
        link_.beforeGuardChange();
        link_.guardedDocument_ = documentId;
    }
    ~DocumentGuard()
    {
        link_.beforeGuardChange();
        link_.guardedDocument_ = previous_;
    }
    DocumentGuard(const DocumentGuard&) = delete;
    DocumentGuard& operator=(const DocumentGuard&) = delete;

private:
    Link& link_;
    QString previous_;
};

} // namespace host
