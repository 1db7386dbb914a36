// The live runtime's hand-over rules: publication with and without a live
// document and rotation, deactivation, the rotation step and the upcoming
// snapshot, and change-only notification.

#include "output/CraftLiveRuntime.h"

#include <gtest/gtest.h>

#include <string>

namespace velorama {
namespace {

using Snapshot = CraftLiveRuntime::Snapshot;
using Pointer = CraftLiveRuntime::SnapshotPointer;

// The id is replaced after CraftDocument::make(), so several snapshots can stand for the same
// document. publishedAt serves as a version mark: the tests read it back to tell which publication
// a surviving snapshot came from.
Pointer snapshot(const Uuid& id, double publishedAt)
{
    CraftDocument document = CraftDocument::make();
    document.id = id;
    return std::make_shared<const Snapshot>(Snapshot{std::move(document), {}, {}, publishedAt});
}

// One counter for each observable, raised only by the callbacks the fixture registers. Assigning
// {} zeroes them all, so a test can count from a chosen point.
struct Counts {
    int revision = 0, catalog = 0, order = 0, active = 0, previous = 0, canReturn = 0, rotation = 0;
};

class CraftLiveRuntimeTest : public ::testing::Test {
protected:
    CraftLiveRuntimeTest()
    {
        // Registering does not itself notify: after one publication the first test finds the
        // catalogue counter at 1 and the revision counter at 0. The callbacks write to counts
        // through this, so subscriptions must stay declared after runtime and counts, which makes
        // it the first of the three to be destroyed.
        subscriptions[0] = runtime.revision.observe([this](const auto&) { ++counts.revision; });
        subscriptions[1] = runtime.catalog.observe([this](const auto&) { ++counts.catalog; });
        subscriptions[2] = runtime.orderedIDs.observe([this](const auto&) { ++counts.order; });
        subscriptions[3] = runtime.activeDocumentID.observe([this](const auto&) { ++counts.active; });
        subscriptions[4] = runtime.previousActiveDocumentID.observe([this](const auto&) { ++counts.previous; });
        subscriptions[5] = runtime.canReturnToPrevious.observe([this](const auto&) { ++counts.canReturn; });
        subscriptions[6] = runtime.rotatesWithLiveDirection.observe([this](const auto&) { ++counts.rotation; });
    }

    // Writes the observables directly, so the revision does not move. The id need not be in the
    // catalogue yet.
    void goLive(const Uuid& id, bool rotating)
    {
        runtime.activeDocumentID.set(id);
        runtime.rotatesWithLiveDirection.set(rotating);
    }

