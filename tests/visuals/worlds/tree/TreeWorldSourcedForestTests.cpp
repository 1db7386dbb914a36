// The tree world's sourced forest on a recording device, from a forest folder
// written by the tests: supporting props, the complete forest's parts shared
// through the resource pool, the far crowns' thinned leaf cards and the draws
// of the complete forest in the shadow and main passes.

#include "model/catalog/MusicalJourneyChapter.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"
#include "rendering/JourneyResourcePool.h"
#include "support/TempDir.h"
#include "CutOutCoverage.h"
#include "velorama-pack/ForestTreeAssets.h"
#include "velorama-pack/JourneyModelWriter.h"
#include "velorama-pack/PngFileWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"
#include "visuals/worlds/tree/ForestLeafCards.h"
#include "visuals/worlds/tree/TreeWorldGenerator.h"
#include "visuals/worlds/tree/TreeWorldVisualBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace velorama {
namespace {

namespace fs = std::filesystem;

struct Shape {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<int64_t> ranges;  // index counts per submesh
};

// `count` flat quads in the xy plane, a card each, the first at vertex
// `first`, all in one submesh; every vertex has a position of its own.
void addQuads(Shape& shape, uint32_t first, uint32_t count)
{
    // Quad q spans x 0.05 q … 0.05 q + 0.04 and y 1 … 2, wound one way, so no
    // crease splits its corners.
    while (shape.vertices.size() < first + 4 * count) {
        const auto i = int(shape.vertices.size());
        const float x = 0.05f * float(i / 4) + ((i % 4 == 1 || i % 4 == 2) ? 0.04f : 0.0f);
        const float y = i % 4 >= 2 ? 2.0f : 1.0f;
        shape.vertices.push_back({{x, y, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                  {float(i % 4 == 1 || i % 4 == 2), float(i % 4 >= 2), 0.0f, 1.0f}});
    }
    for (uint32_t q = 0; q < count; ++q) {
        const uint32_t a = first + 4 * q;
        shape.indices.insert(shape.indices.end(), {a, a + 1, a + 2, a, a + 2, a + 3});
    }
    shape.ranges.push_back(6 * count);
}

void writeModel(const fs::path& folder, const std::string& name, const Shape& shape)
{
    journey::Manifest m;
    m.vertices = int64_t(shape.indices.size());
    m.frames = 1;
    m.uniqueVertices = int64_t(shape.vertices.size());
    m.materials.push_back({});
    m.materials.back().color = {1, 1, 1, 1};
    int64_t start = 0;
    for (const int64_t count : shape.ranges) {
        m.ranges.push_back({start, count, 0});
        start += count;
    }
    pack::writeJourneyModel(folder, name, m, pack::writeVam2(shape.vertices, shape.indices), pack::PayloadWrapping::raw);
}

void writePicture(const fs::path& file)
{
    pack::writePngFile(file, 2, 2, std::vector<uint8_t>(16, 200));
}

class TreeWorldSourcedForest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(forest());
        Shape wood;
        addQuads(wood, 0, 2);
        writeModel(forest(), "tree_trunk_2", wood);
        writeModel(forest(), "tree_branches_2", wood);
        writeModel(forest(), "fern_02_0", wood);
        // Submesh 0: three cards rooted below the first wrap, none kept;
        // submesh 1: cards rooted at 12, 16 … 7132, of which only the last
        // passes. (The reader numbers vertices in the order the indices first
        // name them, so every vertex is used.)
        Shape leaves;
        addQuads(leaves, 0, 3);
        addQuads(leaves, 12, 1781);
        writeModel(forest(), "tree_leaves_3", leaves);
        for (const char* name : {"ground_512.png", "trunk_512.png", "leaves_512.png", "branches_512.png", "fern_512.png"})
            writePicture(forest() / name);
    }

    fs::path forest() const { return folder.path() / "SourcedForest"; }

    ForestRenderingSettings settings(bool enabled = true) const
    {
        ForestRenderingSettings s;
        s.enabled = enabled;
        s.textureSize = 512;
        return s;
    }

    std::unique_ptr<TreeWorldVisualBackend> make(VisualQualityTier tier = VisualQualityTier::economy,
                                                 std::optional<ForestRenderingSettings> forestSettings = std::nullopt)
    {
        return std::make_unique<TreeWorldVisualBackend>(device, tier, forestSettings ? forestSettings : settings(),
                                                        clock, folder.path());
    }

