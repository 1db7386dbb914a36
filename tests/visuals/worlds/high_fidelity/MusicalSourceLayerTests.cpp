// The sourced mesh layer over generated worlds: which parts each world draws
// and how many of each, the placement of a part from its box, the pass and
// its targets, and the parts left out or refused.

#include "visuals/worlds/high_fidelity/MusicalSourceLayer.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "support/TempDir.h"
#include "velorama-pack/JourneyModelWriter.h"
#include "velorama-pack/PngFileWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

// One frame of the layer on the recording device; its passes.
std::vector<gpu::RecordingDevice::Pass> encodeFrame(gpu::RecordingDevice& device, MusicalSourceLayer& layer,
                                                    const gpu::Texture& target, float detail)
{
    // The recorder is emptied first, so the passes returned at the end belong to this frame alone
    // even when a test encodes several frames on one device.
    device.clear();
    auto queue = device.makeCommandQueue("layer");
    auto buffer = queue->makeCommandBuffer("frame");
    layer.encode(*buffer, target, 1.5f, {0.4f, 0.2f, 0.1f}, 0.0f, 0.25f, detail, {});
    buffer->commit();
    // The passes are read back only after the buffer is committed and has finished; a wait that
    // does not succeed is reported here and the test goes on.
    EXPECT_TRUE(buffer->waitUntilCompleted(5.0));
    return device.passes();
}

std::shared_ptr<gpu::Texture> target(gpu::Device& device, uint32_t width, uint32_t height)
{
    return device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "target"));
}

// The instance count of each indexed draw in order, as the text after the last "x" of the recorded
// command: one ending in "x144" gives "144". A change to the recorder's wording of draws breaks
// this.
std::vector<std::string> draws(const gpu::RecordingDevice::Pass& pass)
{
    std::vector<std::string> out;
    for (const auto& command : pass.commands)
        if (command.starts_with("drawIndexed")) out.push_back(command.substr(command.rfind('x') + 1));
    return out;
}

// A resources folder with the grass part's files, each optional.
void writeGrass(const fs::path& resources, bool model, bool picture, bool broken = false)
{
    const fs::path musical = resources / "SourcedForest" / "Musical";
    fs::create_directories(musical);
    // 2 x 2 pixels of four bytes each make the 16 bytes, all 200.
    if (picture) pack::writePngFile(musical / "grass_1024.png", 2, 2, std::vector<uint8_t>(16, 200));
    // The picture is already written by now, so a call without a model leaves a folder holding
    // just the picture.
    if (!model) return;
    // An infinite y in the third vertex is the single difference between a broken model and a good
    // one; counts, indices and ranges stay valid, so nothing but the coordinate can get the part
    // refused.
    const float bad = broken ? std::numeric_limits<float>::infinity() : 1.0f;
    const std::vector<MeshVertex> vertices = {
        {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}}, {{1, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 1}},
        {{0, bad, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 1}}};
    // The manifest has to agree with the payload written below: three vertices, and one range
    // covering the three indices with the single material.
    journey::Manifest m;
    m.vertices = 3;
    m.frames = 1;
    m.uniqueVertices = 3;
    m.materials.push_back({});
    m.materials.back().color = {1, 1, 1, 1};
    m.ranges.push_back({0, 3, 0});
    pack::writeJourneyModel(musical, "grass", m, pack::writeVam2(vertices, {0, 1, 2}), pack::PayloadWrapping::raw);
}

} // namespace

