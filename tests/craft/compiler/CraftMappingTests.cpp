/*
 * These tests follow a musical mapping from its authored form to the value it gives in a frame.
 * compileMapping turns it into a packed GPU record, sourceValue reads the live input,
 * smoothingStep moves the stored envelope value towards that input, and applyCraftMapping combines
 * the result with a base value. The last test runs the three per-frame steps in that order and
 * counts allocations. Parameter display names are checked here as well.
 */
#include "CraftCompilerTestSupport.h"

#include "craft/compiler/CraftMappingRuntime.h"
#include "craft/compiler/CraftParameterDisplayName.h"

#include <cmath>

namespace velorama {
namespace {

using namespace craftCompiler;
using crafttest::documentWith;
using K = CraftNodeKind;
using S = CraftMusicalSource;

// What one compileMapping call produced. The two lists are output arguments that the call appends
// to, kept here beside the record so a test can see all three.
struct Compiled {
    std::optional<CraftGPUMapping> record;
    std::vector<CraftMusicalMapping> authored;
    std::vector<std::string> keys;
};

// Compiles a single mapping against the given nodes, building the id to position index that
// compileMapping needs. The two expectations cover each use: a refused mapping must leave both
// lists empty, and an accepted one must add exactly one entry to each, so that records, authored
// mappings and keys stay aligned by position.
Compiled compileOne(const CraftMusicalMapping& mapping, std::span<const CraftNode> nodes)
{
    NodeIndex index;
    for (uint32_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i].id, i);
    Compiled out;
    out.record = compileMapping(mapping, index, nodes, out.authored, out.keys);
    EXPECT_EQ(out.authored.size(), out.record ? 1u : 0u);
    EXPECT_EQ(out.keys.size(), out.authored.size());
    return out;
}

TEST(CraftMappingCompile, TargetsResolveToKindsLanesAndKeys)
{
    const CraftDocument document = documentWith({K::media, K::text, K::builtInVisual, K::bloom});
    // An empty kind means the mapping must be refused, and the lane and key of that row are then
    // not looked at. The same name can land in different lanes: "intensity" is lane 9 on the
    // built-in visual and lane 2 on bloom. playbackRate is accepted on the media node but not on
    // text or the visual, the "visual:" prefix is cut from the key, and a capital in "Intensity"
    // is enough for refusal.
    const struct {
        size_t node;
        const char* parameter;
        std::optional<uint32_t> kind;
        uint32_t lane;
        const char* key;
    } cases[] = {
        {0, "opacity", 0, 0, "opacity"},         {0, "anchorY", 0, 8, "anchorY"},
        {2, "intensity", 0, 9, "intensity"},     {3, "intensity", 0, 2, "intensity"},
        {0, "playbackRate", 1, 0, "playbackRate"}, {1, "playbackRate", std::nullopt, 0, ""},
        {2, "playbackRate", std::nullopt, 0, ""}, {2, "globalIntensity", 3, 0, "globalIntensity"},
        {2, "visual:hue", 2, 0, "hue"},          {0, "visual:hue", std::nullopt, 0, ""},
        {3, "Intensity", std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        const auto mapping = CraftMusicalMapping::make(S::energy, document.nodes[c.node].id, c.parameter, 1, 0);
        const Compiled compiled = compileOne(mapping, document.nodes);
        ASSERT_EQ(compiled.record.has_value(), c.kind.has_value());
        if (!c.kind) continue;
        EXPECT_EQ(compiled.record->sourceNodeParameter[0], 3u);
        EXPECT_EQ(compiled.record->sourceNodeParameter[1], uint32_t(c.node));
        EXPECT_EQ(compiled.record->sourceNodeParameter[2], c.lane);
        // The low byte holds the target kind. The combine mode and the flags sit above it, so they
        // are masked off here.
        EXPECT_EQ(compiled.record->sourceNodeParameter[3] & 0xFF, *c.kind);
        EXPECT_EQ(compiled.keys[0], c.key);
    }
}

TEST(CraftMappingCompile, FlagsResponseAndEnvelope)
{
    const CraftDocument document = documentWith({K::bloom});
    // The arguments 0.7 and 0.5 are amount and smoothing. Without an explicit attack both envelope
    // times come from smoothing, and the expected numbers fit 0.012 + 0.9 * smoothing: 0.012 +
    // 0.45 = 0.462. With no limits set, the response carries -4 and 4.
    auto mapping = CraftMusicalMapping::make(S::kick, document.nodes[0].id, "radius", 0.7, 0.5);
    auto record = *compileOne(mapping, document.nodes).record;
    EXPECT_EQ(record.sourceNodeParameter[3], 0x100u);
    EXPECT_EQ(record.response, (CraftFloat4{0.7f, 0, -4, 4}));
    EXPECT_EQ(record.envelope, (CraftFloat4{0.462f, 0.462f, 0.5f, 0}));

    // Only a minimum is set, so the record takes 0.25 but keeps 4 as its upper bound and gets no
    // ranged flag. 0x10200 is mode 2 in the second byte plus the inverted bit. The negative attack
    // becomes 0, and smoothing 0 leaves the release at 0.012.
    mapping.minimum = 0.25;
    mapping.attackSeconds = -2;
    mapping.smoothing = 0;
    mapping.combineMode = CraftModulationCombineMode::multiplicative;
    mapping.isInverted = true;
    record = *compileOne(mapping, document.nodes).record;
    EXPECT_EQ(record.sourceNodeParameter[3], 0x10200u);
    EXPECT_EQ(record.response[2], 0.25f);
    EXPECT_EQ(record.response[3], 4.0f);
    EXPECT_EQ(record.envelope[0], 0.0f);
    EXPECT_EQ(record.envelope[1], 0.012f);

    // Now both limits exist, so the ranged bit joins the inverted one: 0x10000 + 0x20000 =
    // 0x30000, with override as mode 0. Smoothing 3 counts as 1, which gives 0.012 + 0.9 = 0.912.
    mapping.maximum = 0.5;
    mapping.combineMode = CraftModulationCombineMode::override;
    mapping.smoothing = 3;
    record = *compileOne(mapping, document.nodes).record;
    EXPECT_EQ(record.sourceNodeParameter[3], 0x30000u);
    EXPECT_EQ(record.envelope[1], 0.912f);

    mapping.isEnabled = false;
    EXPECT_FALSE(compileOne(mapping, document.nodes).record);
    // Enabled again before the id changes, so that the second refusal can come only from the
    // missing node.
    mapping.isEnabled = true;
    mapping.nodeID = Uuid::random();
    EXPECT_FALSE(compileOne(mapping, document.nodes).record);
}

TEST(CraftMappingSource, ReadsSnapshotMidiOscAndLfo)
{
    CraftAuditionSnapshot snapshot;
    snapshot.bass = 0.3f;
    snapshot.barPhase = 0.9f;
    // Keys read "channel:controller", with "*" for a mapping that has no channel set. "255:255" is
    // the longest key two bytes can give.
    snapshot.midiValues = {{"3:7", 0.25f}, {"*:7", 0.75f}, {"*:0", 0.5f}, {"255:255", 0.125f}};
    snapshot.oscValues = {{"/craft/value", 0.6f}, {"/x", 0.2f}};
    auto mapping = CraftMusicalMapping::make(S::bass, Uuid::random(), "opacity", 1, 0);
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.3f);
    mapping.source = S::barPhase;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.9f);

