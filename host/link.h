#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>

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

    // Waits for one call (flushing as needed) and returns its value; throws on failure.
    QVariant wait(const CallHandle& handle);

signals:
    // The host's window selection changed (lets a pick wait without polling).
    void selectionChanged();
    // The link to the host is gone (the host quit).
    void disconnected();
};

} // namespace host
