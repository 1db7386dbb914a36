/*
 * Pins the content of the document that each starter template builds. One table lists the expected
 * name, node kinds and musical mappings per template, and a loop builds the document and compares
 * it field by field. The same loop then checks that normalize changes nothing and that a second
 * build has fresh identifiers but is otherwise equal, dates aside. A change to a template's name,
 * nodes or mappings therefore needs the matching change in the table.
 */
#include "craft/model/CraftDocument.h"

#include <gtest/gtest.h>

#include <set>

namespace velorama {
namespace {

// One expected mapping. `node` is a position in the document's node list and not an identifier,
// since identifiers are new on each build: {S::impact, 1, "edr", ...} in the logo template means
// its second node, the bloom.
struct Row {
    CraftMusicalSource source;
    size_t node;
    std::string parameter;
    double amount, smoothing;
};

TEST(CraftStarters, TemplatesHoldTheirGraphs)
{
    using K = CraftNodeKind;
    using S = CraftMusicalSource;
    struct Case {
        CraftStarterTemplate starter;
        std::string name;
        std::vector<CraftNodeKind> kinds;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {CraftStarterTemplate::importMedia, "Media Visual", {K::media}, {}},
        {CraftStarterTemplate::reactiveLogo, "Reactive Logo", {K::media, K::bloom},
         {{S::bass, 0, "scale", 0.18, 0.16}, {S::kick, 0, "scale", 0.24, 0.05}, {S::impact, 1, "edr", 0.54, 0.04}}},
        {CraftStarterTemplate::particleScene, "Untitled Craft", {K::particleEmitter, K::flowField, K::bloom, K::colorGrade},
         {{S::bass, 0, "size", 0.42, 0.35}, {S::kick, 0, "speed", 0.68, 0.08}, {S::mids, 1, "curl", 0.38, 0.35},
          {S::impact, 2, "edr", 0.72, 0.05}}},
        {CraftStarterTemplate::fluidScene, "Fluid Scene", {K::ribbonEmitter, K::fluidField, K::bloom},
         {{S::bass, 0, "width", 0.34, 0.35}, {S::mids, 1, "vorticity", 0.52, 0.35}, {S::highs, 0, "curl", 0.38, 0.35},
          {S::impact, 2, "edr", 0.62, 0.04}}},
        {CraftStarterTemplate::blank, "Blank Craft", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(craftStarterTemplate::rawValue(c.starter)));
        const CraftDocument d = CraftDocument::starter(c.starter);
        EXPECT_EQ(d.name, c.name);
        // ASSERT and not EXPECT, because the loop below indexes the nodes by the expected count
        // and would run past the end of a shorter list.
        ASSERT_EQ(d.nodes.size(), c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(d.nodes[i].kind, c.kinds[i]);
            EXPECT_EQ(d.nodes[i].name, craftNodeKind::displayName(c.kinds[i]));
            EXPECT_FALSE(d.nodes[i].mediaAssetID);
        }
        ASSERT_EQ(d.choreography.mappings.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const auto& m = d.choreography.mappings[i];
            EXPECT_EQ(m.source, c.rows[i].source);
            // Turns the row's position into the identifier of this very build, which shows that
            // the mapping points at a node of its own document.
            EXPECT_EQ(m.nodeID, d.nodes[c.rows[i].node].id);
            EXPECT_EQ(m.parameter, c.rows[i].parameter);
            EXPECT_EQ(m.amount, c.rows[i].amount);
            EXPECT_EQ(m.smoothing, c.rows[i].smoothing);
            EXPECT_EQ(m.curve, 0.5);
            EXPECT_TRUE(m.isEnabled);
            // All these fields are tested in one expression, so a failure tells that one of them
            // is set but not which.
            EXPECT_FALSE(m.offset || m.minimum || m.maximum || m.attackSeconds || m.releaseSeconds ||
                         m.combineMode || m.isInverted || m.midiChannel || m.midiController || m.oscPath ||
                         m.lfoRate || m.lfoPhase || m.randomSeed);
        }
        EXPECT_EQ(d.timeline.tracks.size(), 1u);
        EXPECT_EQ(d.timeline.tracks[0].name, "Visual 1");
        EXPECT_EQ(d.choreography.states, CraftChoreography::makeDefault().states);
        EXPECT_EQ(d.canvas, CraftCanvas{});
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        EXPECT_EQ(d.quality, (CraftQualityProfile{CraftQualityTier::standard, 8192, 384, 2}));
        EXPECT_TRUE(d.connections.empty() && d.media.empty() && d.timeline.clips.empty() && d.macros.empty() &&
                    d.animations.empty() && d.motionPaths.empty());

        CraftDocument normalized = d;
        // A starter must already be in normal form; otherwise a document would differ from its
        // template after its first normalize.
        normalized.normalize();
        EXPECT_EQ(normalized, d);

        // A second call differs in every identifier and nothing else but the dates.
        CraftDocument again = CraftDocument::starter(c.starter);
        EXPECT_NE(again.id, d.id);
        EXPECT_NE(again.timeline.tracks[0].id, d.timeline.tracks[0].id);
        // Collects node and mapping identifiers of the first build; none of them may turn up in
        // the second.
        std::set<Uuid> ids;
        for (const auto& n : d.nodes) ids.insert(n.id);
        for (const auto& m : d.choreography.mappings) ids.insert(m.id);
        for (const auto& n : again.nodes) EXPECT_FALSE(ids.count(n.id));
        for (const auto& m : again.choreography.mappings) EXPECT_FALSE(ids.count(m.id));
        // Copies over what may differ, so that the final comparison covers the rest of the
        // document in one step. Each mapping's nodeID has to be copied along with the node
        // identifiers, because it refers to them.
        again.id = d.id;
        again.createdAt = d.createdAt;
        again.modifiedAt = d.modifiedAt;
        again.timeline.tracks[0].id = d.timeline.tracks[0].id;
        for (size_t i = 0; i < again.nodes.size(); ++i) again.nodes[i].id = d.nodes[i].id;
        for (size_t i = 0; i < again.choreography.mappings.size(); ++i) {
            again.choreography.mappings[i].id = d.choreography.mappings[i].id;
            again.choreography.mappings[i].nodeID = d.choreography.mappings[i].nodeID;
        }
        EXPECT_EQ(again, d);
    }

    const CraftDocument logo = CraftDocument::starter(CraftStarterTemplate::reactiveLogo);
    // Starter values are compared exactly, without a tolerance, and at() throws if the parameter
    // is not there at all.
    EXPECT_EQ(logo.nodes[0].parameters.at("scale"), 0.64);
    EXPECT_EQ(logo.nodes[1].parameters.at("intensity"), 0.34);
    EXPECT_EQ(logo.nodes[1].parameters.at("edr"), 0.58);
    EXPECT_EQ(logo.nodes[1].parameters.at("threshold"), 0.55);
}

} // namespace
} // namespace velorama
