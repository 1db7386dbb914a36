#include "model/catalog/WorldCollection.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace velorama;

TEST(WorldCollection, DefaultOrderIsLeadThenMainWithEveryWorldOnce)
{
    const auto& order = WorldCollection::defaultOrder();
    ASSERT_EQ(WorldCollection::leadOrder().size(), 2u);
    ASSERT_EQ(WorldCollection::mainOrder().size(), 38u);
    ASSERT_EQ(order.size(), 40u);
    EXPECT_EQ(std::unordered_set<VisualSystemID>(order.begin(), order.end()).size(), 40u);
    // Entries 34–38 are the procedural worlds the catalogue offers, in their table's order.
    std::vector<VisualSystemID> published;
    for (const auto& w : ProceduralWorldCatalog::worlds())
        if (ProceduralWorldCatalog::publishedIDs().contains(w.id)) published.push_back(w.id);
    EXPECT_EQ(std::vector<VisualSystemID>(order.begin() + 33, order.begin() + 38), published);
    // A stored order equal to D is D; a reordered one survives with repeats removed.
    EXPECT_EQ(WorldCollection::upgradedLiveSetOrder(order), order);
    std::vector<VisualSystemID> reversed(order.rbegin(), order.rend());
    auto repeated = reversed;
    repeated.push_back(reversed.front());
    EXPECT_EQ(WorldCollection::upgradedLiveSetOrder(repeated), reversed);
}
