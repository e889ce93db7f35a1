/*
 * Runs host calls directly against an in-process Document through an Automation and records each
 * outcome in a CallHandle. After a call with OnError::Stop fails, later calls are skipped until
 * flush rethrows that failure as a HostError. Selection changes are always forwarded; shape
 * changes are forwarded only once something connects to shapesChanged.
 */
#include "locallink.h"

#include "model/automation.h"
#include "model/document.h"

#include <QMetaMethod>

namespace host {

LocalLink::LocalLink(model::Document& document, QObject* parent)
    : Link(parent), document_(document), automation_(std::make_unique<model::Automation>(document))
{
    connect(&document, &model::Document::selectionChanged, this, &Link::selectionChanged);
}

void LocalLink::connectNotify(const QMetaMethod& signal)
{
    // Each change at once, and only once someone listens: the host's gathering is its own.
    if (signal == QMetaMethod::fromSignal(&Link::shapesChanged) && !forwardingShapes_) {
        // The flag makes the document connections only once, however many listeners connect.
        forwardingShapes_ = true;
        auto changed = [this](int page, int shape) { emit shapesChanged(page, {shape}); };
        connect(&document_, &model::Document::shapeAdded, this, changed);
        connect(&document_, &model::Document::shapeChanged, this, changed);
        connect(&document_, &model::Document::shapeRemoved, this, changed);
    }
    Link::connectNotify(signal);
}

LocalLink::~LocalLink() = default;

CallHandle LocalLink::call(const QString& op, QVariantList args, OnError onError)
{
    auto handle = std::make_shared<CallState>();
    handle->operation = op;
    // A skipped call does not run at all.
    if (firstFailure_) {
        handle->status = CallState::Skipped;
        return handle;
    }
    try {
        // When a document is guarded, CheckDocument runs first; if it throws, this operation does
        // not run and the call fails.
        if (!guardedDocument().isEmpty())
            automation_->call(QStringLiteral("CheckDocument"), {guardedDocument()});
        handle->value = automation_->call(op, args);
        handle->status = CallState::Done;
    } catch (const model::Error& e) {
        handle->status = CallState::Failed;
        handle->errorName = e.name();
        handle->errorMessage = e.message();
        // Only Stop records the failure; with any other setting later calls still run.
        if (onError == OnError::Stop)
            firstFailure_ = handle;
    }
    return handle;
}

void LocalLink::flush()
{
    if (!firstFailure_)
        return;
    // The failure is cleared before the throw, so calls after flush run again.
    const CallHandle failed = std::exchange(firstFailure_, nullptr);
    throw HostError(failed->errorName, failed->errorMessage, failed->operation);
}

} // namespace host
