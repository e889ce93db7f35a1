#pragma once
#include "testsupport/locallink.h"

#include <QMap>
#include <QStringList>
#include <optional>

// The object model over a document in this process, with a host that refuses chosen
// operations or is gone after a number of calls.
class ScriptedLink : public host::Link {
public:
    explicit ScriptedLink(model::Document& document) : inner_(document)
    {
        connect(&inner_, &host::Link::selectionChanged, this, &host::Link::selectionChanged);
    }

    QMap<QString, QString> refuse; // operation -> error name it fails with
    int refusedRunFirst = 0;       // calls of a refused operation that still run first
    int callsBeforeGone = -1;      // the host is gone after this many calls (-1: never)
    QStringList ran;               // operations the host ran, in order

    host::CallHandle call(const QString& op, QVariantList args, host::OnError onError) override
    {
        if (firstFailure_)
            return state(op, host::CallState::Skipped);
        if (callsBeforeGone == 0)
            return failed(op, host::kNoHost, onError);
        if (refuse.contains(op) && ranOfRefused_++ >= refusedRunFirst)
            return failed(op, refuse.value(op), onError);
        if (callsBeforeGone > 0)
            --callsBeforeGone;
        std::optional<host::DocumentGuard> guard;
        if (!guardedDocument().isEmpty())
            guard.emplace(inner_, guardedDocument());
        host::CallHandle h = inner_.call(op, std::move(args), onError);
        if (h->status == host::CallState::Done)
            ran << op;
        if (h->status == host::CallState::Failed && onError == host::OnError::Stop) {
            firstFailure_ = h;
            try {
                inner_.flush();
            } catch (const host::HostError&) {
            }
        }
        return h;
    }
    void flush() override
    {
        if (const host::CallHandle f = std::exchange(firstFailure_, nullptr))
            throw host::HostError(f->errorName, f->errorMessage, f->operation);
    }

private:
    static host::CallHandle state(const QString& op, host::CallState::Status status)
    {
        auto h = std::make_shared<host::CallState>();
        h->operation = op;
        h->status = status;
        return h;
    }
    host::CallHandle failed(const QString& op, const QString& name, host::OnError onError)
    {
        host::CallHandle h = state(op, host::CallState::Failed);
        h->errorName = name;
        h->errorMessage = QStringLiteral("%1 refused by the test host").arg(op);
        if (onError == host::OnError::Stop)
            firstFailure_ = h;
        return h;
    }

    host::LocalLink inner_;
    host::CallHandle firstFailure_;
    int ranOfRefused_ = 0;
};