    // Neither controller nor channel is set yet, so the lookup goes to "*:0" and finds 0.5.
    mapping.source = S::midiCC;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.5f);
    mapping.midiController = 7;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.75f);
    mapping.midiChannel = 3;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.25f);
    // A set channel is matched exactly. There is no "4:7" entry, and the result is 0 instead of
    // the 0.75 stored under "*:7".
    mapping.midiChannel = 4;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.0f);
    mapping.midiChannel = 255;
    mapping.midiController = 255;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.125f);

    // Before oscPath is set, the lookup uses "/craft/value".
    mapping.source = S::osc;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.6f);
    mapping.oscPath = "/x";
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.2f);

    // The wave is a sine moved into 0 to 1, one cycle per second by default: 0.5 at time 0, 1 at
    // 0.25 and 0 at 0.75. The phase counts in cycles, so 0.25 at time 0 equals a quarter second of
    // running.
    mapping.source = S::lfo;
    EXPECT_NEAR(craftMapping::sourceValue(mapping, 0, 0, snapshot), 0.5, 1e-6);
    EXPECT_NEAR(craftMapping::sourceValue(mapping, 0.25, 0, snapshot), 1.0, 1e-6);
    EXPECT_NEAR(craftMapping::sourceValue(mapping, 0.75, 0, snapshot), 0.0, 1e-6);
    mapping.lfoPhase = 0.25;
    EXPECT_NEAR(craftMapping::sourceValue(mapping, 0, 0, snapshot), 1.0, 1e-6);

    // The random source hands back the caller's third argument unchanged. The caller has to work
    // it out with randomValue first.
    mapping.source = S::random;
    EXPECT_EQ(craftMapping::sourceValue(mapping, 0, 0.375f, snapshot), 0.375f);
}