    std::vector<gpu::RecordingDevice::Pass> frame(TreeWorldVisualBackend& backend, int chapter = 0)
    {
        VisualFrameInput in = VisualFrameInput::initial(clock);
        in.systemID = VisualSystemID::ridovevGarden();
        startChapter(backend, chapter);
        device.clear();
        auto buffer = queue->makeCommandBuffer("tree frame");
        backend.encode(in, target, *buffer, 1.0, 1.0 / 60.0);
        buffer->commit();
        return device.passes();
    }

    // The journey a bar into `chapter` (the frame recomputes the chapter from the bars).
    static void startChapter(TreeWorldVisualBackend& backend, int chapter)
    {
        HighFidelityJourneyState journey;
        journey.chapterIndex = chapter;
        const auto& chapters = musicalJourneyChapters(VisualSystemID::ridovevGarden());
        for (int c = 0; c < chapter && c < int(chapters.size()); ++c) journey.bars += chapters[size_t(c)].bars;
        journey.bars += 1.0;
        if (chapter > 0) {
            VisualMotionSnapshot snapshot = *backend.motionSnapshot();
            snapshot.journeyState = journey;
            backend.restore(snapshot);
        }
    }

    // A frame encoded and not yet committed, its commands there to read.
    std::shared_ptr<gpu::CommandBuffer> encoded(TreeWorldVisualBackend& backend)
    {
        auto buffer = queue->makeCommandBuffer("tree frame");
        VisualFrameInput in = VisualFrameInput::initial(clock);
        in.systemID = VisualSystemID::ridovevGarden();
        backend.encode(in, target, *buffer, 1.0, 1.0 / 60.0);
        return buffer;
    }

    // The VRAMA_STYLE a pipeline's fragment function was compiled with, 0 without one.
    static uint32_t styleOf(const gpu::RenderPipelineState& pipeline)
    {
        const auto& fragment = pipeline.descriptor().fragmentFunction;
        if (!fragment) return 0;
        for (const auto& [name, value] : fragment->defines())
            if (name == "VRAMA_STYLE") return uint32_t(std::stoul(value));
        return 0;
    }

    static std::vector<std::string> draws(const gpu::RecordingDevice::Pass& pass)
    {
        std::vector<std::string> out;
        for (const std::string& command : pass.commands)
            if (command.rfind("draw", 0) == 0) out.push_back(command);
        return out;
    }

    testing::TempDir folder;
    ManualClock clock{700.0};
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("tree");
    std::shared_ptr<gpu::Texture> target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 160, 90, gpu::textureUsageRenderTarget, "tree target"));
};

TEST_F(TreeWorldSourcedForest, TheCompleteForestReplacesTheGeneratedTreesAndThinsTheFarCrowns)
{
    auto backend = make();
    ASSERT_EQ(backend->completeTrees().size(), 3u);
    EXPECT_EQ(backend->completeTrees()[0].scale, 0.0f);
    EXPECT_TRUE(backend->completeTrees()[2].vegetation);
    EXPECT_EQ(backend->completeTrees()[2].mesh->vertexBuffer->length(), 32u * 7136);
    // Only submesh 1 keeps a card; the identities are those of the last submesh.
    ASSERT_EQ(backend->distantLeafIndices().size(), 1u);
    EXPECT_EQ(backend->distantLeafIndices()[0].submesh, 1u);
    EXPECT_EQ(backend->distantLeafIndices()[0].count, 6u);
    const auto* identities = static_cast<const float*>(backend->sourceLeafIdentities()->contents());
    EXPECT_EQ(identities[7133], leafCardIdentity(7132));

    const auto passes = frame(*backend);
    ASSERT_EQ(passes.size(), 3u);
    // Trunks and branches cast their shadows whole, the leaf cards through their cut-out.
    ASSERT_GE(passes[0].pipelines.size(), 3u);
    EXPECT_EQ(passes[0].pipelines[0], "Connected forest bark shadows");
    EXPECT_EQ(passes[0].pipelines[1], "Connected forest bark shadows");
    EXPECT_EQ(passes[0].pipelines[2], "Connected forest alpha shadows");
    // Shadows at economy: the four near trees of each part, one draw per submesh
    // (trunk and branches one, leaves two), then grass; no canopies or leaves.
    const auto shadow = draws(passes[0]);
    ASSERT_EQ(shadow.size(), 4u * (1 + 1 + 2) + 1);
    EXPECT_EQ(shadow.back(), "drawIndexed triangle " + std::to_string(3 * 12 * 512) + "x1");  // the economy's cards
    EXPECT_EQ(passes[2].pipelines[1], "Connected sourced forest");
    // Main pass: ground, 4 + 4 trees of each part, grass, the fern ten times, seeds.
    const auto main = draws(passes[2]);
    ASSERT_EQ(main.size(), 1 + 8u * (1 + 1 + 2) + 1 + 10 + 1);
    // The far crowns (instances 4–7) draw the kept card of submesh 1 and all of submesh 0.
    const size_t leafDraws = 1;  // the crowns come straight after the ground
    EXPECT_EQ(main[leafDraws + 2 * 4], "drawIndexed triangle 18x1");
    EXPECT_EQ(main[leafDraws + 2 * 4 + 1], "drawIndexed triangle 6x1");
    EXPECT_EQ(backend->lastUniforms().motion[1].x, 1.0f);
}

