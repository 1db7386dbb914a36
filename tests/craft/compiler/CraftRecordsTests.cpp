/*
 * These tests pin the exact contents of the compiled records: hashes, colours, lanes, slots,
 * execution steps and the way programs compare. Single nodes go through compileNode, while whole
 * documents go through compile, including the particle starter with its known result. Many
 * expected values are literals, so a changed layout or default shows up here.
 */
#include "CraftCompilerTestSupport.h"

#include <cstring>

namespace velorama {
namespace {

using namespace craftCompiler;
using crafttest::documentWith;

// The first argument is the state to start from, so a hash can be carried on from an earlier one.
// With no bytes to mix in, that state comes back unchanged.
TEST(CraftRecords, FnvAgreesWithThePublishedVectors)
{
    EXPECT_EQ(fnv1a64(fnvOffsetBasis, ""), 0xCBF29CE484222325ull);
    EXPECT_EQ(fnv1a64(fnvOffsetBasis, "a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64(fnvOffsetBasis, "foobar"), 0x85944171f73967e8ull);
    EXPECT_EQ(fnv1a64(7, ""), 7u);
    // Bytes above 0x7F hash as unsigned.
    EXPECT_NE(fnv1a64(fnvOffsetBasis, "\xC3\xA9"), fnv1a64(fnvOffsetBasis, "\x43\x29"));
}

// The id is parsed from lower case, but the hash covers its upper case text. The records are
// compiled at positions 0 and 3 with different parameters, yet hash, placement[3] and colour
// agree, because they derive from the id and, for colour, the kind. An element therefore keeps its
// look when it is moved or edited.
TEST(CraftRecords, NodeHashIsTheUpperCaseIdTextAndStable)
{
    const Uuid id = *Uuid::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(nodeHash(id), fnv1a64(fnvOffsetBasis, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));

    CraftNode node = CraftNode::make(CraftNodeKind::bloom);
    node.id = id;
    const CraftGPUNode a = compileNode(0, node, {}, {});
    node.parameters["intensity"] = 0.9;
    node.x = 0.1;
    const CraftGPUNode b = compileNode(3, node, {}, {});
    EXPECT_EQ(a.header[1], b.header[1]);
    EXPECT_EQ(a.placement[3], b.placement[3]);
    EXPECT_EQ(a.color, b.color);
    const uint64_t hash = nodeHash(id);
    EXPECT_EQ(a.header[1], uint32_t(hash));
    // The remainder by 10000 gives a fraction from 0 to 0.9999, so it stays below 1.
    EXPECT_EQ(a.placement[3], float(hash % 10000) / 10000.0f);
}

TEST(CraftRecords, NodeColorRowsAreUnclamped)
{
    const uint64_t hash = 0x200;  // v = 0.5
    // Components such as 1.15 go past 1 and have to be kept as they are; a clamp to 1 would fail
    // this row.
    EXPECT_EQ(nodeColor(CraftNodeKind::flock, hash), (CraftFloat4{0.02f, 0.76f, 1.15f, 1}));
    EXPECT_EQ(nodeColor(CraftNodeKind::camera, hash), (CraftFloat4{0.62f, 0.4f, 1.1f, 1}));
    EXPECT_EQ(nodeColor(CraftNodeKind::feedback, hash), (CraftFloat4{1.18f, 0.42f, 0.18f, 1}));
    EXPECT_EQ(nodeColor(CraftNodeKind::text, hash), (CraftFloat4{0.98f, 0.17f, 0.62f, 1}));
    EXPECT_EQ(nodeColor(CraftNodeKind::forceField, 0)[1], 0.66f);
}

TEST(CraftRecords, CompileNodeFillsLanesSlotsAndDefaults)
{
    CraftNode visual = CraftNode::make(CraftNodeKind::builtInVisual);
    visual.parameters = {{"opacity", 0.25}, {"anchorY", 0.75}, {"intensity", 0.5}, {"stray", 9}};
    // The third argument maps a node's position to a slot and the fourth maps a node's id to one.
    // They end up in header[2] and header[3].
    const CraftGPUNode record = compileNode(2, visual, {{2, 3}}, {{visual.id, 4}});
    EXPECT_EQ(record.header[0], 15u);
    EXPECT_EQ(record.header[2], 3u);
    EXPECT_EQ(record.header[3], 4u);
    EXPECT_EQ(record.lane(0), 0.25f);
    EXPECT_EQ(record.lane(1), 0.0f);  // absent key
    // Lanes 8 and 9 agree with the lanes that compileMapping gives to "anchorY" and "intensity" on
    // a built-in visual. Both sides have to change together, or a mapping would drive the wrong
    // value.
    EXPECT_EQ(record.lane(8), 0.75f);
    EXPECT_EQ(record.lane(9), 0.5f);
    EXPECT_EQ(record.lane(10), 0.0f);
    EXPECT_EQ(record.lane(11), 0.0f);
    EXPECT_EQ(record.placement[2], 1.0f);
    EXPECT_EQ(record.mediaMetadata, (CraftFloat4{0, 1, 3, 0}));
    // Without a clip the crop covers the full 0 to 1 square, and the corners are that square's
    // own: (0,0), (1,0), (0,1) and (1,1).
    EXPECT_EQ(record.clipCrop, (CraftFloat4{0, 0, 1, 1}));
    EXPECT_EQ(record.clipCornerA, (CraftFloat4{0, 0, 1, 0}));
    EXPECT_EQ(record.clipCornerB, (CraftFloat4{0, 1, 1, 1}));

    // Slots belong to the index and the id they were given for.
    const CraftGPUNode other = compileNode(1, visual, {{2, 3}}, {{Uuid::random(), 4}});
    EXPECT_EQ(other.header[2], 0u);
    EXPECT_EQ(other.header[3], 0u);
}

TEST(CraftRecords, ParticleStarterCompilesToItsKnownRecords)
{
    const CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    // A copy taken beforehand shows that compile leaves its input untouched.
    const CraftDocument before = document;
    const CompiledCraftProgram program = compile(document, 5);
    EXPECT_EQ(document, before);

    ASSERT_EQ(program.nodes.size(), 4u);
    // Four records of 160 bytes each. The shader reads the same layout, so the size is part of the
    // contract.
    EXPECT_EQ(program.nodes.size() * sizeof(CraftGPUNode), 640u);
    EXPECT_EQ(program.nodes[0].parametersA, (CraftFloat4{0.55f, 0.35f, 0.5f, 0.58f}));
    EXPECT_EQ(program.nodes[0].parametersB, (CraftFloat4{0.62f, 0, 0, 0}));
    EXPECT_EQ(program.nodes[1].header[0], 6u);
    // The first motion field gets slot 1, not 0, since 0 in this header place means that the node
    // has no slot.
    EXPECT_EQ(program.nodes[1].header[2], 1u);
    EXPECT_EQ(program.motionFieldNodeIndices, std::vector<int>{1});
    EXPECT_TRUE(program.mediaNodeIDs.empty());

    ASSERT_EQ(program.mappings.size(), 4u);
    EXPECT_EQ(program.authoredMappings.size(), 4u);
    EXPECT_EQ(program.mappingTargetKeys, (std::vector<std::string>{"size", "speed", "curl", "edr"}));
    // Each row is source, node position, lane and flags. 256 is 0x100: mode 1, target kind 0, not
    // inverted and not ranged.
    const CraftU32x4 headers[] = {{0, 0, 1, 256}, {4, 0, 2, 256}, {1, 1, 3, 256}, {9, 2, 3, 256}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(program.mappings[i].sourceNodeParameter, headers[i]) << i;
    }
    EXPECT_EQ(program.mappings[0].envelope, (CraftFloat4{0.327f, 0.327f, 0.5f, 0}));

    using R = CraftExecutionResourceKind;
    const struct {
        int slot;
        R kind;
        // Slots are numbered separately for each kind, so the motion output and the first image
        // both use 0. The last step writes image slot 0 again, which is how three image outputs
        // fit into two image slots. The release lists are compared in order, so {1, 0} is not the
        // same as {0, 1}.
        std::vector<int> releases;
    } steps[] = {{0, R::image, {}}, {0, R::motion, {0}}, {1, R::image, {0}}, {0, R::image, {1, 0}}};
    ASSERT_EQ(program.executionSteps.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const CraftExecutionStep& step = program.executionSteps[i];
        EXPECT_EQ(step.nodeIndex, i);
        EXPECT_EQ(step.outputResourceSlot, steps[i].slot) << i;
        EXPECT_EQ(step.outputKind, steps[i].kind) << i;
        EXPECT_EQ(step.releasesAfterStep, steps[i].releases) << i;
    }
    EXPECT_EQ(program.imageResourceCount, 2);
    EXPECT_EQ(program.persistentResourceCount, 1);
    EXPECT_EQ(program.finalImageResourceSlot, 0);
}

TEST(CraftRecords, ProgramEqualityFollowsRevisionAndFloatRules)
{
    const CraftDocument document = CraftDocument::starter(CraftStarterTemplate::fluidScene);
    const CompiledCraftProgram a = compile(document, 3);
    EXPECT_EQ(a, compile(document, 3));
    EXPECT_NE(a, compile(document, 4));

    // Fields compare as floats, not as bytes. -0 equals 0 although the bits differ, and a single
    // NaN makes a program unequal even to itself.
    CompiledCraftProgram b = a;
    b.nodes[0].placement[0] = -0.0f;
    CompiledCraftProgram c = a;
    c.nodes[0].placement[0] = 0.0f;
    EXPECT_EQ(b, c);
    c.nodes[0].parametersA[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(c, c);

    EXPECT_EQ(craftExecutionResourceKind(4), CraftExecutionResourceKind::geometry);
    EXPECT_FALSE(craftExecutionResourceKind(5));
    EXPECT_FALSE(craftExecutionResourceKind(-1));
}

TEST(CraftRecords, EmptyDocumentCompilesToAnEmptyProgram)
{
    const CompiledCraftProgram program = compile(documentWith({}), 0);
    EXPECT_TRUE(program.nodes.empty() && program.executionSteps.empty() && program.mappings.empty());
    EXPECT_EQ(program.imageResourceCount, 0);
    EXPECT_EQ(program.persistentResourceCount, 0);
    // An empty optional, not 0, because 0 is a real slot, as the particle starter shows.
    EXPECT_FALSE(program.finalImageResourceSlot);
}

} // namespace
} // namespace velorama
