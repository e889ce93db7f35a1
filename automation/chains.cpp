/*
 * Keeps, per bus client, the chain numbers a failed batch stopped, capped at
 * kStoppedChainsPerClient, oldest first.
 */
#include "chains.h"

namespace chz {

bool ChainPolicy::runs(const QString& client, int chain) const
{
    const auto stopped = stopped_.constFind(client);
    return stopped == stopped_.constEnd() || !stopped->contains(chain);
}

bool ChainPolicy::stop(const QString& client, int chain)
{
    const bool known = stopped_.contains(client);
    QList<int>& chains = stopped_[client];
    chains.append(chain);
    // At the 65th stop the oldest entry goes; its chain runs again unless it was stopped more than
    // once.
    if (chains.size() > kStoppedChainsPerClient)
        chains.removeFirst();
    return !known;
}

bool ChainPolicy::forget(const QString& client)
{
    return stopped_.remove(client);
}

} // namespace chz
