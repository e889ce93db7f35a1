#pragma once
#include "host/link.h"

namespace model { class Document; class Automation; }

namespace host {

// The object model over a document in this process (unit tests, benchmarks).
// Calls run at once; after a failed Stop call, later calls are skipped until flush()
// reports the failure, exactly as over the bus.
class LocalLink : public Link {
    Q_OBJECT
public:
    explicit LocalLink(model::Document& document, QObject* parent = nullptr);
    ~LocalLink() override;
    CallHandle call(const QString& op, QVariantList args, OnError onError = OnError::Stop) override;
    void flush() override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    model::Document& document_;
    bool forwardingShapes_ = false;
    std::unique_ptr<model::Automation> automation_;
    CallHandle firstFailure_;
};

} // namespace host