    CraftLiveRuntime runtime;
    Counts counts;
    Subscription subscriptions[7];
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
};

TEST_F(CraftLiveRuntimeTest, PublishingWhileNothingIsLiveStoresTheCatalogueAndOrderAndKeepsTheRevision)
{
    runtime.publish({snapshot(a, 1), snapshot(b, 1), snapshot(c, 1)});
    EXPECT_EQ(runtime.orderedIDs.get(), (std::vector<Uuid>{a, b, c}));
    EXPECT_EQ(runtime.catalog.get().size(), 3u);
    EXPECT_EQ(runtime.revision.get(), 0u);
    EXPECT_EQ(runtime.activeSnapshot(), nullptr);
    // Three snapshots arrive in one publication and cost one notification, not three.
    EXPECT_EQ(counts.catalog, 1);
    EXPECT_EQ(counts.revision, 0);
}

TEST_F(CraftLiveRuntimeTest, WithRotationOffTheLiveDocumentKeepsTheSnapshotItWentLiveWith)
{
    runtime.publish({snapshot(a, 1), snapshot(b, 1)});
    goLive(a, false);
    runtime.publish({snapshot(a, 2), snapshot(b, 2)});
    ASSERT_TRUE(runtime.activeSnapshot());
    // The live a stays at version 1, while b, which is not live, moves to version 2 in the same
    // publication.
    EXPECT_EQ(runtime.activeSnapshot()->publishedAt, 1);
    EXPECT_EQ(runtime.catalog.get().at(b)->publishedAt, 2);
    EXPECT_EQ(runtime.revision.get(), 0u);

    // An empty publication keeps only the live snapshot.
    counts = {};
    // The vector type is spelled out because publish is also called with a vector of Snapshot
    // values, and a bare {} would not say which is meant.
    runtime.publish(std::vector<Pointer>{});
    EXPECT_EQ(runtime.catalog.get().size(), 1u);
    EXPECT_EQ(runtime.catalog.get().at(a)->publishedAt, 1);
    EXPECT_EQ(runtime.orderedIDs.get(), std::vector<Uuid>{a});
    EXPECT_EQ(counts.catalog, 2);   // the new catalogue, then the live entry put back
}

TEST_F(CraftLiveRuntimeTest, WithRotationOnAPublicationTakesEffectAndDroppingTheLiveOneEndsTheLiveState)
{
    runtime.publish({snapshot(a, 1), snapshot(b, 1)});
    goLive(a, true);
    runtime.publish({snapshot(a, 2), snapshot(b, 2)});
    EXPECT_EQ(runtime.activeSnapshot()->publishedAt, 2);
    EXPECT_EQ(runtime.revision.get(), 0u);

    // The live a is missing here. With rotation on it is not carried over; the live id and the
    // rotation flag are cleared and the revision rises from 0 to 1.
    runtime.publish({snapshot(b, 3)});
    EXPECT_EQ(runtime.activeDocumentID.get(), std::nullopt);
    EXPECT_FALSE(runtime.rotatesWithLiveDirection.get());
    EXPECT_EQ(runtime.revision.get(), 1u);
    EXPECT_EQ(runtime.activeSnapshot(), nullptr);
}

TEST_F(CraftLiveRuntimeTest, WithRotationOffALiveDocumentLeftOutOfItsFirstPublicationStaysLiveWithoutASnapshot)
{
    // Going live before anything is published leaves no earlier snapshot to hold on to, so a
    // publication without a cannot put one back.
    goLive(a, false);
    runtime.publish({snapshot(b, 1)});
    EXPECT_EQ(runtime.activeDocumentID.get(), a);
    EXPECT_EQ(runtime.activeSnapshot(), nullptr);
    EXPECT_EQ(runtime.revision.get(), 0u);
    // Rotation is still off, yet version 2 is taken, because there was no snapshot of a to keep.
    runtime.publish({snapshot(a, 2), snapshot(b, 2)});
    EXPECT_EQ(runtime.activeSnapshot()->publishedAt, 2);
}

TEST_F(CraftLiveRuntimeTest, RotationStepsThroughTheOrderAndTheUpcomingSnapshotFollows)
{
    runtime.publish({snapshot(a, 1), snapshot(b, 1), snapshot(c, 1)});
    // c is the last in the order, so the upcoming snapshot wraps round to a.
    goLive(c, true);
    EXPECT_EQ(runtime.upcomingSnapshot()->document.id, a);
    runtime.advanceRotation();
    EXPECT_EQ(runtime.activeDocumentID.get(), a);
    EXPECT_EQ(runtime.revision.get(), 1u);
    EXPECT_EQ(runtime.upcomingSnapshot()->document.id, b);

    // A live id outside the order: the step goes to the first, nothing is upcoming.
    runtime.activeDocumentID.set(Uuid::random());
    EXPECT_EQ(runtime.upcomingSnapshot(), nullptr);
    runtime.advanceRotation();
    EXPECT_EQ(runtime.activeDocumentID.get(), a);
    EXPECT_EQ(runtime.revision.get(), 2u);

    // Rotation off, or a single document: no step.
    runtime.rotatesWithLiveDirection.set(false);
    runtime.advanceRotation();
    EXPECT_EQ(runtime.activeDocumentID.get(), a);
    EXPECT_EQ(runtime.upcomingSnapshot(), nullptr);
    runtime.rotatesWithLiveDirection.set(true);
    // With a as the only entry there is nowhere to step to, so the revision stays at 2 although
    // rotation is on.
    runtime.publish({snapshot(a, 2)});
    runtime.advanceRotation();
    EXPECT_EQ(runtime.revision.get(), 2u);
}

TEST_F(CraftLiveRuntimeTest, DeactivationClearsTheLiveFieldsOnceAndEqualWritesNotifyNothing)
{
    // Nothing is live yet, so this must neither raise the revision nor notify.
    runtime.deactivate();
    EXPECT_EQ(runtime.revision.get(), 0u);
    EXPECT_EQ(counts.revision + counts.active, 0);

    runtime.publish({snapshot(a, 1), snapshot(b, 1)});
    goLive(a, true);
    runtime.previousActiveDocumentID.set(b);
    runtime.canReturnToPrevious.set(true);
    counts = {};
    runtime.activeDocumentID.set(a);
    runtime.rotatesWithLiveDirection.set(true);
    runtime.orderedIDs.set(std::vector<Uuid>{a, b});
    EXPECT_EQ(counts.active + counts.rotation + counts.order, 0);

    // The counters still stand at zero after the equal writes, so each 1 below comes from this
    // call alone.
    runtime.deactivate();
    EXPECT_EQ(runtime.revision.get(), 1u);
    EXPECT_EQ(runtime.activeDocumentID.get(), std::nullopt);
    EXPECT_EQ(runtime.previousActiveDocumentID.get(), std::nullopt);
    EXPECT_FALSE(runtime.canReturnToPrevious.get());
    EXPECT_FALSE(runtime.rotatesWithLiveDirection.get());
    EXPECT_EQ(counts.revision, 1);
    EXPECT_EQ(counts.active, 1);
    EXPECT_EQ(counts.previous, 1);
    EXPECT_EQ(counts.canReturn, 1);
    EXPECT_EQ(counts.rotation, 1);
    // The catalogue is kept: the document can go live again.
    EXPECT_EQ(runtime.catalog.get().size(), 2u);
}

} // namespace
} // namespace velorama