TEST(MusicalSourceLayer, EachWorldDrawsItsPartsWithTheirInstanceCounts)
{
    struct Case {
        const VisualSystemID& world;
        float detail;
        float style;
        std::vector<std::string> models;
        std::vector<std::string> instances;   // per part, every submesh alike
    };
    // The first three rows share style 0 and one grass part but differ in detail: 0.35 gives 64
    // instances, 0.78 gives 112 and 1.0 gives 144.
    const Case cases[] = {
        {VisualSystemID::particleWeatherGod(), 1.0f, 0, {"Musical/grass"}, {"144"}},
        {VisualSystemID::particleWeatherGod(), 0.35f, 0, {"Musical/grass"}, {"64"}},
        {VisualSystemID::feedbackBloom(), 0.78f, 0, {"Musical/grass"}, {"112"}},
        {VisualSystemID::basaltPilgrimage(), 1.0f, 1, {"rock_moss_set_01_0", "Worlds/gothic_statue_1"}, {"14", "4"}},
        {VisualSystemID::singularityBloom(), 1.0f, 2, {"Musical/fish"}, {"3"}},
        {VisualSystemID::blackMercury(), 1.0f, 3, {"rock_moss_set_01_0"}, {"4"}},
        {VisualSystemID::eventHorizon(), 0.35f, 4, {"rock_moss_set_01_0"}, {"9"}},
        {VisualSystemID::obsidianDunes(), 1.0f, 5, {"rock_moss_set_01_0"}, {"9"}},
        {VisualSystemID::moltenOverhang(), 1.0f, 6, {"rock_moss_set_01_0"}, {"9"}},
    };
    gpu::RecordingDevice device;
    const auto frame = target(device, 160, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.world.rawValue());
        MusicalSourceLayer layer(device, c.world, SourcedWorldSettings{});
        EXPECT_EQ(MusicalSourceLayer::layerStyle(layer.worldFlags()), c.style);
        std::vector<std::string> models;
        for (const auto& source : MusicalSourceLayer::parts(layer.worldFlags())) models.push_back(source.model);
        EXPECT_EQ(models, c.models);
        // This has to stop the test on a mismatch, because the loop below uses the index of a
        // loaded part to look up its entry in the instances.
        ASSERT_EQ(layer.loadedParts().size(), c.models.size()) << "the shipped models load";

        const auto passes = encodeFrame(device, layer, *frame, c.detail);
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0].label, "Sourced meadow / flooded ruin details");
        // A part is drawn once per submesh, each time with the part's full count, in the order of
        // the parts. If the rock had two submeshes and the statue one, basalt would expect "14",
        // "14", "4".
        std::vector<std::string> expected;
        for (size_t p = 0; p < layer.loadedParts().size(); ++p)
            expected.insert(expected.end(), layer.loadedParts()[p].mesh.submeshes.size(), c.instances[p]);
        EXPECT_EQ(draws(passes[0]), expected);
    }
}

TEST(MusicalSourceLayer, APartIsCentredAndScaledFromItsBox)
{
    // The box is 4 wide, 2 high and 1 deep, so its middle is at (1, 3, 0.5) and its bottom at y =
    // 2. The three sides differ, which shows whether the scale divides by the right one: 0.42 / 4
    // = 0.105.
    const Float3 low{-1.0f, 2.0f, 0.0f}, high{3.0f, 4.0f, 1.0f};
    struct Case {
        float kind;
        float centerY;   // the box's bottom for grass, seabed rocks and statues
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 3}, Case{3, 3}, Case{4, 2}}) {
        Float3 center;
        float scale = 0;
        MusicalSourceLayer::place(low, high, c.kind, 0.42f, center, scale);
        EXPECT_EQ(center, (Float3{1.0f, c.centerY, 0.5f})) << "kind " << c.kind;
        EXPECT_FLOAT_EQ(scale, 0.42f / 4.0f);
    }
    // A flat or empty box keeps a finite scale.
    Float3 center;
    float scale = 0;
    // With no extent to divide by, a size of 1 gives 1000, as if the box measured 0.001.
    MusicalSourceLayer::place({0, 0, 0}, {0, 0, 0}, 3, 1.0f, center, scale);
    EXPECT_FLOAT_EQ(scale, 1000.0f);
}

