// Slot resolution and the values mappings modulate for slots: which node and
// clip a slot shows, the built-in world's frame input, the clip rate and the
// application of a mapping record.

#include "CraftMediaRig.h"
#include "craft/compiler/CraftMappingRuntime.h"
#include "craft/renderer/CraftMediaSlots.h"
#include "support/GifWriter.h"
#include "support/TempDir.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace velorama {
namespace {

using testing::CraftMediaRig;

// Builds a mapping by hand that carries only what applyCraftMapping and the slot functions need
// here. The smoothed value goes straight into the envelope, so no audio source or smoothing step
// has to run first. With the defaults, curve 0 squares the value, scale 1 and offset 0 leave it as
// it is, and combine 0 replaces the base.
CraftGPUMapping mapping(uint32_t nodeIndex, uint32_t kind, float smoothed, float curve = 0, float scale = 1,
                        float offset = 0, uint32_t combine = 0)
{
    // The fourth component holds two fields: the parameter kind in the low bits and the combine
    // mode from combineShift upwards. Both must be packed together, or the mode reads as 0, which
    // is replace.
    CraftGPUMapping m;
    m.sourceNodeParameter = {0, nodeIndex, 0, kind | (combine << craftMappingFlags::combineShift)};
    m.response = {scale, offset, 0, 0};
    m.envelope = {0, 0, curve, smoothed};
    return m;
}

// A document and its compiled program kept in step. A mapping names its node by index into
// program.nodeIDs, so each node has to enter both lists, in the same order.
struct SlotDocument {
    CraftDocument document = CraftDocument::make();
    CompiledCraftProgram program;
    std::map<Uuid, std::filesystem::path> locations;

    // The returned reference points into document.nodes, so use it before the next add and keep a
    // copy of the id for later.
    CraftNode& add(CraftNodeKind kind, const std::string& name)
    {
        CraftNode node = CraftNode::make(kind);
        // The id is set before the node is copied into the document, so that both lists hold the
        // same one. It derives from the name: two nodes in one document need different names.
        node.id = Uuid::nameBased(name);
        document.nodes.push_back(node);
        program.nodeIDs.push_back(node.id);
        return document.nodes.back();
    }
};

TEST(CraftMediaSlots, MappingsShapeScaleAndCombine)
{
    // Curve 1, scale 1, offset 0, replace: 0.25 to the power 0.45.
    EXPECT_NEAR(craftMapping::applyCraftMapping(9, mapping(0, 1, 0.25f, 1)), 0.536, 0.001);
    // Curve 0 squares: 0.5 becomes 0.25. The base of 9 leaves no trace because the combine mode is
    // replace.
    EXPECT_NEAR(craftMapping::applyCraftMapping(9, mapping(0, 1, 0.5f, 0)), 0.25, 1e-6);
}

TEST(CraftMediaSlots, BuiltInFrameInputTakesTheNodesWorldParametersAndIntensity)
{
    SlotDocument slot;
    CraftNode& world = slot.add(CraftNodeKind::builtInVisual, "world");
    world.visualSystemRawID = std::string(craftBuiltInWorld::retiredID);
    world.visualParameters = std::map<std::string, double>{{"speed", 0.4}};
    world.parameters["intensity"] = 2;
    const Uuid id = world.id;
    VisualFrameInput base;
    base.intensity = 0.3f;

    auto input = craftBuiltInFrameInput(base, id, slot.document, slot.program, {});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->systemID.rawValue(), craftBuiltInWorld::successorID);
    // The node's 2 wins over the base input's 0.3 and is then limited to 1.25.
    EXPECT_FLOAT_EQ(input->intensity, 1.25f);
    EXPECT_EQ(input->parameters, (std::map<std::string, double>{{"speed", 0.4}}));

    // Without an "intensity" parameter the base input's stays.
    slot.document.nodes[0].parameters.erase("intensity");
    EXPECT_FLOAT_EQ(craftBuiltInFrameInput(base, id, slot.document, slot.program, {})->intensity, 0.3f);