TEST_F(TreeWorldSourcedForest, TheBarksFarSidesAreCulledButBothFacesOfTheCardsShown)
{
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
        SCOPED_TRACE(int(tier));
        auto backend = make(tier);
        const auto buffer = encoded(*backend);
        // The cull mode and front face of every draw, by pass and pipeline: "back ccw", "back cw" or "none".
        std::map<std::string, std::set<std::string>> culling;
        for (const gpu::EncodedPass& pass : buffer->passes()) {
            std::string pipeline;
            auto cull = gpu::CullMode::none;
            auto front = gpu::Winding::clockwise;
            for (const gpu::Command& command : pass.commands) {
                if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) pipeline = set->pipeline->label();
                if (const auto* set = std::get_if<gpu::command::SetCullMode>(&command)) cull = set->mode;
                if (const auto* set = std::get_if<gpu::command::SetFrontFacing>(&command)) front = set->winding;
                if (std::holds_alternative<gpu::command::DrawIndexed>(command) || std::holds_alternative<gpu::command::Draw>(command))
                    culling[pass.label + " " + pipeline].insert(
                        cull == gpu::CullMode::none ? "none"
                        : cull != gpu::CullMode::back ? "other"
                        : front == gpu::Winding::counterClockwise ? "back ccw" : "back cw");
            }
        }
        // Trunk and branches culled (the sun's view turned the other way
        // round; the standard tier's camera keeps the limbs' cut ends
        // closed), the leaves drawn both ways; so is all else after them.
        const std::string camera = "Ruviraz Oviviz Solid World Connected sourced forest";
        const std::string sunBark = "Ruviraz Oviviz Sun Shadow Pass Connected forest bark shadows";
        const std::string sunLeaves = "Ruviraz Oviviz Sun Shadow Pass Connected forest alpha shadows";
        const std::set<std::string> cameraCulling =
            tier == VisualQualityTier::economy ? std::set<std::string>{"back ccw", "none"} : std::set<std::string>{"none"};
        EXPECT_EQ(culling[camera], cameraCulling);
        EXPECT_EQ(culling[sunBark], std::set<std::string>{"back cw"});
        EXPECT_EQ(culling[sunLeaves], std::set<std::string>{"none"});
        for (const auto& [draws, modes] : culling) {
            if (draws != camera && draws != sunBark) {
                EXPECT_EQ(modes, std::set<std::string>{"none"}) << draws;
            }
        }
        buffer->commit();
    }
}