TEST(MusicalSourceLayer, ThePassClearsItsTargetsAndAResizeRemakesThem)
{
    gpu::RecordingDevice device;
    MusicalSourceLayer layer(device, VisualSystemID::singularityBloom(), SourcedWorldSettings{});
    const auto small = target(device, 64, 36);
    const auto passes = encodeFrame(device, layer, *small, 1.0f);
    ASSERT_EQ(passes.size(), 1u);
    // The colour is stored because the world composites it after the pass; the depth serves only
    // the draws within the pass, so its contents may be dropped.
    EXPECT_EQ(passes[0].attachments, (std::vector<std::string>{"color Musical Source Layer clear store",
                                                               "depth Musical Source Layer Depth clear dontCare"}));
    const auto first = layer.texture();
    ASSERT_TRUE(first && layer.depth());
    EXPECT_EQ(first->width(), 64u);

    encodeFrame(device, layer, *small, 1.0f);
    EXPECT_EQ(layer.texture(), first) << "the same size keeps the targets";

    const auto large = target(device, 96, 54);
    encodeFrame(device, layer, *large, 1.0f);
    EXPECT_NE(layer.texture(), first);
    // Width is checked on the colour target and height on the depth target, so a resize that
    // remade just one of them would fail here.
    EXPECT_EQ(layer.texture()->width(), 96u);
    EXPECT_EQ(layer.depth()->height(), 54u);

    // A target larger than the device can make: the frame fails by name, and
    // no layer of the old size is left for the world to composite.
    const gpu::Texture huge(nullptr, 0, gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 20000, 54, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "huge"));
    auto queue = device.makeCommandQueue("layer");
    auto buffer = queue->makeCommandBuffer("frame");
    // The error is caught by hand rather than with EXPECT_THROW because its kind and payload are
    // checked too. The buffer of the failed frame is never committed.
    try {
        layer.encode(*buffer, huge, 1.5f, {}, 0.0f, 0.0f, 1.0f, {});
        ADD_FAILURE() << "a layer that cannot be made was drawn";
    } catch (const GeneratedVisualBackendError& error) {
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::resourceAllocation);
        EXPECT_EQ(error.payload(), "source layer");
    }
    EXPECT_FALSE(layer.texture());
    EXPECT_FALSE(layer.depth());
    // The last good frame had this same size, yet both targets were dropped by the failure, so
    // this frame has to allocate them again rather than rely on the size being unchanged.
    encodeFrame(device, layer, *large, 1.0f);
    EXPECT_EQ(layer.texture()->width(), 96u) << "the next frame of a size that fits makes its targets again";
}

TEST(MusicalSourceLayer, MissingOrBadModelsAreLeftOutAndAMissingPictureFails)
{
    gpu::RecordingDevice device;
    // Builds the layer of a world whose one part is the grass, reading from the given folder
    // instead of the shipped resources, so what was written there decides the outcome.
    const auto make = [&](const fs::path& resources) {
        return MusicalSourceLayer(device, VisualSystemID::particleWeatherGod(), SourcedWorldSettings{}, resources);
    };
    {
        velorama::testing::TempDir resources;
        writeGrass(resources.path(), true, true);
        EXPECT_EQ(make(resources.path()).loadedParts().size(), 1u);
    }
    {
        // Without its model the part is skipped quietly and construction still succeeds, even
        // though the picture is there.
        velorama::testing::TempDir resources;
        writeGrass(resources.path(), false, true);
        EXPECT_TRUE(make(resources.path()).loadedParts().empty());
    }
    {
        velorama::testing::TempDir resources;
        writeGrass(resources.path(), true, true, true);
        MusicalSourceLayer layer = make(resources.path());
        EXPECT_TRUE(layer.loadedParts().empty()) << "a non-finite coordinate is never drawn";
        const auto frame = target(device, 32, 18);
        const auto passes = encodeFrame(device, layer, *frame, 1.0f);
        // The pass is still encoded with no part to draw, so the layer's targets exist and are
        // cleared for the frame.
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_TRUE(draws(passes[0]).empty());
    }
    {
        velorama::testing::TempDir resources;
        writeGrass(resources.path(), true, false);
        // The model here is good, so the error comes from the picture alone: unlike a missing
        // model, it stops the construction of the layer.
        EXPECT_THROW(make(resources.path()), TextureLoaderError);
    }
}
