// The high-fidelity worlds' backend: what it builds per world and budget, its
// pipeline set, its interface, the musical state of a frame, the passes in
// order on a recording device, and on a software rasteriser that every
// world draws a finite picture that answers the real analyser's kicks.

#include "visuals/worlds/high_fidelity/HighFidelityVisualBackend.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/VisualMotionSnapshot.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/high_fidelity/HighFidelityPipelineSet.h"
#include "visuals/worlds/high_fidelity/HighFidelityWorldSnapshot.h"

#include "support/AnalysedAudio.h"
#include "support/GpuTestDevice.h"
#include "support/PictureStatistics.h"
#include "support/PipelineShaderFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace velorama {
namespace {

// Checks the backend at three depths: what construction allocates, which passes and bindings a
// frame records, and what the finished pictures look like. Most tests make a backend for one
// world, push frames through it on a recording device, then compare the recorded labels, targets
// and bindings with the backend's own accessors. A forwarding device that can refuse a resource by
// its label covers construction failures. The last test draws for real on a headless device, with
// analysed audio. Backends keep state from frame to frame, so the order of frames, resets and
// restores inside a test matters.
const std::string prefix = "local.tolvik.velorama.visual.";
VisualSystemID world(const std::string& slug) { return VisualSystemID(prefix + slug); }

// Three bits, and the tests clear one at a time. 6 drops bit 1, and no scene geometry is rendered;
// 5 drops bit 2, and the water surface is never stepped; 3 drops bit 4, and the force bus stays at
// seven records or fewer.
const HighFidelityRenderingFeatures allFeatures{7};

// A recording device that lists what it makes and can refuse named resources.
class WatchedDevice final : public gpu::Device {
public:
    WatchedDevice() : gpu::Device(gpu::DeviceLimits{}) {}
    // Runs in this destructor because the overrides and inner still exist here; by the time the
    // base destructor runs, inner is gone and virtual calls no longer reach this class.
    ~WatchedDevice() override { closeHolds(); }

    // Labels in the order of the requests. A label is added before the refusal is decided, so a
    // refused resource is listed too.
    std::vector<std::string> made;
    // Decides by exact label whether a buffer or texture is refused. It refuses nothing until a
    // test assigns its own rule.
    std::function<bool(const std::string&)> fails = [](const std::string&) { return false; };

    std::string name() const override { return "watched"; }
    bool isRenderThread() const override { return true; }
    // A refused buffer comes back as null, while a refused texture throws, so construction has to
    // turn two different kinds of failure into the same error type.
    std::shared_ptr<gpu::Buffer> makeBuffer(size_t length, gpu::StorageMode mode, const void* bytes,
                                            std::string label) override
    {
        made.push_back(label);
        if (fails(label)) return nullptr;
        return inner.makeBuffer(length, mode, bytes, std::move(label));
    }
    std::shared_ptr<gpu::Texture> makeTexture(const gpu::TextureDescriptor& descriptor) override
    {
        made.push_back(descriptor.label);
        if (fails(descriptor.label)) throw gpu::GpuError("out of memory");
        return inner.makeTexture(descriptor);
    }
    // Samplers and pipelines pass straight through: they are neither listed in made nor open to
    // refusal.
    std::shared_ptr<gpu::SamplerState> makeSamplerState(const gpu::SamplerDescriptor& d) override
    {
        return inner.makeSamplerState(d);
    }
    std::shared_ptr<gpu::RenderPipelineState> makeRenderPipelineState(const gpu::RenderPipelineDescriptor& d) override
    {
        return inner.makeRenderPipelineState(d);
    }
    std::shared_ptr<gpu::ComputePipelineState> makeComputePipelineState(const gpu::ComputePipelineDescriptor& d) override
    {
        return inner.makeComputePipelineState(d);
    }
    std::shared_ptr<gpu::PipelineArchive> makePipelineArchive(const std::filesystem::path&) override { return nullptr; }
    // Texture uploads are dropped, whereas buffer writes reach inner, so buffer contents can be
    // relied on here but uploaded texels cannot.
    void replaceRegion(const gpu::Texture&, gpu::Region, uint32_t, const void*, size_t) override {}
    void writeBuffer(const gpu::Buffer& b, size_t o, const void* bytes, size_t n) override { inner.writeBuffer(b, o, bytes, n); }
    std::vector<uint8_t> readPixels(const gpu::Texture& t, uint32_t level) override { return inner.readPixels(t, level); }
    Fence execute(const gpu::CommandBuffer& buffer) override { return inner.execute(buffer); }
    // Waiting succeeds at once, so work on this device counts as finished as soon as it has been
    // executed.
    bool waitForFence(Fence, double) override { return true; }
    void releaseFence(Fence) override {}

    gpu::RecordingDevice inner;
};

// The defaults are the economy tier, no scene settings and all three features, so a test that
// names only a slug gets the economy's budget, for example 3072 particles.
std::unique_ptr<HighFidelityVisualBackend> make(gpu::Device& device, const std::string& slug,
                                                VisualQualityTier tier = VisualQualityTier::economy,
                                                const std::optional<RenderSceneSettings>& settings = std::nullopt,
                                                HighFidelityRenderingFeatures features = allFeatures,
                                                const Clock& clock = systemClock())
{
    return std::make_unique<HighFidelityVisualBackend>(device, world(slug), tier, FluidFieldDetail::low, nullptr,
                                                       features, settings, clock);
}

// Gives the payload of a backend error, or "no error" when the call returns normally. Other
// exception types are not caught: a GpuError that construction failed to translate would escape
// and fail the test.
std::string errorText(const std::function<void()>& run)
{
    try {
        run();
    } catch (const GeneratedVisualBackendError& error) {
        return error.payload();
    }
    return "no error";
}

// The label matters, since tests look for "Target" among a pass's colour targets. Shader reading
// is allowed beside rendering because the picture is also read back.
std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, uint32_t width, uint32_t height)
{
    return device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
        "Target"));
}

// Runs frames on a recording device and lists each frame's passes.
struct Frames {
    // Must stay the first member: the queue and the target are made from it in their initialisers,
    // and members are destroyed in reverse order, so it also outlives them.
    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("high fidelity");
    // With only 36 rows the target is below the economy's floor of 360, so the scene is drawn at
    // the target's own size and resolved straight into it, with no upsample pass.
    std::shared_ptr<gpu::Texture> target = makeTarget(device, 64, 36);

    std::vector<std::string> run(HighFidelityVisualBackend& backend, const VisualFrameInput& input = {},
                                 double dt = 1.0 / 60.0, double time = 1.0)
    {
        // Forgets the earlier frames, so the labels returned and the passes read afterwards belong
        // to this frame alone.
        device.clear();
        auto commands = queue->makeCommandBuffer();
        backend.encode(input, target, *commands, time, dt);
        commands->commit();
        commands->waitUntilCompleted(5.0);
        device.pollCommandQueues();
        return device.passLabels();
    }
};