TEST_F(TreeWorldSourcedForest, TheEconomyShadowsLeavesAndBranchesAtTheirCornersAndReadsTheCardsAndFloorNearest)
{
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
        SCOPED_TRACE(int(tier));
        auto backend = make(tier);
        const auto buffer = encoded(*backend);
        // Per pass, the complete forest's draws by part and by the style their
        // pipeline was compiled with (bit 1: lit at the corners, bit 2: never
        // cut out), and every draw whose picture (fragment slot 4) is read at
        // its nearest texel.
        std::map<std::string, int> counts;
        for (const gpu::EncodedPass& pass : buffer->passes()) {
            const gpu::RenderPipelineState* pipeline = nullptr;
            const gpu::Buffer* motion = nullptr;
            bool nearest = false, floorNearest = false;
            for (const gpu::Command& command : pass.commands) {
                if (const auto* set = std::get_if<gpu::command::SetSampler>(&command); set && set->index == gpu::fragmentBinding(1))
                    floorNearest = set->sampler->descriptor().minFilter == gpu::SamplerMinMagFilter::nearest;
                if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) pipeline = set->pipeline;
                if (const auto* set = std::get_if<gpu::command::SetStorageBuffer>(&command); set && set->index == 4)
                    motion = set->buffer;
                if (const auto* set = std::get_if<gpu::command::SetSampler>(&command); set && set->index == gpu::fragmentBinding(4))
                    nearest = set->sampler->descriptor().minFilter == gpu::SamplerMinMagFilter::nearest;
                if (!std::holds_alternative<gpu::command::DrawIndexed>(command) &&
                    !std::holds_alternative<gpu::command::Draw>(command))
                    continue;
                // Fragment slot 1 holds the floor's picture, which only the floor reads.
                if (pipeline && pipeline->label() == "Tree World Terrain") ++counts[floorNearest ? "floor nearest" : "floor"];
                if (!pipeline || pipeline->label().find("Connected") != 0) {
                    if (nearest) ++counts[pass.label + " other nearest"];
                    continue;
                }
                const std::string part = motion == backend->sourceLeafIdentities().get() ? " leaves" : " bark";
                ++counts[pass.label + part + " style " + std::to_string(styleOf(*pipeline))];
                if (nearest) ++counts[pass.label + part + " nearest"];
            }
        }
        const bool economy = tier == VisualQualityTier::economy;
        const int trees = economy ? 4 + 4 : 6 + 6;  // the near trees and the far crowns
        const std::string camera = "Ruviraz Oviviz Solid World";
        EXPECT_EQ(counts[camera + " leaves style 1"], economy ? 2 * trees : 0);
        EXPECT_EQ(counts[camera + " leaves style 0"], economy ? 0 : 2 * trees);
        // The branches too at economy; the trunks, wide on the screen, keep their shadow's every texel.
        EXPECT_EQ(counts[camera + " bark style 3"], economy ? trees : 0);
        EXPECT_EQ(counts[camera + " bark style 2"], economy ? trees : 2 * trees);
        const std::string sun = "Ruviraz Oviviz Sun Shadow Pass";
        for (const char* styled : {" leaves style 1", " leaves style 2", " leaves style 3", " bark style 1", " bark style 2",
                                   " bark style 3"})
            EXPECT_EQ(counts[sun + styled], 0) << styled;
        // The economy's leaf cards read their picture's nearest texel, in both passes; nothing else does.
        EXPECT_EQ(counts[camera + " leaves nearest"], economy ? 2 * trees : 0);
        EXPECT_EQ(counts[sun + " leaves nearest"], economy ? 2 * 4 : 0);
        EXPECT_EQ(counts[camera + " bark nearest"] + counts[sun + " bark nearest"], 0);
        EXPECT_EQ(counts[camera + " other nearest"] + counts[sun + " other nearest"], 0);
        // So does the floor's: a soft mottle, tiled every 2.5 units.
        EXPECT_EQ(counts["floor nearest"], economy ? 1 : 0);
        EXPECT_EQ(counts["floor"], economy ? 0 : 1);
        buffer->commit();
    }
}

TEST_F(TreeWorldSourcedForest, TheCameraDrawsTheCrownsFirstAndBarkThatIsNeverCutOutAfterThem)
{
    // Bark behind a crown then fails the depth test before it is shaded, and
    // bark, never cut out, writes its depth as it tests it.
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard, VisualQualityTier::ultra}) {
        SCOPED_TRACE(int(tier));
        auto backend = make(tier);
        const auto buffer = encoded(*backend);
        std::string parts;  // the camera pass's forest draws in order, "l" for leaves, "b" for bark
        for (const gpu::EncodedPass& pass : buffer->passes()) {
            if (pass.label != "Ruviraz Oviviz Solid World") continue;
            const gpu::RenderPipelineState* pipeline = nullptr;
            const gpu::Buffer* motion = nullptr;
            for (const gpu::Command& command : pass.commands) {
                if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) pipeline = set->pipeline;
                if (const auto* set = std::get_if<gpu::command::SetStorageBuffer>(&command); set && set->index == 4)
                    motion = set->buffer;
                if (!std::holds_alternative<gpu::command::DrawIndexed>(command) || !pipeline ||
                    pipeline->label() != "Connected sourced forest")
                    continue;
                const bool leaves = motion == backend->sourceLeafIdentities().get();
                parts += leaves ? "l" : "b";
                EXPECT_EQ((styleOf(*pipeline) & 2u) != 0, !leaves) << parts.size();
            }
        }
        const size_t trees = tier == VisualQualityTier::economy ? 8 : tier == VisualQualityTier::standard ? 12 : 20;
        EXPECT_EQ(parts, std::string(2 * trees, 'l') + std::string(2 * trees, 'b'));
        buffer->commit();
    }
}

TEST_F(TreeWorldSourcedForest, TheMainPassAtUltraDrawsTwentyTreesOfEachPart)
{
    auto backend = make(VisualQualityTier::ultra);
    const auto passes = frame(*backend);
    const auto shadow = draws(passes[0]);
    EXPECT_EQ(shadow.size(), 10u * 4 + 1);
    const auto main = draws(passes[2]);
    EXPECT_EQ(main.size(), 1 + 20u * 4 + 1 + 10 + 1);
}

