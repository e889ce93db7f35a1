#pragma once
// Which typed batches still run. A client sends batches without waiting for the
// previous answer, each tagged with a chain number of its choosing; once a batch
// fails, the client's later batches of that chain are skipped until it starts a new
// chain (see Run in org.chertezh.Host1.xml). Internal to chz_automation.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace chz {

class ChainPolicy {
public:
    // A client starts a new chain once it has seen a failure, so only its latest
    // few stopped chains can still receive batches. The links of one program share
    // one bus name, so a handful per client is never too few; the cap keeps a client
    // that fails batch after batch from growing the table without end.
    static constexpr int kStoppedChainsPerClient = 64;

    // Whether a batch of `client` in `chain` runs (false: it is skipped whole).
    bool runs(const QString& client, int chain) const;
    // A batch of `client` in `chain` failed or was refused. True when the client had
    // no stopped chain before: its entry is new and lasts until forget(client).
    bool stop(const QString& client, int chain);
    // The client left the bus: its unique name is never given again. True when it had
    // an entry.
    bool forget(const QString& client);
    // Clients with stopped chains.
    QStringList clients() const { return stopped_.keys(); }

private:
    QHash<QString, QList<int>> stopped_; // per client, latest last
};

} // namespace chz
