/*
 * Takes snapshots of documents before and after an edit and checks that each can be turned back
 * into its document, and that the pair shares the records the edit left alone. The second snapshot
 * is built with the first as its predecessor, which is what allows the sharing. Sharing is
 * measured by record address, restoring by comparing whole documents.
 */
#include "craft/store/CraftDocumentSnapshot.h"
#include "support/CraftSampleDocuments.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace velorama;

namespace {

// The samples range from a new document to filled ones, so the edits below test for empty lists
// before they index into them.
std::vector<CraftDocument> sampleDocuments()
{
    std::vector<CraftDocument> documents{CraftDocument::make(), craftsample::filledDocument()};
    for (const auto starter : craftStarterTemplate::allCases)
        documents.push_back(CraftDocument::starter(starter));
    craftsample::Sizes small;
    small.nodes = 5, small.connections = 3, small.media = 2, small.tracks = 2, small.clips = 4;
    small.animationTracks = 3, small.keyframes = 9, small.paths = 2, small.pathPoints = 4, small.macros = 2;
    small.mappings = 6;
    documents.push_back(craftsample::filledDocument(small));
    return documents;
}

size_t distinctRecords(const std::vector<const CraftDocumentSnapshot*>& snapshots)
{
    std::set<const void*> records;
    // A record held by two snapshots has one address and so counts once. The snapshots must be
    // alive during the count, since the address of a freed record could be reused.
    for (const auto* s : snapshots) s->forEachRecord([&](const auto& record) { records.insert(record.get()); });
    return records.size();
}

} // namespace

// Each edit changes one part of a document; restoring either way between the
// states it joins gives back exactly the other, and only the changed records
// are held twice.
TEST(CraftDocumentSnapshot, RestoresEitherStateOfAnEditAndSharesWhatItLeftAlone)
{
    struct Edit {
        const char* name;
        std::function<void(CraftDocument&)> apply;
    };
    // The edit that does nothing covers the equal case, where the second snapshot must share
    // everything with the first.
    const Edit edits[] = {
        {"nothing", [](CraftDocument&) {}},
        {"name and dates", [](CraftDocument& d) { d.name += " 2", d.author = std::nullopt, d.modifiedAt = craftsample::sampleDate(9); }},
        {"one node's parameter", [](CraftDocument& d) { if (!d.nodes.empty()) d.nodes[0].x += 0.25; }},
        {"a node removed from the front", [](CraftDocument& d) { if (!d.nodes.empty()) d.nodes.erase(d.nodes.begin()); }},
        {"a node appended", [](CraftDocument& d) { d.nodes.push_back(CraftNode::make(CraftNodeKind::text, "New")); }},
        {"timeline flags and a clip", [](CraftDocument& d) {
             d.timeline.snappingEnabled = !d.timeline.snappingEnabled;
             d.timeline.duration = CraftTime{12, 1};
             if (!d.timeline.clips.empty()) d.timeline.clips.pop_back();
         }},
        {"choreography, macros, keyframes and paths", [](CraftDocument& d) {
             if (!d.choreography.states.empty()) d.choreography.states[0].exposure = 0.9;
             d.choreography.mappings.clear();
             d.macros.push_back({Uuid::random(), "M", 0.5, {}});
             if (!d.animations.empty()) d.animations.back().keyframes.clear();
             if (!d.motionPaths.empty()) d.motionPaths[0].points.push_back({0.1, 0.1});
         }},
        {"canvas, quality, media, connections and tracks", [](CraftDocument& d) {
             d.canvas.width += 2;
             d.quality.particleCapacity /= 2;
             d.media.clear();
             d.connections.clear();
             d.timeline.tracks.push_back(CraftTimelineTrack::makeFirst());
         }},
    };
    for (const CraftDocument& a : sampleDocuments()) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(a.name + " / " + edit.name);
            CraftDocument b = a;
            edit.apply(b);
            const auto sa = CraftDocumentSnapshot::of(a, nullptr);
            const auto sb = CraftDocumentSnapshot::of(b, &sa);
            EXPECT_EQ(sa.document(), a);
            EXPECT_EQ(sb.document(), b);
            // The expected value is a == b and not false, because an edit can have no effect on a
            // sample, such as removing a node from a document without nodes.
            EXPECT_EQ(sb.sharesAllOf(sa), a == b);
            EXPECT_EQ(sb.sameDocumentAs(sa), a == b);
            EXPECT_TRUE(CraftDocumentSnapshot::of(b, nullptr).sameDocumentAs(sb));

            CraftDocument restored = a;
            // The second argument is the snapshot of the state the document holds now. That fixes
            // the order: restored starts as a, becomes b here, and only then can be taken back
            // with sb as the current state.
            sb.restoreInto(restored, sa);
            EXPECT_EQ(restored, b);
            sa.restoreInto(restored, sb);
            EXPECT_EQ(restored, a);
        }
    }
}

TEST(CraftDocumentSnapshot, AParameterEditHoldsOneNewNode)
{
    const CraftDocument a = craftsample::filledDocument();
    CraftDocument b = a;
    // Needs at least four nodes in the filled document. If sa holds N distinct records, the pair
    // must hold N + 1, the extra one being this changed node.
    b.nodes[3].x = 0.123;
    const auto sa = CraftDocumentSnapshot::of(a, nullptr);
    const auto sb = CraftDocumentSnapshot::of(b, &sa);
    EXPECT_EQ(distinctRecords({&sa, &sb}), distinctRecords({&sa}) + 1);
}
