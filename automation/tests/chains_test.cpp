// The chain policy alone: which batches of which client still run.
#include "automation/chains.h"

#include <gtest/gtest.h>

using chz::ChainPolicy;

TEST(ChainPolicyTest, AStoppedChainIsTheClientsOwnUntilTheClientLeaves)
{
    ChainPolicy chains;
    EXPECT_TRUE(chains.runs(QStringLiteral(":1.5"), 7));
    EXPECT_TRUE(chains.stop(QStringLiteral(":1.5"), 7));  // a new client: to be watched
    EXPECT_FALSE(chains.stop(QStringLiteral(":1.5"), 8)); // already watched
    EXPECT_TRUE(chains.stop(QString(), 7));               // in process is a client of its own

    struct Case {
        const char* client;
        int chain;
        bool runs;
    } const cases[] = {
        {":1.5", 7, false},
        {":1.5", 8, false},
        {":1.5", 9, true},  // the client's next chain
        {":1.6", 7, true},  // another client's chain of the same number
        {"", 7, false},
        {"", 8, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chains.runs(QLatin1String(c.client), c.chain), c.runs) << c.client << " chain " << c.chain;

    EXPECT_EQ(chains.clients().size(), 2);
    EXPECT_TRUE(chains.forget(QStringLiteral(":1.5")));
    EXPECT_FALSE(chains.forget(QStringLiteral(":1.5")));
    EXPECT_TRUE(chains.runs(QStringLiteral(":1.5"), 7));
    EXPECT_FALSE(chains.runs(QString(), 7)); // the other client's entry stays
    EXPECT_EQ(chains.clients(), QStringList{QString()});
}

TEST(ChainPolicyTest, AClientKeepsOnlyItsLatestStoppedChains)
{
    ChainPolicy chains;
    const QString client = QStringLiteral(":1.9");
    const int cap = ChainPolicy::kStoppedChainsPerClient;
    for (int chain = 1; chain <= cap; ++chain)
        chains.stop(client, chain);
    EXPECT_FALSE(chains.runs(client, 1)); // exactly at the cap: none dropped
    chains.stop(client, cap + 1);
    EXPECT_TRUE(chains.runs(client, 1)); // the oldest goes first
    for (int chain = 2; chain <= cap + 1; ++chain)
        EXPECT_FALSE(chains.runs(client, chain)) << chain;
    // Another client's chains are not counted against this one.
    EXPECT_TRUE(chains.stop(QStringLiteral(":1.10"), 1));
    EXPECT_FALSE(chains.runs(client, 2));
}