// Time is cut into whole sixtieths. From 1.0, which is frame 60, adding 1/61 gives 60.98 and stays
// in the frame, while 1/59 gives 61.02 and moves to the next. Negative and NaN times count as time
// 0. Without a seed the state is a hash of the mapping's id text; an explicit seed replaces it, so
// two mappings with seed 42 run alike.
TEST(CraftMappingSource, RandomIsConstantWithinASixtiethAndSeeded)
{
    auto a = CraftMusicalMapping::make(S::random, Uuid::random(), "opacity", 1, 0);
    auto b = CraftMusicalMapping::make(S::random, Uuid::random(), "opacity", 1, 0);
    EXPECT_EQ(craftMapping::randomState(a), fnv1a64(craftMapping::randomHashStart, a.id.toString()));
    const uint64_t sa = craftMapping::randomState(a);
    EXPECT_EQ(craftMapping::randomValue(sa, 1.0), craftMapping::randomValue(sa, 1.0 + 1.0 / 61));
    EXPECT_NE(craftMapping::randomValue(sa, 1.0), craftMapping::randomValue(sa, 1.0 + 1.0 / 59));
    EXPECT_NE(craftMapping::randomValue(sa, 1.0), craftMapping::randomValue(craftMapping::randomState(b), 1.0));
    EXPECT_EQ(craftMapping::randomValue(sa, -5.0), craftMapping::randomValue(sa, 0.0));
    EXPECT_EQ(craftMapping::randomValue(sa, std::nan("")), craftMapping::randomValue(sa, 0.0));
    a.randomSeed = 42;
    b.randomSeed = 42;
    EXPECT_EQ(craftMapping::randomState(a), craftMapping::randomState(b));
    // Seed 0 at frame 0: SplitMix's mix of 0 is 0.
    EXPECT_EQ(craftMapping::randomValue(0, 0), 0.0f);
    // The upper bound is exclusive, which is worth testing because turning a large integer into a
    // float can round up to exactly 1.
    for (int frame = 0; frame < 1000; ++frame) {
        const float v = craftMapping::randomValue(42, frame / 60.0);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
}

TEST(CraftMappingRuntime, SmoothingFollowsAttackAndRelease)
{
    EXPECT_EQ(craftMapping::smoothingStep(0, 1, 0, 1, 1.0 / 60), 1.0f);
    const float rising = craftMapping::smoothingStep(0, 1, 0.5f, 0, 1.0 / 60);
    EXPECT_NEAR(rising, 1 - std::exp(-1.0 / 30), 1e-6);
    EXPECT_EQ(craftMapping::smoothingStep(1, 0, 0.5f, 0, 1.0 / 60), 0.0f);
    // A zero or negative step still moves a little.
    EXPECT_NEAR(craftMapping::smoothingStep(0, 1, 1, 1, -1), 1 - std::exp(-0.0001), 1e-7);
}

TEST(CraftMappingRuntime, ApplyShapesScalesAndCombines)
{
    // The response is amount, offset, minimum and maximum. The envelope ends with the curve shape
    // and the smoothed input, here 0.5. Shape 0 squares the input, so 0.5 becomes 0.25 and mode 1
    // adds it to the base: 1 + 0.25. Shape 1 raises it to the power 0.45 instead.
    CraftGPUMapping record;
    record.response = {1, 0, -4, 4};
    record.envelope = {0, 0, 0, 0.5f};
    record.sourceNodeParameter[3] = 1u << 8;
    EXPECT_NEAR(craftMapping::applyCraftMapping(1, record), 1.25, 1e-6);
    record.envelope[2] = 1;
    EXPECT_NEAR(craftMapping::applyCraftMapping(0, record), std::pow(0.5, 0.45), 1e-6);
    // The shape is back at 0, so the shaped input is 0.25 again. Mode 0 puts it in place of the
    // base 9, and mode 2 multiplies: 2 * 0.25 = 0.5. With offset 1 the factor becomes 1.25 and the
    // result 2.5.
    record.envelope[2] = 0;
    record.sourceNodeParameter[3] = 0;
    EXPECT_NEAR(craftMapping::applyCraftMapping(9, record), 0.25, 1e-6);
    record.sourceNodeParameter[3] = 2u << 8;
    EXPECT_NEAR(craftMapping::applyCraftMapping(2, record), 0.5, 1e-6);
    record.response[1] = 1;
    EXPECT_NEAR(craftMapping::applyCraftMapping(2, record), 2.5, 1e-6);
    record.sourceNodeParameter[3] = (1u << 8) | craftMappingFlags::inverted | craftMappingFlags::ranged;
    // The bounds are given in reverse, 0.6 before 0.1, and still limit the result to 0.1 to 0.6.
    // The inverted input adds nothing, so each result is just the base held inside that range.
    record.response = {2, 0, 0.6f, 0.1f};
    record.envelope[3] = 1.5f;  // clamped to 1, inverted to 0
    EXPECT_NEAR(craftMapping::applyCraftMapping(0.3f, record), 0.3, 1e-6);
    EXPECT_NEAR(craftMapping::applyCraftMapping(5, record), 0.6, 1e-6);
    EXPECT_NEAR(craftMapping::applyCraftMapping(-5, record), 0.1, 1e-6);
}

TEST(CraftParameterLabels, FixedSpecialAndCamelCaseKeys)
{
    // "x" and "edr" have fixed labels, and other keys are split at capitals. A capital straight
    // after another capital or a digit starts no new word: "ABC" gives "Abc" and "hue2Shift" gives
    // "Hue2shift". "Edr" inside a longer key still becomes "EDR".
    const std::pair<const char*, const char*> cases[] = {
        {"opacity", "Opacity"},   {"dissipation", "Dissipation"}, {"x", "Position X"},
        {"anchorY", "Anchor Y"},  {"edr", "EDR"},                 {"globalIntensity", "Global Intensity"},
        {"playbackRate", "Playback Rate"}, {"bloomEdrBoost", "Bloom EDR Boost"}, {"EDR", "EDR"},
        {"", ""},                 {"ABC", "Abc"},                 {"hue2Shift", "Hue2shift"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(craftParameterDisplayName(key), label) << key;
    for (CraftNodeKind kind : craftNodeKind::allCases) {
        for (const auto& parameter : craftNodeKind::parameters(kind)) {
            const std::string label = craftParameterDisplayName(parameter.name);
            EXPECT_FALSE(label.empty());
            EXPECT_TRUE(label[0] >= 'A' && label[0] <= 'Z') << parameter.name;
        }
    }
}

} // namespace
} // namespace velorama

#include "support/AllocationCounter.h"

namespace velorama {
namespace {

// The renderer's per-frame mapping work runs every frame: it must not allocate,
// whatever the sources (MIDI keys are built on the stack and looked up as views).
TEST(CraftMappingRuntime, AFrameOfEverySourceAllocatesNothing)
{
    std::vector<CraftMusicalMapping> mappings;
    for (size_t i = 0; i < 128; ++i) {
        // 128 mappings go through the 26 source numbers more than four times, so each source meets
        // different channel, controller and path settings.
        auto mapping = CraftMusicalMapping::make(CraftMusicalSource(i % 26), Uuid::random(), "opacity", 1, 0.3);
        if (i % 3 == 0) mapping.midiChannel = uint8_t(i);
        mapping.midiController = uint8_t(i * 2);
        if (i % 2 == 0) mapping.oscPath = "/craft/value";
        mappings.push_back(mapping);
    }
    CraftAuditionSnapshot snapshot;
    snapshot.midiValues = {{"*:0", 0.5f}, {"3:6", 0.25f}};
    snapshot.oscValues = {{"/craft/value", 0.75f}};
    CraftGPUMapping record;
    record.envelope = {0.1f, 0.2f, 0.5f, 0};
    record.sourceNodeParameter[3] = 1u << 8;
    float sum = 0;
    // Opened after the vectors, strings and maps above are built, because their allocations would
    // otherwise be counted.
    testing::AllocationWindow window;
    for (int frame = 0; frame < 10; ++frame) {
        for (const auto& mapping : mappings) {
            // A constant serves as state where no seed is set, which keeps randomState and the id
            // text it hashes out of the measured window.
            const float random = craftMapping::randomValue(mapping.randomSeed.value_or(7), frame / 60.0);
            const float raw = craftMapping::sourceValue(mapping, frame / 60.0, random, snapshot);
            // One record is shared by the whole list, so the smoothed value runs on from mapping
            // to mapping. That is fine here, as the numbers themselves are not under test.
            record.envelope[3] = craftMapping::smoothingStep(record.envelope[3], raw, 0.1f, 0.2f, 1.0 / 60);
            sum += craftMapping::applyCraftMapping(0.5f, record);
        }
    }
    EXPECT_EQ(window.count(), 0u);
    // Using the sum keeps the optimizer from dropping the calls inside the window.
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
} // namespace velorama