// Fixes the set of worlds, the sizes that tier and settings lead to, and the text that each
// refused resource produces.
TEST(HighFidelityVisualBackend, WorldSetsAndConstructionBudgets)
{
    EXPECT_EQ(HighFidelityVisualBackend::supportedSystems().size(), 7u);
    EXPECT_EQ(HighFidelityVisualBackend::projectedWaterSystems(),
              (std::set<VisualSystemID>{world("eclipse-reservoir"), world("mirror-monsoon"), world("basalt-pilgrimage")}));

    // Nothing reaches the GPU for a world outside the seven.
    WatchedDevice watched;
    EXPECT_EQ(errorText([&] { make(watched, "tidal-horizon"); }), "unsupported high-fidelity visual");
    // The slug is matched with its case, so the same letters in capitals name no world.
    EXPECT_EQ(errorText([&] { make(watched, "AURORA-LOOM"); }), "unsupported high-fidelity visual");
    EXPECT_TRUE(watched.made.empty());

    gpu::RecordingDevice device;
    const auto economy = make(device, "aurora-loom");
    EXPECT_EQ(economy->budget().clothColumns, 34);
    EXPECT_EQ(economy->budget().clothRows, 20);
    EXPECT_EQ(economy->budget().clothIterations, 2);
    EXPECT_EQ(economy->budget().particleCount, 3072);
    // A cloth of 34 x 20 points has 33 x 19 cells, and two triangles for each cell take six
    // indices: 3762 in all.
    EXPECT_EQ(economy->clothIndexCount(), 33u * 19u * 6u);

    // Settings override the tier part by part. Under the high tier, low simulation holds the
    // iterations at 2, the economy's figure, while the cloth grows from 34 x 20 to 70 x 40 and the
    // particles from 3072 to 8192.
    RenderSceneSettings mixed;
    mixed.simulation = RenderDetail::low;
    mixed.geometry = RenderDetail::full;
    const auto budget = make(device, "aurora-loom", VisualQualityTier::high, mixed)->budget();
    EXPECT_EQ(budget.clothColumns, 70);
    EXPECT_EQ(budget.clothRows, 40);
    EXPECT_EQ(budget.clothIterations, 2);
    EXPECT_EQ(budget.particleCount, 8192);
    EXPECT_EQ(budget.volumeSize, (std::array<int32_t, 3>{32, 18, 16}));
    EXPECT_EQ(budget.volumeSteps, 28);
    EXPECT_TRUE(budget.temporalHistory);

    // Resource failures name what failed; the first refusal ends construction.
    const std::pair<std::string, std::string> failures[] = {
        {"HF matter particles B", "HF matter particles B"},
        {"HF localized musical force bus", "HF localized musical force bus"},
        {"HF volume B", "high-fidelity luminous volumes"},
        {"HF velocity volume A", "high-fidelity velocity volumes"},
        {"HF neutral projected water", "neutral projected water"},
    };
    for (const auto& [resource, text] : failures) {
        WatchedDevice failing;
        failing.fails = [&](const std::string& label) { return label == resource; };
        // This world has no water field of its own, yet refusing the neutral water still ends its
        // construction, so that texture is made for worlds without water as well.
        EXPECT_EQ(errorText([&] { make(failing, "obsidian-dunes"); }), text) << resource;
    }
}