TEST_F(TreeWorldSourcedForest, TheWindWaitsForTheSixthChapterAndTheLeavesFallOnlyThen)
{
    auto backend = make();
    const auto rest = backend->branchBuffer();
    auto passes = frame(*backend, 5);
    EXPECT_EQ(backend->branchBuffer(), rest);
    passes = frame(*backend, 6);
    EXPECT_NE(backend->branchBuffer(), rest);
    // Chapter 6 with falling leaves: the generated leaves join both passes.
    EXPECT_EQ(std::count(passes[0].pipelines.begin(), passes[0].pipelines.end(), "Tree World Leaf Shadows"), 1);
    EXPECT_EQ(std::count(passes[2].pipelines.begin(), passes[2].pipelines.end(), "Tree World Leaves"), 1);
}

TEST_F(TreeWorldSourcedForest, AReseedBeforeTheFirstWindStepStillUploadsTheNewForest)
{
    // With a complete forest the wind waits for chapter 6, so nothing else has
    // made the upload pool when the reseeded canopies and leaves go up.
    auto backend = make();
    const auto rest = backend->branchBuffer();
    backend->reset(42);
    ASSERT_TRUE(backend->needsTopologyUpload());
    frame(*backend);
    EXPECT_FALSE(backend->needsTopologyUpload());
    EXPECT_EQ(backend->branchBuffer(), rest);
}

TEST_F(TreeWorldSourcedForest, ASecondBackendTakesThePartsFromThePoolWithoutOpeningAFile)
{
    auto first = make();
    fs::remove_all(forest() / "tree_leaves_3.vamesh");
    fs::remove_all(forest() / "tree_trunk_2.json");
    auto second = make();
    ASSERT_EQ(second->completeTrees().size(), 3u);
    EXPECT_EQ(second->completeTrees()[2].mesh, first->completeTrees()[2].mesh);
    EXPECT_EQ(second->sourceLeafIdentities(), first->sourceLeafIdentities());
    EXPECT_EQ(second->distantLeafIndices()[0].buffer, first->distantLeafIndices()[0].buffer);
}

TEST_F(TreeWorldSourcedForest, APoolHitForTheCrownButAMissForItsIdentitiesRecomputesBoth)
{
    auto first = make();
    // An object of another kind under the identities' name counts as absent.
    const auto stranger = std::make_shared<int>(0);
    JourneyResourcePool::shared().store(stranger, device, "forest-complete-far-crown-v1:1:identities");
    auto second = make();
    ASSERT_EQ(second->distantLeafIndices().size(), 1u);
    EXPECT_NE(second->distantLeafIndices()[0].buffer, first->distantLeafIndices()[0].buffer);
    EXPECT_NE(second->sourceLeafIdentities(), first->sourceLeafIdentities());
    EXPECT_EQ(JourneyResourcePool::shared().cachedBuffer(device, "forest-complete-far-crown-v1:1:identities"),
              second->sourceLeafIdentities());
}

TEST_F(TreeWorldSourcedForest, PropsLoadWithoutSourcedMaterialsAndAnUnshippedPieceIsLeftOut)
{
    // Sourced materials off: the props still come, ground and bark are the white texel.
    auto plain = make(VisualQualityTier::economy, settings(false));
    EXPECT_TRUE(plain->completeTrees().empty());
    ASSERT_EQ(plain->supportingProps().size(), 1u);  // no rock model is shipped here
    const ForestSourceProp& fern = plain->supportingProps()[0];
    EXPECT_TRUE(fern.vegetation);
    EXPECT_EQ(plain->sourceGround()->width(), 1u);
    // The fern's two quads span x 0…0.09 and z 0: its scale brings the wider side to 0.72.
    EXPECT_NEAR(fern.scale, 0.72f / 0.09f, 1e-3f);
    EXPECT_NEAR(fern.center.x, 0.045f, 1e-5f);
    EXPECT_NEAR(fern.center.y, 1.0f, 1e-5f);

    auto bare = make(VisualQualityTier::economy, [&] {
        ForestRenderingSettings s = settings(false);
        s.supportingObjects = false;
        return s;
    }());
    EXPECT_TRUE(bare->supportingProps().empty());

    // Without the leaf part there is no complete forest: the generated trees stay.
    fs::remove(forest() / "tree_leaves_3.json");
    auto generated = make(VisualQualityTier::standard);
    EXPECT_TRUE(generated->completeTrees().empty());
    EXPECT_EQ(frame(*generated)[0].pipelines.front(), "Tree World Branch Shadows");
}

