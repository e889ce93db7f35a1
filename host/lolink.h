#pragma once
#include "link.h"

#include <memory>

namespace host {

// The object model over a Draw document of a running LibreOffice. The UNO side is a
// plugin loaded when a LoLink is made, so the add-on carries no office library
// otherwise. Every office call runs on a worker thread of the link, a batch at a
// time, in order; the caller waits for an answer at most a bound, as with our host.
class LoLink : public Link {
    Q_OBJECT
public:
    // Loads the plugin and connects (a UNO connection string such as
    // "pipe,name=draw;urp;StarOffice.ComponentContext"). Throws HostError: NoHost when
    // the plugin or the office cannot be reached or no Draw document is open,
    // NotAnswering when the office does not answer in time.
    LoLink(const QString& pluginPath, const QString& connection, QObject* parent = nullptr);
    ~LoLink() override;
    CallHandle call(const QString& op, QVariantList args, OnError onError = OnError::Stop) override;
    void flush() override;
    void send() override;
    // False once the office went or stopped answering: a new link is needed.
    bool usable() const;
    bool drawsTextShapes() const override { return true; }

    static constexpr int kConnectBoundMs = 10000;
    // Calls are slower than over our bus (about 1-2 ms a copy): bounds to match.
    static constexpr int kAnswerBoundMs = 5000;
    static constexpr int kPerCallBoundMs = 10;
    static constexpr int kMaxInFlight = 4;

    // Where the plugin is looked for next to the add-on's executable.
    static QString defaultPluginPath();

protected:
    void beforeGuardChange() override;

private:
    void sendQueued();
    void collect(bool wait, int keep);
    void throwFirstFailure();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace host