// Ties each world to the optional resources it builds, then checks the settings that remove the
// source layer and the index list of the cloth.
TEST(HighFidelityVisualBackend, PerWorldLayersFieldsAndMaterials)
{
    gpu::RecordingDevice device;
    struct Row {
        std::string slug;
        bool layer, water, landMask, authoredBasalt, geometry;
    };
    // The flags follow the order of the fields above. Only basalt-pilgrimage combines a source
    // layer, a water field and scene geometry, which is why later tests use it to cover the
    // fullest frame.
    const Row rows[] = {
        {"aurora-loom", false, false, false, false, false},      {"worldheart", false, false, true, false, true},
        {"obsidian-dunes", true, false, false, false, false},    {"eclipse-reservoir", false, true, false, false, false},
        {"mirror-monsoon", false, true, false, false, false},    {"basalt-pilgrimage", true, true, false, true, true},
        {"umbra-membrane", false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slug);
        const auto backend = make(device, row.slug);
        EXPECT_EQ(backend->wantsSourceLayer(), row.layer);
        // Null even for worlds that want a layer: no frame has been encoded yet, so the size of
        // the target is still unknown.
        EXPECT_EQ(backend->sourceLayerTexture(), nullptr);
        EXPECT_EQ(backend->projectedWaterField() != nullptr, row.water);
        EXPECT_EQ(backend->earthLandMask() != nullptr, row.landMask);
        // The width tells the two kinds apart: 256 texels for the authored material, a single
        // texel for worlds that do not use it.
        EXPECT_EQ(backend->basaltMaterialTexture()->width(), row.authoredBasalt ? 256u : 1u);
        EXPECT_EQ(backend->rendersSceneGeometry(), row.geometry);
        EXPECT_EQ(backend->neutralProjectedWater()->width(), 1u);
        // Only with the feature.
        EXPECT_FALSE(make(device, row.slug, VisualQualityTier::economy, std::nullopt, HighFidelityRenderingFeatures{6})
                         ->rendersSceneGeometry());
    }
    // Dereferences the water field, so it may be called only for the three worlds that have one.
    // The profile is returned by value because the backend is a temporary that dies with the
    // statement.
    const auto profileOf = [&](const std::string& slug) { return make(device, slug)->projectedWaterField()->profile(); };
    EXPECT_EQ(profileOf("eclipse-reservoir"), FlowFieldProfile::reservoir);
    EXPECT_EQ(profileOf("mirror-monsoon"), FlowFieldProfile::monsoonWater);
    EXPECT_EQ(profileOf("basalt-pilgrimage"), FlowFieldProfile::floodedPassage);

    // Supporting objects switched off take the layer away; an absent flag keeps it.
    RenderSceneSettings off;
    off.sourcedWorldDetail = SourcedWorldSettings{true, false, 512};
    RenderSceneSettings unset;
    unset.sourcedWorldDetail = SourcedWorldSettings{true, std::nullopt, 512};
    for (const std::string slug : {"obsidian-dunes", "basalt-pilgrimage"}) {
        EXPECT_FALSE(make(device, slug, VisualQualityTier::economy, off)->wantsSourceLayer()) << slug;
        EXPECT_TRUE(make(device, slug, VisualQualityTier::economy, unset)->wantsSourceLayer()) << slug;
        // Settings without any sourced-world part count like an absent flag; only an explicit
        // false removes the layer.
        EXPECT_TRUE(make(device, slug, VisualQualityTier::economy, RenderSceneSettings{})->wantsSourceLayer()) << slug;
    }

    // One cell with points 0 and 1 in its first row and 2 and 3 in its second. Both triangles, 0 2
    // 1 and 1 2 3, wind the same way.
    EXPECT_EQ(makeClothIndices(2, 2), (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
    // A cell needs two points on each axis, so a single column or a single row gives an empty
    // list.
    EXPECT_TRUE(makeClothIndices(1, 5).empty());
    EXPECT_TRUE(makeClothIndices(5, 1).empty());
    const auto large = makeClothIndices(34, 20);
    ASSERT_EQ(large.size(), 33u * 19u * 6u);
    // The last cell starts at row 18, column 32, which is point 18 * 34 + 32 = 644. Its corners
    // are 644, 645, 678 and 679, and 679 is the last of the 680 points, so no index runs past the
    // cloth.
    EXPECT_EQ(std::vector<uint32_t>(large.end() - 6, large.end()),
              (std::vector<uint32_t>{18 * 34 + 32, 19 * 34 + 32, 18 * 34 + 33, 18 * 34 + 33, 19 * 34 + 32, 19 * 34 + 33}));
    EXPECT_EQ(*std::max_element(large.begin(), large.end()), 34u * 20u - 1u);
}

// Builds the set with and without scene geometry and reads the result back from the pipeline
// descriptors, since a pipeline's attachment formats have to agree with the pass it draws in.
TEST(HighFidelityPipelineSet, AttachmentsByFlagAndMissingFunctions)
{
    gpu::RecordingDevice device;
    VramaShaderCache shaders;
    const testing::PipelineShaderFolder folder;
    for (const bool geometry : {false, true}) {
        SCOPED_TRACE(geometry);
        const HighFidelityPipelineSet set(device, geometry, shaders, folder.path());
        // Counts the attachments whose format is set; unused slots keep the invalid format and add
        // nothing.
        const auto attachments = [](const gpu::RenderPipelineState& p) {
            int n = 0;
            for (const auto& a : p.descriptor().colorAttachments) n += a.pixelFormat != gpu::PixelFormat::invalid;
            return n;
        };
        const int expected = geometry ? 2 : 1;
        EXPECT_EQ(attachments(*set.worldheartRender), expected);
        EXPECT_EQ(attachments(*set.cinematicWorldRender), expected);
        // The resolve also draws the exported depth, motion and reactive mask.
        EXPECT_EQ(attachments(*set.temporalResolve), geometry ? 4 : 1);
        if (geometry) {
            const auto& resolve = set.temporalResolve->descriptor().colorAttachments;
            EXPECT_EQ(resolve[1].pixelFormat, gpu::PixelFormat::r32Float);
            EXPECT_EQ(resolve[2].pixelFormat, gpu::PixelFormat::rg16Float);
            EXPECT_EQ(resolve[3].pixelFormat, gpu::PixelFormat::r8Unorm);
        }
        EXPECT_EQ(attachments(*set.particleRender), expected);
        // The background and the cloth keep one attachment under either flag. In the table of
        // worlds above, aurora-loom and umbra-membrane render no scene geometry, so neither needs
        // a second.
        EXPECT_EQ(attachments(*set.auroraBackground), 1);
        EXPECT_EQ(attachments(*set.clothRender), 1);
        EXPECT_EQ(set.worldheartRender->label(),
                  geometry ? "Velorama HF vrama_hf_worldheart_geometry" : "Velorama HF vrama_hf_worldheart");
        EXPECT_EQ(set.temporalResolve->descriptor().fragmentFunction->name(),
                  geometry ? "vrama_hf_temporal_resolve_geometry" : "vrama_hf_temporal_resolve");
        // The economy brings a picture resolved at its reduced scene's size up
        // to the target: colour alone, the geometry stays at the scene's size.
        EXPECT_EQ(attachments(*set.temporalResolveUpsampled), 1);
        EXPECT_EQ(set.temporalResolveUpsampled->descriptor().fragmentFunction->name(),
                  "vrama_hf_temporal_resolve_upsample");
        // Its resolve reads no history where none is kept, save with scene
        // geometry, whose previous depth is the history's alpha.
        ASSERT_EQ(bool(set.temporalResolveWithoutHistory), !geometry);
        if (!geometry) {
            EXPECT_EQ(attachments(*set.temporalResolveWithoutHistory), 1);
            EXPECT_EQ(set.temporalResolveWithoutHistory->descriptor().fragmentFunction->name(),
                      "vrama_hf_temporal_resolve_economy");
        }
        // The particles carry the second attachment so as to match the scene's pass, but a write
        // mask of 0 leaves what the world drew there untouched beneath them.
        if (geometry) { EXPECT_EQ(set.particleRender->descriptor().colorAttachments[1].writeMask, 0u); }
        const auto& particle = set.particleRender->descriptor().colorAttachments[0];
        EXPECT_TRUE(particle.blendingEnabled);
        // A destination factor of one adds each particle to what is already there, so the
        // particles need no sorting. The cloth instead covers what lies behind it in proportion to
        // its alpha.
        EXPECT_EQ(particle.destinationRGBBlendFactor, gpu::BlendFactor::one);
        const auto& cloth = set.clothRender->descriptor().colorAttachments[0];
        EXPECT_EQ(cloth.destinationRGBBlendFactor, gpu::BlendFactor::oneMinusSourceAlpha);
        EXPECT_FALSE(set.cinematicWorldRender->descriptor().colorAttachments[0].blendingEnabled);
    }

    // Every function is required, even one the world never runs.
    const testing::PipelineShaderFolder withoutWater({"vrama_hf_water_surface"});
    const auto text = errorText([&] {
        HighFidelityVisualBackend backend(device, world("aurora-loom"), VisualQualityTier::economy, FluidFieldDetail::low,
                                          nullptr, allFeatures, std::nullopt, systemClock(), withoutWater.path());
    });
    // aurora-loom has no water field, yet construction still stops, and the payload is the name of
    // the function that could not be found.
    EXPECT_EQ(text, "vrama_hf_water_surface");
    // When the whole shader folder is absent, the payload names the library and not a single
    // function.
    EXPECT_EQ(errorText([&] { HighFidelityPipelineSet(device, false, shaders, std::filesystem::path("/nonexistent/hf")); }),
              "HighFidelityVisuals");
}

// Runs one backend through triggers, a snapshot, frames, a reset and two restores. The steps build
// on each other: the snapshot taken midway is the one restored at the end.
TEST(HighFidelityVisualBackend, InterfaceTriggersRestoreAndExport)
{
    Frames frames;
    auto backend = make(frames.device, "worldheart");
    backend->reset(9);
    backend->trigger(PerformanceArcState::build);
    // The build state changes no drive; only the three states triggered below do.
    EXPECT_EQ(backend->drives(), HighFidelityVisualBackend::Drives{});
    // The third value is the release drive. A peak raises it to at least 1 and never lowers it:
    // 0.4 becomes 1, while 1.7 below stays 1.7.
    backend->setDrives({0.0f, 0.0f, 0.4f, 0.0f, 0.0f});
    backend->trigger(PerformanceArcState::peak);
    EXPECT_EQ(backend->drives().release, 1.0f);
    backend->setDrives({0.0f, 0.0f, 1.7f, 0.0f, 0.0f});
    backend->trigger(PerformanceArcState::peak);
    EXPECT_EQ(backend->drives().release, 1.7f);
    backend->trigger(PerformanceArcState::release);
    backend->trigger(PerformanceArcState::preDrop);
    // Between them, the release and preDrop triggers bring impact and build to 1; the release
    // drive keeps its 1.7, as the snapshot confirms.
    EXPECT_EQ(backend->drives().impact, 1.0f);
    EXPECT_EQ(backend->drives().build, 1.0f);

    // The snapshot carries the musical state; a snapshot without a world part changes nothing.
    const auto snapshot = backend->motionSnapshot();
    ASSERT_TRUE(snapshot && snapshot->highFidelity);
    EXPECT_EQ(snapshot->highFidelity->seed, 9u);
    EXPECT_EQ(snapshot->highFidelity->release, 1.7f);
    const auto before = backend->drives();
    backend->restore(VisualMotionSnapshot{});
    EXPECT_EQ(backend->drives(), before);
    EXPECT_EQ(backend->seed(), 9u);

    // The export shows only while the history is valid.
    EXPECT_FALSE(backend->exportedTemporalGeometry());
    frames.run(*backend);
    ASSERT_TRUE(backend->exportedTemporalGeometry());
    EXPECT_EQ(backend->exportedTemporalGeometry()->depth->pixelFormat(), gpu::PixelFormat::r32Float);
    EXPECT_EQ(backend->exportedTemporalGeometry()->motion->pixelFormat(), gpu::PixelFormat::rg16Float);
    EXPECT_EQ(backend->exportedTemporalGeometry()->reactive->pixelFormat(), gpu::PixelFormat::r8Unorm);
    // A reset makes the history invalid, so the export disappears until a frame has been drawn
    // again; a restore does the same below.
    backend->reset(10);
    EXPECT_FALSE(backend->exportedTemporalGeometry());
    frames.run(*backend);
    EXPECT_TRUE(backend->exportedTemporalGeometry());
    backend->restore(*snapshot);
    EXPECT_FALSE(backend->exportedTemporalGeometry());
    EXPECT_EQ(backend->seed(), 9u);
    EXPECT_FALSE(backend->needsInitialization());   // GPU state is not restored, nor re-initialized
    frames.run(*backend);
    EXPECT_TRUE(backend->exportedTemporalGeometry());
}

// An input whose only content is one impact. The sequence number tells a new event from one
// already seen, and the capture time is compared with the backend's clock to judge its age.
VisualFrameInput withEvent(uint64_t sequence, double captured, float strength = 1.0f)
{
    VisualFrameInput input;
    AudioRhythmEvent event;
    event.sequence = sequence;
    event.kind = AudioRhythmEventKind::lowFrequencyImpact;
    event.captureHostTime = captured;
    event.strength = strength;
    input.audio.rhythmEvent = event;
    input.audio.captureHostTime = captured;
    return input;
}

// The economy tier draws the scene, its history, its geometry and the source
// layer at half the target's rows (rounded up) but never fewer than 360 nor
// more than the target's, with columns in proportion; the other tiers draw at
// the target's size. A reduced scene is resolved at its own size, into a
// texture of it with the exported geometry beside, and a last pass brings the
// picture up into the target, unless the owner reads the resolved picture
// itself: then nothing draws into the target, which is left alone; a scene of
// the target's size is resolved straight into it. A new target remakes them,
// even one whose halves round to the same size.
TEST(HighFidelityVisualBackend, EconomyDrawsAReducedScene)
{
    struct Case {
        VisualQualityTier tier;
        uint32_t width, height, sceneWidth, sceneHeight;
    };
    // At 1279 x 719, half the rows rounds up to 360, and 1279 * 360 / 719 = 640.4 columns round up
    // to 641. At 800 x 450, half would be 225, so the floor of 360 applies and gives 640 columns.
    // At 481 x 271 the floor exceeds the target, so the target's own size is used.
    const Case cases[] = {{VisualQualityTier::economy, 1280, 720, 640, 360},
                          {VisualQualityTier::economy, 1279, 719, 641, 360},
                          {VisualQualityTier::economy, 1921, 1081, 962, 541},
                          {VisualQualityTier::economy, 800, 450, 640, 360},
                          {VisualQualityTier::economy, 960, 540, 640, 360},
                          {VisualQualityTier::economy, 481, 271, 481, 271},
                          {VisualQualityTier::economy, 1, 1, 1, 1},
                          {VisualQualityTier::standard, 1279, 719, 1279, 719}};
    for (const std::string slug : {"basalt-pilgrimage", "aurora-loom"}) {
        Frames frames;
        for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard})
        for (const bool handsOver : {false, true}) {
            // One backend goes through all the sizes of its tier, so each change of target also
            // tests that the scene, history and exports are remade.
            auto backend = make(frames.device, slug, tier);
            // Has to be said before the first frame, because it decides whether the upsample pass
            // is recorded and whether the target is drawn at all.
            if (handsOver) backend->acceptOwnPicture();
            for (const Case& c : cases) {
                if (c.tier != tier) continue;
                SCOPED_TRACE(slug + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                             (handsOver ? " handing over its picture" : ""));
                frames.target = makeTarget(frames.device, c.width, c.height);
                frames.run(*backend);
                const auto passes = frames.device.passes();
                ASSERT_GE(passes.size(), 2u);
                const bool reduced = c.sceneWidth != c.width || c.sceneHeight != c.height;
                const bool upsampled = reduced && !handsOver;
                // The resolve is the last pass, unless an upsample follows it, in which case it is
                // the last but one.
                const auto& resolve = passes[passes.size() - (upsampled ? 2 : 1)];
                EXPECT_EQ(resolve.label, "Resolve cinematic high-fidelity frame");
                ASSERT_FALSE(resolve.colorTargets.empty());
                EXPECT_EQ(resolve.colorTargets[0], reduced ? "HF resolved reduced scene" : "Target");
                // With scene geometry the resolve writes colour, depth, motion and the reactive
                // mask in one pass; without it, colour alone.
                EXPECT_EQ(resolve.colorTargets.size(), slug == "basalt-pilgrimage" ? 4u : 1u);
                // The economy keeps no history, and reads it only for the
                // previous depth of a scene with geometry.
                const bool readsHistory = tier != VisualQualityTier::economy || slug == "basalt-pilgrimage";
                // Slots 1 and 3 carry the history and slots 0 and 2 the current scene, so these
                // two alone show whether the history is read.
                for (const uint32_t slot : {1u, 3u})
                    EXPECT_EQ(std::any_of(resolve.bindings.begin(), resolve.bindings.end(),
                                          [&](const auto& b) { return b.kind == "texture" && b.index == slot; }),
                              readsHistory)
                        << "texture " << slot;
                ASSERT_EQ(resolve.pipelines.size(), 1u);
                EXPECT_EQ(resolve.pipelines[0].find("economy") != std::string::npos,
                          tier == VisualQualityTier::economy && slug != "basalt-pilgrimage")
                    << resolve.pipelines[0];
                EXPECT_EQ(bool(backend->resolvedTexture()), reduced);
                EXPECT_EQ(backend->leftTargetAlone(), reduced && handsOver);
                EXPECT_EQ(backend->ownPicture(), reduced && handsOver ? backend->resolvedTexture() : nullptr);
                // Looks at all passes and not just the last, since any draw into the target would
                // break the promise to leave it alone.
                EXPECT_EQ(std::any_of(passes.begin(), passes.end(),
                                      [](const auto& p) {
                                          return std::count(p.colorTargets.begin(), p.colorTargets.end(), "Target") > 0;
                                      }),
                          !(reduced && handsOver))
                    << "a picture handed over leaves the target alone";
                if (upsampled) {
                    EXPECT_EQ(passes.back().label, "Upsample cinematic high-fidelity frame");
                    EXPECT_EQ(passes.back().colorTargets, std::vector<std::string>{"Target"});
                }
                if (reduced) {
                    EXPECT_EQ(backend->resolvedTexture()->width(), c.sceneWidth);
                    EXPECT_EQ(backend->resolvedTexture()->height(), c.sceneHeight);
                }
                EXPECT_EQ(backend->sceneTexture()->width(), c.sceneWidth);
                EXPECT_EQ(backend->sceneTexture()->height(), c.sceneHeight);
                // The cavern's texture level follows the scene's pixels.
                EXPECT_EQ(backend->lastUniforms().target.x, float(c.sceneWidth));
                EXPECT_EQ(backend->lastUniforms().target.y, float(c.sceneHeight));
                // Only basalt-pilgrimage has scene geometry and a source layer, so the size checks
                // below apply to it alone.
                if (slug != "basalt-pilgrimage") continue;
                EXPECT_EQ(backend->geometryTexture()->width(), c.sceneWidth);
                EXPECT_EQ(backend->geometryTexture()->height(), c.sceneHeight);
                EXPECT_EQ(backend->sourceLayerTexture()->width(), c.sceneWidth);
                EXPECT_EQ(backend->sourceLayerTexture()->height(), c.sceneHeight);
                ASSERT_TRUE(backend->exportedTemporalGeometry());
                for (const auto* exported :
                     {&backend->exportedTemporalGeometry()->depth, &backend->exportedTemporalGeometry()->motion,
                      &backend->exportedTemporalGeometry()->reactive}) {
                    EXPECT_EQ((*exported)->width(), c.sceneWidth);
                    EXPECT_EQ((*exported)->height(), c.sceneHeight);
                }
            }
        }
    }
}

