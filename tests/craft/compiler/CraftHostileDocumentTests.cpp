/*
 * These tests push extreme and random documents through compile and accept two outcomes: a program
 * whose invariants hold, or a CraftError with an expected message. Both tests build a
 * CraftDocument and hand it to compilesOrRefuses, which makes the checks. One test places its
 * extremes by hand, and the other draws node graphs, edges and mappings from a seeded generator.
 * Neither test says which outcome a document should have.
 */
#include "CraftCompilerTestSupport.h"

#include <limits>

namespace velorama {
namespace {

using namespace craftCompiler;
using crafttest::connect;
using crafttest::documentWith;
using K = CraftNodeKind;

// Compared as whole texts, so rewording a message in the compiler fails these tests. The size
// limit messages that validate gives, such as "more than 64 recipe nodes", are left out on
// purpose: compile has to cope with oversized documents, and such a text coming out of it counts
// as a failure.
const std::set<std::string> knownMessages = {
    "Craft supports four simultaneously active media or text sources",
    "Craft supports four independent stateful physics fields",
    "node identifiers must be unique",
    "a connection references a missing node",
    "a connection references an unknown port",
    "a recipe cycle requires an explicit Feedback node",
    "media exceeds the 2 GB package budget",
    "particle capacity exceeds the authored quality tier",
    "the execution graph contains an unresolved cycle",
};

// Compiles or throws a CraftError with one of the known messages; anything
// else fails the test. A compiled program is checked for its invariants.
void compilesOrRefuses(const CraftDocument& document)
{
    // Only CraftError is caught. Any other exception leaves the function and fails the running
    // test. A failed ASSERT returns from this helper alone, so the caller goes on to its next
    // document.
    try {
        const CompiledCraftProgram program = compile(document, 9);
        ASSERT_LE(program.nodes.size(), nodeLimit);
        ASSERT_EQ(program.nodes.size(), program.executionSteps.size());
        ASSERT_EQ(program.mappings.size(), program.authoredMappings.size());
        ASSERT_EQ(program.mappings.size(), program.mappingTargetKeys.size());
        for (const auto& node : program.nodes) {
            for (size_t lane = 0; lane < 12; ++lane) ASSERT_TRUE(std::isfinite(node.lane(lane)));
        }
        for (const auto& route : program.connections) {
            // Routes hold positions in program.nodes, not ids, so an index equal to the size is
            // already out of bounds.
            ASSERT_LT(route.route[0], program.nodes.size());
            ASSERT_LT(route.route[1], program.nodes.size());
        }
    } catch (const CraftError& error) {
        ASSERT_TRUE(error.kind() == CraftError::Kind::invalidGraph || error.kind() == CraftError::Kind::resourceLimit);
        // Port type errors carry the two type names, as in "image cannot feed particles", so they
        // are matched by their middle part instead of being listed.
        ASSERT_TRUE(knownMessages.contains(error.text()) || error.text().find(" cannot feed ") != std::string::npos)
            << error.text();
    }
}

TEST(CraftHostileDocuments, HandPlacedExtremes)
{
    CraftDocument huge = documentWith({});
    for (int i = 0; i < 10000; ++i) huge.nodes.push_back(CraftNode::make(K::camera));
    // With i % 10000 each of the 10000 cameras gets ten mappings, so many of them aim at nodes
    // beyond nodeLimit.
    for (int i = 0; i < 100000; ++i) {
        huge.choreography.mappings.push_back(
            CraftMusicalMapping::make(CraftMusicalSource::bass, huge.nodes[i % 10000].id, "zoom", 1, 0.5));
    }
    compilesOrRefuses(huge);

    CraftDocument values = documentWith({K::bloom, K::media});
    // NaN and 1e300, which is far past the range of a float, must not reach the node's lanes,
    // since the helper requires each lane to be finite.
    values.nodes[0].parameters["radius"] = std::numeric_limits<double>::quiet_NaN();
    values.nodes[0].parameters["edr"] = 1e300;
    values.nodes[0].x = -1e300;
    values.nodes[1].mediaAssetID = Uuid::random();
    CraftClip clip;
    clip.id = Uuid::random();
    clip.nodeID = values.nodes[1].id;
    // The clip points at the media node but names a different random asset than the node does, so
    // the two ids disagree.
    clip.mediaAssetID = Uuid::random();
    clip.timelineDuration = {60000, 60000};
    clip.sourceOut = {60000, 60000};
    values.timeline.clips.push_back(clip);
    compilesOrRefuses(values);

    CraftDocument bytes = documentWith({K::media});
    for (int i = 0; i < 3; ++i) {
        CraftMediaAsset asset;
        asset.id = Uuid::random();
        // The first two counts already overflow a signed 64-bit sum, and the third is the most
        // negative value, which would pull a saturated total back below zero.
        asset.byteCount = i == 2 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        bytes.media.push_back(asset);
    }
    compilesOrRefuses(bytes);

    CraftDocument duplicates = documentWith({K::bloom, K::bloom, K::colorGrade});
    // Nodes 0 and 1 now share an id, so the edge leaving that id fits both of them.
    duplicates.nodes[1].id = duplicates.nodes[0].id;
    connect(duplicates, 0, "image", 2, "image");
    compilesOrRefuses(duplicates);
}

TEST(CraftHostileDocuments, SeededRandomGraphs)
{
    // The fixed seed repeats the same number sequence in each run. Adding, removing or moving a
    // draw changes the graphs that come after it.
    std::mt19937_64 random(2026);
    const std::string ports[] = {"image", "motion", "particles", "geometry", "scalar", ""};
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        CraftDocument document = documentWith({});
        // Gives 1 to 80 nodes: at least one, because the code below takes remainders by count, and
        // at times more than the 64 a program may hold.
        const int count = 1 + int(random() % 80);
        for (int i = 0; i < count; ++i) {
            CraftNode node = CraftNode::make(craftNodeKind::allCases[random() % 16]);
            node.isEnabled = random() % 8 != 0;
            if (random() % 10 == 0) node.solo = true;
            // The draw comes before the i > 0 test, so it is used up for the first node too. The
            // test itself keeps random() % i from dividing by zero.
            if (random() % 30 == 0 && i > 0) node.id = document.nodes[random() % i].id;
            document.nodes.push_back(node);
        }
        const int edges = int(random() % 150);
        for (int e = 0; e < edges; ++e) {
            // Both ends may be the same node, and the port names are picked without regard to the
            // node's kind, so self loops and unknown ports are common.
            connect(document, random() % count, ports[random() % 6], random() % count, ports[random() % 6]);
            if (random() % 40 == 0) document.connections.back().source.nodeID = Uuid::random();
        }
        const int mappings = int(random() % 40);
        for (int m = 0; m < mappings; ++m) {
            const CraftNode& node = document.nodes[random() % count];
            const auto parameters = craftNodeKind::parameters(node.kind);
            // The remainder is made signed before 10 is taken off, because an unsigned subtraction
            // would wrap. The fourth argument runs from -10 to 9 and the fifth is -1, 0 or 1. The
            // parameter name belongs to the node's own kind, so it is a real one.
            auto mapping = CraftMusicalMapping::make(CraftMusicalSource(random() % 26), node.id,
                                                     std::string(parameters[random() % parameters.size()].name),
                                                     double(int64_t(random() % 20) - 10), double(random() % 3) - 1);
            if (random() % 4 == 0) mapping.minimum = -1;
            document.choreography.mappings.push_back(mapping);
        }
        compilesOrRefuses(document);
    }
}

} // namespace
} // namespace velorama
