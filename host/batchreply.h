#pragma once
// Reading a batch's answer back into one value per call, before it reaches the
// calls' handles. Internal to massiv_dbus.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <vector>

namespace host {

struct BatchReply {
    enum Kind {
        Ran,     // the calls before failedIndex (all when it is -1) ran
        Skipped, // an earlier batch of the same chain failed: none of this one ran
        Bad,     // the answer does not fit the batch that was sent
    };
    Kind kind = Ran;
    // Ran: the call that stopped the batch (the drawing's check counts), or -1.
    int failedIndex = -1;
    QString errorName;
    QString errorMessage;
    std::vector<QVariant> values; // Ran: one per call that ran, the check's included
    std::vector<bool> needsWire;  // Ran: values still to go through fromWire
    int results = -1;             // Bad: how many results the answer had, -1 when unknown
};

// The answer of Run to the op codes `ops` (the drawing's check, if any, included).
BatchReply readRunReply(const QVariantList& args, const QByteArray& ops);
// The answer of Batch to `calls` calls, the first `checks` of them the drawing's check.
BatchReply readBatchReply(const QVariantList& args, int calls, int checks);

} // namespace host