// Each block makes its own backend, so cues, drives and remembered events do not leak from one
// case to the next. The manual clock stands at 50 s throughout, which makes the age of an event
// exact.
TEST(HighFidelityVisualBackend, FrameMusicalState)
{
    Frames frames;
    ManualClock clock(50.0);

    // A zero step keeps the cue, the decaying drives, the travel and the event; the echo still rises.
    {
        auto backend = make(frames.device, "obsidian-dunes", VisualQualityTier::economy, std::nullopt, allFeatures, clock);
        backend->setDrives({0.5f, 0.5f, 0.5f, 0.0f, 0.0f});
        // Captured at the clock's own time, so the event is fresh and only the zero step keeps it
        // from firing.
        VisualFrameInput input = withEvent(1, 50.0);
        input.musicalDynamics.rhythmDrive = {0.9f, 0.0f, 0.0f, 0.0f};
        frames.run(*backend, input, 0.0);
        // An age of -1 means that no cue is running; a cue that has just begun has age 0.
        EXPECT_EQ(backend->signatureCue().age, -1.0f);
        EXPECT_EQ(backend->signatureCue().lastSequence, std::optional<uint64_t>(1));
        EXPECT_EQ(backend->drives().build, 0.5f);
        EXPECT_EQ(backend->drives().impact, 0.5f);
        EXPECT_EQ(backend->cameraProgress(), 0.0f);
        EXPECT_EQ(backend->musicalEvent().timing.x, -1.0f);
        // The echo was set to 0 above, so passing 0.5 within one frame shows that it does not
        // depend on the length of the step.
        EXPECT_GT(backend->drives().echo, 0.5f);
        // Already seen: the same event never fires later.
        frames.run(*backend, input, 1.0 / 60.0);
        EXPECT_EQ(backend->signatureCue().age, -1.0f);
    }
    // A stale event is remembered and never fires; a fresh one does.
    {
        auto backend = make(frames.device, "obsidian-dunes", VisualQualityTier::economy, std::nullopt, allFeatures, clock);
        // Captured 0.25 s before the clock, which is too old to fire, while the 0.05 s of event 5
        // below is fresh enough. The sequence is stored all the same, so repeating event 4 cannot
        // start a cue.
        frames.run(*backend, withEvent(4, 50.0 - 0.25));
        EXPECT_EQ(backend->signatureCue().age, -1.0f);
        EXPECT_EQ(backend->signatureCue().lastSequence, std::optional<uint64_t>(4));
        frames.run(*backend, withEvent(4, 50.0 - 0.25));
        EXPECT_EQ(backend->signatureCue().age, -1.0f);
        frames.run(*backend, withEvent(5, 50.0 - 0.05));
        EXPECT_EQ(backend->signatureCue().age, 0.0f);
        EXPECT_EQ(backend->signatureCue().kind, 1.0f);
        EXPECT_FLOAT_EQ(backend->signatureCue().cooldown, 1.35f);
    }
    // Two impacts 0.2 s apart make one musical event; one 0.4 s later makes another.
    {
        auto backend = make(frames.device, "eclipse-reservoir", VisualQualityTier::economy, std::nullopt, allFeatures, clock);
        VisualFrameInput quiet;
        quiet.audio.activity = AudioActivityState::active;
        quiet.audio.energy = 0.8f;
        quiet.audio.rms = 0.4f;
        VisualFrameInput loud = quiet;
        // The only difference from the quiet input is the first rhythm drive, so the events
        // counted below come from that drive rising and not from the energy, which is equal in
        // both.
        loud.musicalDynamics.rhythmDrive = {1.0f, 0.0f, 0.0f, 0.0f};
        int fired = 0;
        float lastAge = -1.0f;
        const auto step = [&](const VisualFrameInput& input) {
            frames.run(*backend, input, 0.05);
            const float age = backend->musicalEvent().timing.x;
            // Counts the frames where the age arrives at 0, which is where an event starts.
            // Checking the previous age keeps two zero frames in a row from counting as two
            // events.
            if (age == 0.0f && lastAge != 0.0f) ++fired;
            lastAge = age;
        };
        // The first impact and three quiet frames of 0.05 s put the second impact 0.2 s after the
        // first, close enough to be taken as the same event.
        step(loud);
        for (int i = 0; i < 3; ++i) step(quiet);
        step(loud);   // 0.2 s later
        EXPECT_EQ(fired, 1);
        // Eight quiet frames and the loud one make 0.45 s since the second impact and 0.65 s since
        // the event began, enough for a new one.
        for (int i = 0; i < 8; ++i) step(quiet);
        step(loud);
        EXPECT_EQ(fired, 2);
    }
    // Lane 9 defaults and the share of particles drawn.
    {
        auto aurora = make(frames.device, "aurora-loom");
        frames.run(*aurora);
        EXPECT_EQ(aurora->lastUniforms().material, (Float4{0.62f, 0.7f, 0.72f, 0.68f}));
        auto umbra = make(frames.device, "umbra-membrane");
        frames.run(*umbra);
        EXPECT_EQ(umbra->lastUniforms().material, (Float4{0.72f, 0.7f, 0.68f, 0.76f}));
        EXPECT_EQ(umbra->lastUniforms().time.w, 6.0f);
        // The last integer of this lane is the particle count, here the economy's 3072.
        EXPECT_EQ(umbra->lastUniforms().surfaceGrid.w, 3072u);

        auto basalt = make(frames.device, "basalt-pilgrimage");
        VisualFrameInput input;
        input.rendering.particles = RenderDetail::full;
        frames.run(*basalt, input);
        EXPECT_FLOAT_EQ(basalt->particleDrawFraction(), 0.3f);
        const auto passes = frames.device.passes();
        const auto scene = std::find_if(passes.begin(), passes.end(), [](auto& p) { return p.label.starts_with("Render"); });
        ASSERT_NE(scene, passes.end());
        // The fraction is applied to the particle count and cut to a whole number: 0.3 * 3072 =
        // 921.6 gives 921 instances of six vertices each.
        EXPECT_NE(std::find(scene->commands.begin(), scene->commands.end(), "draw triangle 6x" + std::to_string(int(0.3f * 3072))),
                  scene->commands.end()) << ::testing::PrintToString(scene->commands);
        input.rendering.particles = RenderDetail::low;
        frames.run(*basalt, input);
        // Low detail scales the same share by 0.35: 0.3 * 0.35 = 0.105.
        EXPECT_FLOAT_EQ(basalt->particleDrawFraction(), 0.105f);
    }
    // Seed fraction, marching steps and the globe's first resolve weight without scene geometry.
    {
        auto globe = make(frames.device, "worldheart", VisualQualityTier::high, std::nullopt, HighFidelityRenderingFeatures{6});
        globe->reset((1ull << 24) + 3);
        VisualFrameInput input;
        input.rendering.atmosphere = RenderDetail::low;
        frames.run(*globe, input);
        // Only the low 24 bits of the seed reach the shader: 2^24 + 3 leaves 3, divided by 2^24. A
        // float holds such a fraction exactly, which it could not do for a whole 64-bit seed.
        EXPECT_FLOAT_EQ(globe->lastUniforms().cameraTarget.w, 3.0f / float(1 << 24));
        EXPECT_EQ(globe->lastUniforms().view.z, 8.0f);   // ⌊24 × 0.35⌋ = 8
        // This lane is the weight at which the resolve keeps the history. Without scene geometry
        // the globe's first frame keeps none, while with geometry, below, the weight is already
        // above 0.
        EXPECT_EQ(globe->lastUniforms().glowResolve.y, 0.0f);
        EXPECT_EQ(globe->lastUniforms().target.z, 0.0f);
        auto high = make(frames.device, "worldheart", VisualQualityTier::high);
        frames.run(*high);
        EXPECT_GT(high->lastUniforms().glowResolve.y, 0.0f);
        EXPECT_EQ(high->lastUniforms().view.z, 24.0f);
    }
}