// The shipped forest, from the resources folder the program reads: the
// packer's tree in three parts with its pictures, and the fern beside the
// mossy rock. Its leaf part is cards of nine corners each, which the
// union-find must find whole: every corner of a card shares the identity of
// the card's first corner, and the far crowns keep exactly the cards whose
// first corner lies in the passing run 7,132 to 9,712.
TEST_F(TreeWorldSourcedForest, TheShippedForestLoadsWholeAndItsFarCrownsKeepWholeCards)
{
    auto backend = std::make_unique<TreeWorldVisualBackend>(device, VisualQualityTier::economy, ForestRenderingSettings{},
                                                            clock, TreeWorldVisualBackend::defaultResourcesFolder());
    ASSERT_TRUE(backend->sourceMaterialsEnabled());
    ASSERT_EQ(backend->completeTrees().size(), 3u);
    for (const ForestSourceProp& part : backend->completeTrees()) {
        EXPECT_EQ(part.mesh->submeshes.size(), 1u);
        EXPECT_EQ(part.texture->width(), 1024u);
    }
    ASSERT_EQ(backend->supportingProps().size(), 2u);
    EXPECT_TRUE(backend->supportingProps()[0].vegetation);

    const ForestSourceProp& leaves = backend->completeTrees()[2];
    const auto vertices = uint32_t(leaves.mesh->vertexBuffer->length() / 32);
    ASSERT_GT(vertices, 10000u);
    const uint32_t corners = 9, cardIndices = 24;
    ASSERT_EQ(vertices % corners, 0u);
    const auto* identities = static_cast<const float*>(backend->sourceLeafIdentities()->contents());
    uint32_t keptCards = 0;
    for (uint32_t card = 0; card < vertices; card += corners) {
        for (uint32_t corner = 0; corner < corners; ++corner)
            ASSERT_EQ(identities[card + corner], leafCardIdentity(card)) << "card " << card;
        if (card >= 7132 && card <= 9712) ++keptCards;
    }
    ASSERT_EQ(backend->distantLeafIndices().size(), 1u);
    const auto& far = backend->distantLeafIndices()[0];
    EXPECT_EQ(far.count, cardIndices * keptCards);

    // At economy each card is drawn as its outline: the four corners that
    // bound it in two triangles, not its nine corners in eight.
    const uint32_t outlineIndices = 6;
    ASSERT_EQ(backend->economyLeafIndices().size(), 1u);
    EXPECT_EQ(backend->economyLeafIndices()[0].count, outlineIndices * (vertices / corners));
    ASSERT_EQ(backend->economyDistantLeafIndices().size(), 1u);
    EXPECT_EQ(backend->economyDistantLeafIndices()[0].count, outlineIndices * keptCards);
    // The far trees and the shadow map leave out the twigs, every limb of the third order.
    const ForestSourceProp& branches = backend->completeTrees()[1];
    const uint32_t wholeBranches = branches.mesh->submeshes[0].indexCount;
    ASSERT_EQ(backend->economyTwiglessBranchIndices().size(), 1u);
    const uint32_t twigIndices = 42 * 2 * 6 * 6;
    EXPECT_EQ(backend->economyTwiglessBranchIndices()[0].count, wholeBranches - twigIndices);

    const auto drawn = [](uint32_t count) { return "drawIndexed triangle " + std::to_string(count) + "x1"; };
    // Each tier's draws of the branches and leaves in the shadow and main passes.
    const auto expectDraws = [&](TreeWorldVisualBackend& world, uint32_t nearLeaves, uint32_t farLeaves,
                                 uint32_t thinnedBranches, uint32_t shadowLeaves) {
        const auto passes = frame(world);
        const uint32_t trees = uint32_t(world.budget().treeCount);
        // Shadows: the near trees of each part, then grass.
        const auto shadow = draws(passes[0]);
        ASSERT_EQ(shadow.size(), trees * 3 + 1);
        EXPECT_EQ(shadow[trees], drawn(thinnedBranches));
        EXPECT_EQ(shadow[2 * trees], drawn(shadowLeaves));
        // Main pass: ground, the near and far trees' crowns, trunks and
        // branches, grass, ten ferns, two rocks, seeds.
        const auto main = draws(passes[2]);
        const uint32_t all = trees + (world.quality() == VisualQualityTier::economy ? 4 : 6);
        ASSERT_EQ(main.size(), 1 + all * 3 + 1 + 10 + 2 + 1);
        std::vector<std::string> crowns, limbs;
        for (uint32_t a = 0; a < all; ++a) crowns.push_back(drawn(a < trees ? nearLeaves : farLeaves));
        for (uint32_t a = 0; a < all; ++a) limbs.push_back(drawn(a < trees ? wholeBranches : thinnedBranches));
        EXPECT_EQ(std::vector<std::string>(main.begin() + 1, main.begin() + 1 + all), crowns);
        EXPECT_EQ(std::vector<std::string>(main.begin() + 1 + 2 * all, main.begin() + 1 + 3 * all), limbs);
    };
    {
        // At the journey's start the camera stands far enough from every near
        // crown that each is drawn thinned, as the shadow map draws them all.
        SCOPED_TRACE("economy");
        ASSERT_EQ(backend->economyThinnedLeafIndices().size(), 1u);
        const uint32_t thinnedLeaves = backend->economyThinnedLeafIndices()[0].count;
        expectDraws(*backend, thinnedLeaves, backend->economyDistantLeafIndices()[0].count,
                    backend->economyTwiglessBranchIndices()[0].count, thinnedLeaves);
    }
    {
        // The standard tier keeps the near trees whole and the far crowns' whole cards.
        SCOPED_TRACE("standard");
        auto standard = std::make_unique<TreeWorldVisualBackend>(device, VisualQualityTier::standard, ForestRenderingSettings{},
                                                                 clock, TreeWorldVisualBackend::defaultResourcesFolder());
        EXPECT_TRUE(standard->economyTwiglessBranchIndices().empty());
        expectDraws(*standard, leaves.mesh->submeshes[0].indexCount, far.count, wholeBranches,
                    leaves.mesh->submeshes[0].indexCount);
    }
}