    // Kind 2 on a key the world does not list starts from 0.5 and adds it; kind 3 drives intensity.
    slot.program.mappingTargetKeys = {"visual:glow", "globalIntensity", "other"};
    // Each mapping pairs with the target key at its own position, so the first writes
    // "visual:glow". The last one names node index 1, which is not this world, and must have no
    // effect.
    const std::vector<CraftGPUMapping> mappings{mapping(0, 2, 0.5f, 0, 1, 0, 1), mapping(0, 3, 1.0f, 0, 1, 0, 1),
                                                mapping(1, 3, 1.0f)};
    input = craftBuiltInFrameInput(base, id, slot.document, slot.program, mappings);
    // The start of 0.5 plus 0.5 squared gives 0.75.
    EXPECT_NEAR(input->parameters.at("visual:glow"), 0.75, 1e-6);
    EXPECT_NEAR(input->parameters.at("speed"), 0.4, 1e-9);
    // 0.3 from the base plus 1 is 1.3, limited to 1.25. Had the mapping of node 1 been applied,
    // its replace mode would have left 1.
    EXPECT_FLOAT_EQ(input->intensity, 1.25f);

    // Not a built-in node of the program: nothing.
    EXPECT_FALSE(craftBuiltInFrameInput(base, Uuid::nameBased("absent"), slot.document, slot.program, {}));
    EXPECT_FALSE(craftBuiltInFrameInput(base, std::nullopt, slot.document, slot.program, {}));
}

TEST(CraftMediaSlots, ClipPlaybackRateIsTheLastClipsRateModulatedAndClamped)
{
    SlotDocument slot;
    const Uuid id = slot.add(CraftNodeKind::media, "movie").id;
    // A node without clips has no rate at all, which differs from a rate of 1.
    EXPECT_FALSE(craftClipPlaybackRate(id, slot.document, slot.program, {}));
    for (double rate : {1.0, 8.0}) {
        CraftClip clip;
        clip.nodeID = id;
        clip.playbackRate = rate;
        slot.document.timeline.clips.push_back(clip);
    }
    // No playhead is passed, so list order alone decides: the second clip's 8 is taken and limited
    // to 4.
    EXPECT_DOUBLE_EQ(*craftClipPlaybackRate(id, slot.document, slot.program, {}), 4.0);
    slot.document.timeline.clips.back().playbackRate = 0;
    // A rate of 0 is raised to the lower limit of 0.05, so a clip cannot be frozen this way.
    EXPECT_DOUBLE_EQ(*craftClipPlaybackRate(id, slot.document, slot.program, {}), 0.05);
    slot.document.timeline.clips.back().playbackRate = 1;
    // The first mapping multiplies the rate of 1 by 0.5 squared, giving 0.25. The second has kind
    // 2, which is not the rate; if it counted, the result would be 1.
    const std::vector<CraftGPUMapping> mappings{mapping(0, 1, 0.5f, 0, 1, 0, 2), mapping(0, 2, 1.0f)};
    EXPECT_NEAR(*craftClipPlaybackRate(id, slot.document, slot.program, mappings), 0.25, 1e-6);
}