// The first half shows that a frame may advance the simulation without touching what was last
// drawn; the second fills the force bus to its full length and then shows which feature the last
// records depend on.
TEST(HighFidelityVisualBackend, SimulationOnlyFramesAndTheForceBus)
{
    Frames frames;
    auto backend = make(frames.device, "basalt-pilgrimage");
    frames.run(*backend);
    ASSERT_TRUE(backend->historyValid());
    // Taken before the simulation-only frame. The camera has to stay that of the last drawn
    // picture, because the history still shows that picture and the next drawn frame is compared
    // with it.
    const auto camera = backend->previousCamera();
    const auto exported = backend->exportedTemporalGeometry();
    VisualFrameInput simulation;
    simulation.simulationOnly = true;
    simulation.sceneMotion = 1.0f;
    const auto labels = frames.run(*backend, simulation, 0.05, 3.0);
    EXPECT_TRUE(std::none_of(labels.begin(), labels.end(), [](auto& l) { return l.starts_with("Render"); }));
    // The matter still advances once, even though none of the passes renders a scene.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Simulate high-fidelity matter"), 1);
    EXPECT_TRUE(backend->historyValid());
    EXPECT_EQ(backend->previousCamera(), camera);
    ASSERT_TRUE(backend->exportedTemporalGeometry());
    // The very same texture and not just an equal one: the frame neither remade nor replaced the
    // export.
    EXPECT_EQ(backend->exportedTemporalGeometry()->depth, exported->depth);

    // Seven localized actuators and five remembered impacts fill the bus.
    auto memory = make(frames.device, "aurora-loom");
    VisualFrameInput input;
    input.audio.activity = AudioActivityState::active;
    input.audio.energy = 0.8f;
    input.musicalDynamics.bandDrive = {0.8f, 0.6f, 0.5f, 0.7f};
    int frame = 0;
    for (; frame < 400 && memory->lastUniforms().volumeGrid.w < 12; ++frame) {
        // A hit every 30 frames is one every 0.5 s, so hits are far enough apart to count as
        // separate events. With the first at frame 0, the fifth falls on frame 120, well inside
        // the limit of 400.
        input.musicalDynamics.rhythmDrive = {frame % 30 == 0 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
        frames.run(*memory, input, 1.0 / 60.0, frame / 60.0);
    }
    EXPECT_EQ(memory->lastUniforms().volumeGrid.w, 12u);
    const auto* bytes = static_cast<const float*>(memory->actuatorBuffer()->contents());
    ASSERT_NE(bytes, nullptr);
    // A record is 12 floats with the radius at offset 3, so the twelfth, at index 11, has its
    // radius at float 135. A count of 12 alone would not show that the record had been filled.
    EXPECT_GT(bytes[11 * 12 + 3], 0.0f);   // the twelfth record is a place with a radius
    auto forgetful = make(frames.device, "aurora-loom", VisualQualityTier::economy, std::nullopt, HighFidelityRenderingFeatures{3});
    // Given the same inputs for as many frames as the first backend needed, so the shorter bus
    // comes from the cleared feature and not from a shorter run.
    for (int i = 0; i < frame; ++i) {
        input.musicalDynamics.rhythmDrive = {i % 30 == 0 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
        frames.run(*forgetful, input, 1.0 / 60.0, i / 60.0);
    }
    EXPECT_LE(forgetful->lastUniforms().volumeGrid.w, 7u);
}

// The order is part of the behaviour: buffers are initialised before they are simulated,
// simulation comes before the scene is rendered, and the resolve reads the scene last.
TEST(HighFidelityVisualBackend, PassOrderByWorld)
{
    Frames frames;
    auto aurora = make(frames.device, "aurora-loom");
    aurora->reset(1);
    EXPECT_EQ(frames.run(*aurora),
              (std::vector<std::string>{"Initialize Aurora cloth", "Initialize high-fidelity particles",
                                        "Clear spatial grid", "Build spatial grid", "Reset Aurora XPBD multipliers",
                                        "Integrate Aurora cloth", "Solve Aurora cloth constraints",
                                        "Solve Aurora cloth constraints", "Advect high-fidelity luminous volume",
                                        "Simulate high-fidelity matter",
                                        "Render high-fidelity local.tolvik.velorama.visual.aurora-loom",
                                        "Resolve cinematic high-fidelity frame"}));
    // The integration and each of the two solves swap the read and write buffers, so after three
    // flips from 0 the read index is 1. A wrong parity would have the scene draw a stale cloth.
    EXPECT_EQ(aurora->clothReadIndex(), 1);   // three flips

    const auto count = [](const std::vector<std::string>& labels, const std::string& label) {
        return std::count(labels.begin(), labels.end(), label);
    };
    auto globe = make(frames.device, "worldheart");
    const auto first = frames.run(*globe);
    EXPECT_EQ(count(first, "Initialize Worldheart materials"), 1);
    // The globe's materials are filled in the first frame but not advanced in it, whereas
    // obsidian-dunes below does both at once and so has already flipped its material buffers.
    EXPECT_EQ(count(first, "Simulate Worldheart materials"), 0);
    EXPECT_EQ(count(first, "Initialize Aurora cloth"), 0);
    EXPECT_EQ(first.back(), "Resolve cinematic high-fidelity frame");
    auto dunes = make(frames.device, "obsidian-dunes");
    const auto dunesFrame = frames.run(*dunes);
    EXPECT_EQ(count(dunesFrame, "Initialize Worldheart materials"), 1);
    EXPECT_EQ(count(dunesFrame, "Simulate Worldheart materials"), 1);
    EXPECT_EQ(dunes->materialReadIndex(), 1);
    for (const std::string slug : {"eclipse-reservoir", "mirror-monsoon", "basalt-pilgrimage"}) {
        auto water = make(frames.device, slug);
        EXPECT_EQ(count(frames.run(*water), "Simulate Worldheart materials"), 0) << slug;
    }

    // Five iterations: integrate once and solve five times leaves six flips.
    auto ultra = make(frames.device, "umbra-membrane", VisualQualityTier::ultra);
    const auto ultraFrame = frames.run(*ultra);
    EXPECT_EQ(count(ultraFrame, "Solve Aurora cloth constraints"), 5);
    // One integration and five solves are six flips, an even number, so the read index is back at
    // 0.
    EXPECT_EQ(ultra->clothReadIndex(), 0);
    EXPECT_EQ(count(ultraFrame, "Simulate Worldheart materials"), 0);

    // Without scene geometry: one attachment, and the resolve reads scene and history again at 2 and 3.
    const auto passes = frames.device.passes();
    const auto resolve = std::find_if(passes.begin(), passes.end(), [](auto& p) { return p.label.starts_with("Resolve"); });
    const auto scene = std::find_if(passes.begin(), passes.end(), [](auto& p) { return p.label.starts_with("Render"); });
    ASSERT_NE(resolve, passes.end());
    EXPECT_EQ(scene->attachments.size(), 1u);
    const auto has = [&](const gpu::RecordingDevice::Pass& pass, uint32_t index, const std::string& resource) {
        return std::find(pass.bindings.begin(), pass.bindings.end(),
                         gpu::RecordingDevice::Binding{"texture", index, resource}) != pass.bindings.end();
    };
    ASSERT_EQ(scene->colorTargets.size(), 1u);
    const std::string drawn = scene->colorTargets[0];
    // Two scene textures take turns: one is drawn while the other holds the previous picture, so
    // the history is whichever of the two was not drawn.
    const std::string held = drawn == "HF cinematic scene A" ? "HF cinematic scene B" : "HF cinematic scene A";
    EXPECT_TRUE(has(*resolve, 0, drawn));
    EXPECT_TRUE(has(*resolve, 2, drawn));
    EXPECT_TRUE(has(*resolve, 3, held));
    const auto geometryFrame = frames.run(*globe);
    // A copy, which the iterators below point into. The next frame clears the device's own list,
    // so this frame can be compared with the next only through the copy.
    const auto globePasses = frames.device.passes();
    const auto globeScene = std::find_if(globePasses.begin(), globePasses.end(), [](auto& p) { return p.label.starts_with("Render"); });
    EXPECT_EQ(globeScene->attachments.size(), 2u);
    // The scene just drawn is the next frame's history, and the next scene is drawn over the old history.
    frames.run(*globe);
    const auto nextPasses = frames.device.passes();
    const auto nextScene =
        std::find_if(nextPasses.begin(), nextPasses.end(), [](auto& p) { return p.label.starts_with("Render"); });
    const auto nextResolve =
        std::find_if(nextPasses.begin(), nextPasses.end(), [](auto& p) { return p.label.starts_with("Resolve"); });
    ASSERT_NE(nextResolve, nextPasses.end());
    // Slot 1 is the history, and it must name the texture that the frame before drew its scene
    // into; the new scene must go to the other one, or the resolve would read the picture being
    // replaced.
    EXPECT_TRUE(has(*nextResolve, 1, globeScene->colorTargets[0]));
    EXPECT_NE(nextScene->colorTargets, globeScene->colorTargets);
    // With it, the resolve draws the exported depth, motion and reactive mask itself.
    const auto globeResolve =
        std::find_if(globePasses.begin(), globePasses.end(), [](auto& p) { return p.label.starts_with("Resolve"); });
    ASSERT_NE(globeResolve, globePasses.end());
    // Skips the first target, the colour. The order of the rest has to match the fragment
    // function's outputs and the formats r32Float, rg16Float and r8Unorm.
    EXPECT_EQ(std::vector<std::string>(globeResolve->colorTargets.begin() + 1, globeResolve->colorTargets.end()),
              (std::vector<std::string>{"HF exported scene depth", "HF exported scene motion", "HF exported reactive mask"}));
}

// The water advances in fixed steps of its own, fed by an accumulator, so the count of step passes
// in a frame shows how frame time turns into simulation time.
TEST(HighFidelityVisualBackend, RetainedWaterSurfaceSteps)
{
    Frames frames;
    auto water = make(frames.device, "mirror-monsoon");
    const std::string step = "Propagate water height, pressure, and foam";
    VisualFrameInput steady;
    steady.sceneMotion = 0.25f;   // travel speed 1: the simulation step is the frame's step
    const auto steps = [&](double dt) {
        const auto labels = frames.run(*water, steady, dt);
        return int(std::count(labels.begin(), labels.end(), step));
    };
    // A frame of 1/144 s is shorter than a water step, so this one is owed to the reset and not to
    // the elapsed time.
    EXPECT_EQ(steps(1.0 / 144.0), 1);   // the reset step
    EXPECT_FALSE(water->waterSurfaceNeedsReset());
    int total = 0;
    for (int i = 0; i < 144; ++i) total += steps(1.0 / 144.0);
    // 144 frames of 1/144 s make one second, or about 60 steps of 1/60 s. The range allows for
    // rounding and for what the accumulator still holds at either end.
    EXPECT_GE(total, 58);
    EXPECT_LE(total, 61);   // about one step every 2.4 frames
    // 0.05 s is three steps of 1/60 s, and after three such frames the accumulator stands at
    // exactly 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(steps(0.05), 3);
    EXPECT_EQ(water->waterSurfaceAccumulator(), 0.0f);

    water->reset(2);
    const auto labels = frames.run(*water, steady, 0.05);
    const auto initialized = std::find(labels.begin(), labels.end(), "Initialize high-fidelity particles");
    const auto stepped = std::find(labels.begin(), labels.end(), step);
    ASSERT_NE(initialized, labels.end());
    // Positions in the label list, so the particles are initialised before the water steps. This
    // would also hold if no step were found, since the end comes last; the count of 1 below rules
    // that out.
    EXPECT_LT(initialized, stepped);
    // The same 0.05 s gave three steps above, but after a reset the frame's time adds none to the
    // single reset step.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), step), 1);   // the reset step alone
    const auto passes = frames.device.passes();
    const auto reset = std::find_if(passes.begin(), passes.end(), [&](auto& p) { return p.label == step; });
    EXPECT_NE(std::find(reset->bindings.begin(), reset->bindings.end(), gpu::RecordingDevice::Binding{"bytes", 2, "4"}),
              reset->bindings.end());

    // Worlds without a retained surface never step one.
    auto reservoirWithout = make(frames.device, "eclipse-reservoir", VisualQualityTier::economy, std::nullopt,
                                 HighFidelityRenderingFeatures{5});
    // The world with a retained surface takes its usual three steps for this frame time, so the
    // zero below comes from the cleared feature and not from too short a step.
    EXPECT_EQ(steps(0.05), 3);
    const auto none = frames.run(*reservoirWithout, {}, 0.05);
    EXPECT_EQ(std::count(none.begin(), none.end(), step), 0);
}

// ---------------------------------------------------------------------------
// Pictures on the software rasteriser

std::vector<float> readBack(gpu::Device& device, const gpu::Texture& texture)
{
    // Gives three floats for each pixel, without alpha. The width is widened first, so the product
    // is formed as size_t and not in 32 bits.
    return testing::rgbOfHalfPixels(device.readPixels(texture), size_t(texture.width()) * texture.height());
}

// Draws each world twice, with kicks and with silence, and compares the two final pictures.
TEST(HighFidelityVisualBackendGpu, EveryWorldAnswersKicks)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto queue = device->makeCommandQueue("high-fidelity pictures");
    // Each snapshot has its own clock, and the backend drawing it is given that same clock, so the
    // ages of events are measured on the clock the audio was analysed with.
    ManualClock kickClock(300.0);
    const AudioFeaturesSnapshot kicks = testing::analysedSnapshot(kickClock, true);
    ManualClock silentClock(300.0);
    const AudioFeaturesSnapshot silence = testing::analysedSnapshot(silentClock, false);

    const auto draw = [&](const VisualSystemID& id, const std::string& slug, const AudioFeaturesSnapshot& audio,
                          ManualClock& clock) {
        const auto target = makeTarget(*device, 160, 90);
        auto backend = make(*device, slug, VisualQualityTier::economy, std::nullopt, allFeatures, clock);
        // The seed comes from the world's name, so the loud and quiet runs start alike and their
        // difference comes from the audio.
        backend->reset(visualWorldSeed(id.rawValue()));
        // Ten frames let the simulation and the history build up a response to the audio; only the
        // picture left in the target by the last frame is read back.
        for (int i = 0; i < 10; ++i) {
            VisualFrameInput input;
            input.audio = audio;
            // The drives are derived here from the snapshot's own features. Bass, mid and treble
            // are raised by half and capped at 1, so a bass of 0.5 drives at 0.75 and one of 0.8
            // at 1.
            input.musicalDynamics.bandDrive = {std::min(1.0f, audio.bass * 1.5f), std::min(1.0f, audio.mid * 1.5f),
                                               std::min(1.0f, audio.treble * 1.5f), std::min(1.0f, audio.energy)};
            input.musicalDynamics.rhythmDrive = {std::min(1.0f, audio.kickLikelihood),
                                                 std::min(1.0f, audio.onsetStrength), 0.0f, 0.0f};
            auto commands = queue->makeCommandBuffer();
            backend->encode(input, target, *commands, 2.0 + i / 60.0, 1.0 / 60.0);
            commands->commit();
            // EXPECT and not ASSERT, because a fatal assertion can only return from a function
            // without a result, and this lambda returns the picture.
            EXPECT_TRUE(commands->waitUntilCompleted(60.0));
        }
        return readBack(*device, *target);
    };
    for (const auto& id : HighFidelityVisualBackend::supportedSystems()) {
        // Removes the common prefix by length, so it relies on each supported identifier beginning
        // with it.
        const std::string slug = id.rawValue().substr(prefix.size());
        SCOPED_TRACE(slug);
        const auto loud = draw(id, slug, kicks, kickClock);
        const auto quiet = draw(id, slug, silence, silentClock);
        const auto loudSummary = testing::summariseLuminance(loud), quietSummary = testing::summariseLuminance(quiet);
        EXPECT_TRUE(loudSummary.finite && quietSummary.finite);
        // The spread of luminance shows that something was drawn: a picture of one flat colour
        // would be finite too, but would not pass.
        EXPECT_GT(loudSummary.spread, 0.01f);   // neither flat
        EXPECT_GT(quietSummary.spread, 0.005f);
        // An average over the whole picture, so a few changed pixels are not enough to count as an
        // answer to the kicks.
        EXPECT_GT(testing::meanAbsoluteDifference(loud, quiet), 0.004);
    }
}

} // namespace
} // namespace velorama