// The shipped leaf cards hug their twig: each card's outline in the picture
// holds every point the cut-out keeps, at either picture size, at every
// mipmap level, read the nearest texel or filtered, so trimming the card
// hides nothing, and no corner reaches past an edge where a clamped read
// would show a texel; and over a third of it is kept (a card trimmed to the
// twig's width at its stem, middle and tip keeps under 30 %), so llvmpipe
// shades fewer clear texels only to discard them.
TEST_F(TreeWorldSourcedForest, TheShippedLeafCardsHoldEveryKeptTexelAndLittleElse)
{
    auto backend = std::make_unique<TreeWorldVisualBackend>(device, VisualQualityTier::economy, ForestRenderingSettings{},
                                                            clock, TreeWorldVisualBackend::defaultResourcesFolder());
    ASSERT_EQ(backend->completeTrees().size(), 3u);
    const ForestSourceProp& leaves = backend->completeTrees()[2];
    const auto* records = static_cast<const SourcedModelVertex*>(leaves.mesh->vertexBuffer->contents());
    const size_t vertices = leaves.mesh->vertexBuffer->length() / sizeof(SourcedModelVertex);
    const size_t corners = 9;
    ASSERT_EQ(vertices % corners, 0u);
    // The cards' outlines, each the bound of its corners in the picture.
    std::set<std::vector<testing::OutlinePoint>> outlines;
    for (size_t card = 0; card < vertices; card += corners) {
        std::vector<testing::OutlinePoint> points;
        for (size_t v = card; v < card + corners; ++v)
            points.push_back({records[v].textureCoordinate[0], records[v].textureCoordinate[1]});
        outlines.insert(testing::convexBound(points));
    }
    ASSERT_FALSE(outlines.empty());
    const RgbaPicture pictures[] = {pack::treeLeavesPicture(512), pack::treeLeavesPicture(1024)};
    for (const auto& outline : outlines) {
        for (const RgbaPicture& picture : pictures) {
            SCOPED_TRACE(picture.width);
            const auto outside = testing::keptPointOutside(picture, outline);
            EXPECT_FALSE(outside) << "kept at (" << (*outside)[0] << ", " << (*outside)[1] << ")";
            EXPECT_GT(testing::keptShare(picture, outline), 0.35);
            for (const auto& corner : outline)
                EXPECT_FALSE(testing::pastAKeptEdge(corner, testing::keptOnEdges(picture))) << corner[0] << ", " << corner[1];
        }
    }
}