TEST(CraftMediaSlots, ResolutionPicksTheNodeAndTheLastActiveClip)
{
    CraftMediaRig rig;
    testing::TempDir dir;
    SlotDocument slot;
    CraftMediaAsset asset;
    asset.id = Uuid::nameBased("gif");
    asset.typeIdentifier = "image/gif";
    asset.frameCount = 20;
    asset.duration = CraftTime::fromSeconds(2);
    slot.document.media.push_back(asset);
    const auto gif = testing::gifBytes(4, 4, std::vector<testing::GifFrame>(20, testing::GifFrame{10}));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the provider opens it.
    std::ofstream(dir / "a.gif", std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    slot.locations[asset.id] = dir / "a.gif";

    CraftNode& media = slot.add(CraftNodeKind::media, "media");
    media.mediaAssetID = asset.id;
    const Uuid mediaID = media.id;
    auto clip = [&](double start, double in) {
        CraftClip c;
        // Start and source-in make the id, so the three clips of this test count as different
        // clips.
        c.id = Uuid::nameBased("clip" + std::to_string(start) + std::to_string(in));
        c.nodeID = mediaID;
        c.mediaAssetID = asset.id;
        c.timelineStart = CraftTime::fromSeconds(start);
        c.timelineDuration = CraftTime::fromSeconds(2);
        c.sourceIn = CraftTime::fromSeconds(in);
        c.sourceOut = CraftTime::fromSeconds(2);
        c.loops = true;
        return c;
    };
    // The clips cover 0 to 2 s and 5 to 7 s, which leaves a gap for the playhead at 3 s.
    slot.document.timeline.clips = {clip(0, 0), clip(5, 0)};

    auto provider = rig.provider();
    CraftSlotRequest request;
    request.nodeID = mediaID;
    request.document = &slot.document;
    request.mediaLocations = &slot.locations;
    request.playhead = CraftTime::fromSeconds(1);
    // The first resolution only starts the load; the texture appears once the worker's result is
    // applied by a pump of the main loop.
    provider->resolveTexture(request);
    ASSERT_TRUE(rig.pumpUntil([&] { return provider->cachedTexture() != nullptr; }));
    EXPECT_EQ(provider->resolveTexture(request), provider->cachedTexture());
    request.playhead = CraftTime::fromSeconds(3);
    EXPECT_EQ(provider->resolveTexture(request), rig.empty);
    request.playhead = CraftTime::fromSeconds(6);
    // The gap hid the texture without dropping it, so no second load is needed here.
    EXPECT_EQ(provider->resolveTexture(request), provider->cachedTexture());

    // Two clips over the playhead: the later in the list decides (its source starts at 1.5 s: 1.65 s, frame 16).
    slot.document.timeline.clips.push_back(clip(5.5, 1.5));
    // The playhead is 0.65 s into the new clip, whose source range is 0.5 s long, so it wraps to
    // 0.15 s after 1.5 s. The clip starting at 5 s would give 1.15 s and frame 11.
    request.playhead = CraftTime::fromSeconds(6.15);
    provider->resolveTexture(request);
    EXPECT_EQ(provider->pendingImageFrame(), 16);

    // A disabled node shows nothing and no movie is active.
    slot.document.nodes[0].isEnabled = false;
    EXPECT_EQ(provider->resolveTexture(request), rig.empty);
    EXPECT_FALSE(provider->isMovieActive());
    EXPECT_FALSE(provider->playbackIssue());
    request.nodeID.reset();
    EXPECT_EQ(provider->resolveTexture(request), rig.empty);
}

TEST(CraftMediaSlots, SimulationOnlyFramesShowNoTextYetAdvanceBuiltInWorlds)
{
    CraftMediaRig rig;
    SlotDocument slot;
    CraftNode& text = slot.add(CraftNodeKind::text, "text");
    text.textStyle->fontName = "DejaVu Sans";
    const Uuid textID = text.id;
    int built = 0;
    // The maker counts its calls and then fails, so the test needs no real world and also sees how
    // a failure is reported.
    auto provider = rig.provider([&](const CraftBuiltInWorldRequest&) -> std::unique_ptr<GeneratedVisualBackend> {
        ++built;
        throw std::runtime_error("no world here");
    });
    CraftBuiltInRenderContext context;
    context.frame.simulationOnly = true;
    context.width = 8, context.height = 8;
    auto queue = rig.device->makeCommandQueue("slots");
    auto commands = queue->makeCommandBuffer("slots");
    // The context keeps a plain pointer, so the command buffer has to outlive every resolution
    // below.
    context.commandBuffer = commands.get();
    CraftSlotRequest request;
    request.nodeID = textID;
    request.document = &slot.document;
    request.builtIn = &context;
    EXPECT_EQ(provider->resolveTexture(request), rig.empty);
    // Any text job queued by mistake would have finished by now, so the missing key means that
    // none was made.
    rig.drain();
    EXPECT_FALSE(provider->cachedTextKey());

    CraftNode& world = slot.add(CraftNodeKind::builtInVisual, "world");
    world.visualSystemRawID = VisualSystemID::geometry().rawValue();
    request.nodeID = world.id;
    EXPECT_EQ(provider->resolveTexture(request), rig.empty);
    EXPECT_EQ(built, 1);   // the built-in visual was asked for even on a simulation-only frame
    // The maker's exception does not leave resolveTexture: the slot shows the empty texture and
    // the message becomes the playback issue.
    EXPECT_EQ(provider->playbackIssue(), "no world here");
}

} // namespace
} // namespace velorama