// The economy tier thins a crown that stands far from the camera (fewer
// cards, each spread wider) and draws the nearer crowns whole; the shadow map
// takes every crown thinned. Along the journey the camera comes near some
// trees and leaves others.
TEST_F(TreeWorldSourcedForest, EconomyCrownsFarFromTheCameraAreThinnedAndTheNearOnesDrawnWhole)
{
    auto backend = std::make_unique<TreeWorldVisualBackend>(device, VisualQualityTier::economy, ForestRenderingSettings{},
                                                            clock, TreeWorldVisualBackend::defaultResourcesFolder());
    const ForestSourceProp& leaves = backend->completeTrees()[2];
    ASSERT_EQ(backend->economyThinnedLeafIndices().size(), 1u);
    const auto& thinned = backend->economyThinnedLeafIndices()[0];
    const auto& whole = backend->economyLeafIndices()[0];
    ASSERT_TRUE(thinned.vertices);
    EXPECT_EQ(thinned.vertices->length(), leaves.mesh->vertexBuffer->length());
    EXPECT_NEAR(double(thinned.count) / whole.count, TreeWorldVisualBackend::economyThinnedCrownShare, 0.05);
    // The crown's middle height, from which its distance is taken.
    const auto* records = static_cast<const SourcedModelVertex*>(leaves.mesh->vertexBuffer->contents());
    float low = 1e9f, high = -1e9f;
    for (size_t v = 0; v < leaves.mesh->vertexBuffer->length() / 32; ++v) {
        low = std::min(low, records[v].position[1]);
        high = std::max(high, records[v].position[1]);
    }

    const uint32_t trees = uint32_t(backend->budget().treeCount);
    int drawnWhole = 0, drawnThinned = 0;
    for (const int chapter : {0, 4}) {
        SCOPED_TRACE(chapter);
        startChapter(*backend, chapter);
        const auto buffer = encoded(*backend);
        const Float4 eye = backend->lastUniforms().lanes[0];
        // Each pass's leaf draws, in tree order: the index count and the records drawn from.
        std::map<std::string, std::vector<std::pair<uint32_t, const gpu::Buffer*>>> drawn;
        for (const gpu::EncodedPass& pass : buffer->passes()) {
            const gpu::Buffer *motion = nullptr, *vertices = nullptr;
            std::string pipeline;
            for (const gpu::Command& command : pass.commands) {
                if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) pipeline = set->pipeline->label();
                if (const auto* set = std::get_if<gpu::command::SetStorageBuffer>(&command); set && set->index == 4)
                    motion = set->buffer;
                if (const auto* set = std::get_if<gpu::command::SetVertexBuffer>(&command); set && set->index == 0)
                    vertices = set->buffer;
                if (const auto* draw = std::get_if<gpu::command::DrawIndexed>(&command);
                    draw && pipeline.find("Connected") == 0 && motion == backend->sourceLeafIdentities().get())
                    drawn[pass.label].push_back({draw->indexCount, vertices});
            }
        }
        const auto& shadow = drawn["Ruviraz Oviviz Sun Shadow Pass"];
        const auto& camera = drawn["Ruviraz Oviviz Solid World"];
        ASSERT_EQ(shadow.size(), trees);
        ASSERT_EQ(camera.size(), trees + 4);
        const std::pair<uint32_t, const gpu::Buffer*> thinCrown{thinned.count, thinned.vertices.get()},
            wholeCrown{whole.count, leaves.mesh->vertexBuffer.get()};
        for (uint32_t a = 0; a < trees; ++a) {
            EXPECT_EQ(shadow[a], thinCrown) << a;
            const auto& place = TreeWorldGenerator::placements()[a];
            const float height = 1.12f * place.scale * 0.5f * (low + high);
            const float distance = std::hypot(place.position.x - eye.x, place.position.y + height - eye.y,
                                              place.position.z - eye.z);
            const bool far = distance >= TreeWorldVisualBackend::economyThinnedCrownDistance;
            EXPECT_EQ(camera[a], far ? thinCrown : wholeCrown) << "tree " << a << " at " << distance;
            ++(far ? drawnThinned : drawnWhole);
        }
        // The far crowns keep their own whole cards, from the mesh's records.
        for (uint32_t a = trees; a < trees + 4; ++a)
            EXPECT_EQ(camera[a], (std::pair<uint32_t, const gpu::Buffer*>{backend->economyDistantLeafIndices()[0].count,
                                                                          leaves.mesh->vertexBuffer.get()}));
        buffer->commit();
    }
    EXPECT_GT(drawnWhole, 0);
    EXPECT_GT(drawnThinned, 0);

    // The standard tier draws no crown thinned.
    auto standard = std::make_unique<TreeWorldVisualBackend>(device, VisualQualityTier::standard, ForestRenderingSettings{},
                                                             clock, TreeWorldVisualBackend::defaultResourcesFolder());
    EXPECT_TRUE(standard->economyThinnedLeafIndices().empty());
}

TEST_F(TreeWorldSourcedForest, ALeafPartThatReachesPastItsVerticesFailsTheConstruction)
{
    Shape broken;
    addQuads(broken, 0, 2);
    broken.indices[4] = 9;
    writeModel(forest(), "tree_leaves_3", broken);
    // The reader refuses it (an index at or past the vertices would write
    // outside the card arrays), and a complete forest without leaves is none.
    EXPECT_ANY_THROW(make(VisualQualityTier::high));
}

} // namespace
} // namespace velorama
