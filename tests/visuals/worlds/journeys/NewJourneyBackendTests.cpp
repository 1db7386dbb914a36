// The journey backend: preparation, construction and its per-journey choices,
// reset, trigger and hand-over, and its frames as the recording device sees
// them. Fixtures are one-triangle models the packer writes into a temporary
// resources folder.

#include "visuals/worlds/journeys/NewJourneyBackend.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "platform/ResourceLocator.h"
#include "platform/TaskCancelledError.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "rendering/JourneyResourcePool.h"
#include "rendering/NewJourneyInstance.h"
#include "rendering/NewJourneyModelLoader.h"
#include "support/TempDir.h"
#include "velorama-pack/PngFileWriter.h"
#include "velorama-pack/SourcedMeshWriter.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/worlds/journeys/JourneyInstanceLayout.h"
#include "visuals/worlds/journeys/JourneyVisibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

using namespace velorama;
using gpu::RecordingDevice;

namespace {

VisualSystemID journeyID(int style) { return NewJourneyCatalog::allWorlds()[size_t(style)].id; }

// A resources folder holding every journey model as one triangle and every
// ground texture as a 2 x 2 picture.
struct JourneyResources {
    velorama::testing::TempDir folder;

    JourneyResources()
    {
        const auto journeys = folder.path() / "SourcedForest" / "NewJourneys";
        std::filesystem::create_directories(journeys);
        for (const auto& row : journey::journeyModelNames())
            for (const std::string& name : row) writeModel(journeys, name);
        for (int style = 0; style < 14; ++style)
            for (int size : {512, 1024})
                if (const auto names = sourcedMaterialTextureNames(style, size)) {
                    picture(folder.path() / "SourcedForest" / names->first);
                    picture(folder.path() / "SourcedForest" / names->second);
                }
        for (const char* size : {"512", "1024"}) {
            picture(journeys / (std::string("cobblestone-0_") + size + ".png"));
            picture(journeys / (std::string("cobblestone-0-normal_") + size + ".png"));
        }
    }

    static void picture(const std::filesystem::path& file)
    {
        std::filesystem::create_directories(file.parent_path());
        pack::writePngFile(file, 2, 2, std::vector<uint8_t>(16, 140));
    }

    static void writeModel(const std::filesystem::path& folder, const std::string& name)
    {
        const MeshVertex a{{0, 0, 0, 1}, {0, 0, -1, 0}, {0, 0, 0, 1}};
        const MeshVertex b{{1, 0, 0, 1}, {0, 0, -1, 0}, {1, 0, 0, 1}};
        const MeshVertex c{{0, 1, 0, 1}, {0, 0, -1, 0}, {0, 1, 0, 1}};
        writeModel(folder, name, {a, b, c});
    }

    // `name` as one material over `records`, three a triangle.
    static void writeModel(const std::filesystem::path& folder, const std::string& name,
                           const std::vector<MeshVertex>& records)
    {
        journey::Manifest manifest;
        manifest.vertices = int64_t(records.size());
        manifest.frames = 1;
        journey::Manifest::Material material;
        material.color = {0.8f, 0.8f, 0.9f, 1.0f};
        material.name = name;
        manifest.materials = {material};
        manifest.ranges = {{0, int64_t(records.size()), 0}};
        std::ofstream(folder / (name + ".json")) << manifest.encode().dump();
        const auto payload = pack::writeVam1(records, 1);
        std::ofstream(folder / (name + ".vamesh"), std::ios::binary)
            .write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    }

    std::filesystem::path path() const { return folder.path(); }
};

class NewJourneyBackendTest : public ::testing::Test {
protected:
    void SetUp() override { queue = device.makeCommandQueue("journey"); }

    std::unique_ptr<NewJourneyBackend> make(int style, const RenderSceneSettings& s = {},
                                            const NewJourneyBackend::PreparedSources* prepared = nullptr,
                                            VisualQualityTier tier = VisualQualityTier::economy)
    {
        return std::make_unique<NewJourneyBackend>(device, journeyID(style), tier, s, FluidFieldDetail::low, prepared,
                                                   resources.path());
    }

    std::shared_ptr<gpu::Texture> target(uint32_t w = 160, uint32_t h = 90)
    {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, w, h,
                                                                    gpu::textureUsageRenderTarget, "scene"));
    }

    // Mycelium Chorus, with the fixture's models, encoding one 1280 x 720 frame at `tier` into `buffer`.
    std::unique_ptr<NewJourneyBackend> forestFrame(VisualQualityTier tier, std::shared_ptr<gpu::CommandBuffer>& buffer,
                                                   const NewJourneyBackend::PreparedSources* prepared = nullptr)
    {
        auto forest = std::make_unique<NewJourneyBackend>(device, journeyID(10), tier, RenderSceneSettings{},
                                                          FluidFieldDetail::low, prepared, resources.path());
        forest->reset(5);
        buffer = queue->makeCommandBuffer("frame");
        forest->encode(VisualFrameInput{}, target(1280, 720), *buffer, 0.0, 0.0);
        return forest;
    }

    // Amber Dunes, with the shipped models, encoding one 1280 x 720 frame at `tier` into `buffer`.
    std::unique_ptr<NewJourneyBackend> dunesFrame(VisualQualityTier tier, std::shared_ptr<gpu::CommandBuffer>& buffer)
    {
        auto dunes = std::make_unique<NewJourneyBackend>(device, journeyID(journey::deepSceneryStyle), tier,
                                                         RenderSceneSettings{}, FluidFieldDetail::low, nullptr,
                                                         resources::resourcesDirectory());
        dunes->reset(5);
        buffer = queue->makeCommandBuffer("frame");
        dunes->encode(VisualFrameInput{}, target(1280, 720), *buffer, 0.0, 0.0);
        return dunes;
    }

    std::vector<RecordingDevice::Pass> frame(NewJourneyBackend& world, const VisualFrameInput& input,
                                             const std::shared_ptr<gpu::Texture>& into, double dt = 1.0 / 60.0)
    {
        device.clear();
        auto buffer = queue->makeCommandBuffer("frame");
        world.encode(input, into, *buffer, 0.0, dt);
        buffer->commit();
        buffer->waitUntilCompleted(5.0);
        return device.passes();
    }

    static std::string errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    JourneyResources resources;
    RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue;
};

TEST_F(NewJourneyBackendTest, ConstructionFailsCleanly)
{
    const auto before = device.madePipelines().size();
    const std::string unknown = errorOf([&] {
        NewJourneyBackend(device, VisualSystemID("local.tolvik.velorama.visual.singularity-bloom"),
                          VisualQualityTier::economy, {}, FluidFieldDetail::low, nullptr, resources.path());
    });
    EXPECT_NE(unknown.find("unknown musical journey"), std::string::npos) << unknown;
    EXPECT_EQ(device.madePipelines().size(), before);

    NewJourneyBackend::PreparedSources empty;
    EXPECT_NE(errorOf([&] { make(1, {}, &empty); }).find("incomplete prepared journey meshes"), std::string::npos);
    auto partial = NewJourneyBackend::prepareSources(journeyID(1), resources.path(), &device, 1024);
    partial.erase("fish");
    EXPECT_NE(errorOf([&] { make(1, {}, &partial); }).find("incomplete prepared journey meshes"), std::string::npos);
}

TEST_F(NewJourneyBackendTest, PerJourneyChoices)
{
    for (int style = 0; style < 14; ++style) {
        SCOPED_TRACE(style);
        const auto world = make(style);
        EXPECT_TRUE(world->requiresPresentationYFlip());
        EXPECT_EQ(world->moonShadow() != nullptr, world->hasShadowPipeline());
        EXPECT_EQ(world->moonShadow() != nullptr, NewJourneyBackend::hasMoonShadow(style));
        EXPECT_EQ(world->stormWater() != nullptr, world->hasContactPipeline());
        EXPECT_EQ(world->stormWater() != nullptr, NewJourneyBackend::hasStormWater(style));
        EXPECT_EQ(world->skyField().enabled(), NewJourneyBackend::hasVolumetricSky(style));
        for (const std::string& name : journey::journeyModelNames()[size_t(style)])
            EXPECT_TRUE(world->models().contains(name)) << name;
        EXPECT_EQ(world->plazaColor() != nullptr, style == 5);
        EXPECT_EQ(world->sceneDepthTexture(), nullptr);
    }
    const auto reef = make(1);
    ASSERT_NE(reef->stormWater(), nullptr);
    EXPECT_EQ(reef->stormWater()->pressureIterations(), 4);   // economy: 4 + 2 x 0
}

TEST_F(NewJourneyBackendTest, MoonShadowSizes)
{
    // Every map has at most 512 a side at the economy tier; the standard
    // tier keeps the stored size.
    constexpr auto standard = VisualQualityTier::standard;
    struct Case {
        int style;
        std::optional<int64_t> shadows;   // nothing: no forest part
        uint32_t expected;                // 0: no map
        VisualQualityTier tier = VisualQualityTier::economy;
    };
    const Case cases[] = {{4, 2048, 2048, standard},  {10, 2048, 1024, standard}, {4, 0, 0},
                          {13, 0, 0},                 {4, std::nullopt, 1024, standard},
                          {4, std::nullopt, 512},     {4, 2048, 512},             {4, 256, 256},
                          {10, 2048, 512},            {10, std::nullopt, 512},    {11, std::nullopt, 512},
                          {11, 2048, 512},            {11, 256, 256},             {11, std::nullopt, 1024, standard},
                          {11, 2048, 1024, standard}, {13, 2048, 1024, standard}, {13, 2048, 512},
                          {13, std::nullopt, 512},    {4, 1 << 20, 16384, standard}, {4, 1 << 20, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.style << " at tier " << int(c.tier));
        RenderSceneSettings settings;
        if (c.shadows)
            settings.sourcedForest->shadows = *c.shadows;
        else
            settings.sourcedForest.reset();
        const auto world = make(c.style, settings, nullptr, c.tier);
        if (c.expected == 0) {
            EXPECT_EQ(world->moonShadow(), nullptr);
            EXPECT_FALSE(world->hasShadowPipeline());
        } else {
            ASSERT_NE(world->moonShadow(), nullptr);
            EXPECT_EQ(world->moonShadow()->width(), std::min(c.expected, device.limits().maxTextureSize));
        }
    }
}

TEST_F(NewJourneyBackendTest, ResetTriggerAndHandOver)
{
    auto reef = make(4);
    reef->reset(65521);
    EXPECT_EQ(reef->state().seed, 0.0f);
    reef->reset(65522);
    EXPECT_FLOAT_EQ(reef->state().seed, 1.0f / 65521.0f);

    // Accents only for the last four journeys.
    reef->trigger(PerformanceArcState::impact);
    EXPECT_EQ(reef->state().accentCursor, 0);
    auto chorus = make(10);
    chorus->mutableState().distance = 10.0f;
    chorus->trigger(PerformanceArcState::impact);
    chorus->trigger(PerformanceArcState::release);
    chorus->trigger(PerformanceArcState::build);
    EXPECT_EQ(chorus->state().accentCursor, 2);
    EXPECT_EQ(chorus->state().accents[0], (Float4{0, 1, 1, 16}));
    EXPECT_EQ(chorus->state().accents[1], (Float4{0, 0.5f, 2, 16}));
    EXPECT_EQ(chorus->state().signatureCue.kind, 2.0f);

    // The journey and its water carry over into a new renderer.
    VisualFrameInput input;
    auto into = target();
    for (int i = 0; i < 4; ++i) frame(*reef, input, into, 0.05);
    auto snapshot = reef->motionSnapshot();
    ASSERT_TRUE(snapshot->newJourney);
    ASSERT_TRUE(snapshot->journeyFlow);
    auto next = make(4);
    next->restore(*snapshot);
    EXPECT_EQ(next->state(), reef->state());
    ASSERT_NE(next->stormWater(), nullptr);
    EXPECT_NE(next->stormWater()->pendingRestore, nullptr);
    // No storm water: no flow in the snapshot.
    auto glacier = make(0);
    frame(*glacier, input, into);
    EXPECT_FALSE(glacier->motionSnapshot()->journeyFlow);
}

TEST_F(NewJourneyBackendTest, Preparation)
{
    // Without a device: raw sources with their payloads.
    const auto raw = NewJourneyBackend::prepareSources(journeyID(1), resources.path(), nullptr, 1024);
    ASSERT_EQ(raw.size(), 4u);
    for (const auto& [name, source] : raw) {
        EXPECT_EQ(source.preparedModel, nullptr) << name;
        EXPECT_FALSE(source.data.empty()) << name;
    }

    // Texture size classes key the models.
    for (const auto& [size, sizeClass] : {std::pair{512, 512}, std::pair{513, 1024}}) {
        const auto prepared = NewJourneyBackend::prepareSources(journeyID(0), resources.path(), &device, size);
        EXPECT_NE(JourneyResourcePool::shared().cachedModel(device, sourcedModelCacheKey("rock", sizeClass, resources.path())),
                  nullptr)
            << size;
        EXPECT_TRUE(prepared.at("rock").data.empty());
        EXPECT_NE(prepared.at("rock").preparedModel, nullptr);
        EXPECT_EQ(prepared.at("rock").retainedTextures.size(), 2u);
    }

    // Ground textures kept by the first model's entry.
    for (const auto& [style, count] : {std::pair{4, 0u}, std::pair{6, 0u}, std::pair{5, 4u}}) {
        const auto prepared = NewJourneyBackend::prepareSources(journeyID(style), resources.path(), &device, 1024);
        EXPECT_EQ(prepared.at(journey::journeyModelNames()[size_t(style)].front()).retainedTextures.size(), count)
            << style;
    }

    // Live models open no file.
    const auto held = NewJourneyBackend::prepareSources(journeyID(3), resources.path(), &device, 1024);
    for (const std::string& name : journey::journeyModelNames()[3])
        std::filesystem::remove(resources.path() / "SourcedForest" / "NewJourneys" / (name + ".vamesh"));
    const auto again = NewJourneyBackend::prepareSources(journeyID(3), resources.path(), &device, 1024);
    EXPECT_EQ(again.at("track").preparedModel, held.at("track").preparedModel);
    // And the construction that follows builds from them.
    const auto world = make(3, {}, &again);
    EXPECT_EQ(world->models().at("track"), held.at("track").preparedModel);

    // Cancelled: nothing comes back.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(NewJourneyBackend::prepareSources(journeyID(2), resources.path(), &device, 1024, stop.get_token()),
                 TaskCancelledError);
}

TEST_F(NewJourneyBackendTest, TwoPreparationsShareTheirModels)
{
    NewJourneyBackend::PreparedSources a, b;
    std::thread first([&] { a = NewJourneyBackend::prepareSources(journeyID(1), resources.path(), &device, 1024); });
    std::thread second([&] { b = NewJourneyBackend::prepareSources(journeyID(1), resources.path(), &device, 1024); });
    first.join();
    second.join();
    for (const std::string& name : journey::journeyModelNames()[1])
        EXPECT_EQ(a.at(name).preparedModel, b.at(name).preparedModel) << name;
}

TEST_F(NewJourneyBackendTest, LanternRiverFrameOrder)
{
    auto river = make(4);
    river->reset(7);
    VisualFrameInput input;
    const auto passes = frame(*river, input, target(), 0.05);
    std::vector<std::string> labels;
    for (const auto& p : passes) labels.push_back(p.label);
    const auto at = [&](const std::string& label) {
        return std::find(labels.begin(), labels.end(), label) - labels.begin();
    };
    ASSERT_LT(at("Scene contacts before pressure projection"), std::ptrdiff_t(labels.size()));
    ASSERT_LT(at("Lantern River moon shadows"), std::ptrdiff_t(labels.size()));
    ASSERT_LT(at("Lantern River"), std::ptrdiff_t(labels.size()));
    EXPECT_LT(at("Scene contacts before pressure projection"), at("Lantern River moon shadows"));
    EXPECT_LT(at("Lantern River moon shadows"), at("Lantern River"));
    const auto& main = passes[size_t(at("Lantern River"))];
    ASSERT_GE(main.pipelines.size(), 2u);
    EXPECT_EQ(main.pipelines.front(), "new_journey_fullscreen+new_journey_environment");
    EXPECT_EQ(main.pipelines.back(), "new_journey_mote+new_journey_mote_color");
    EXPECT_GE(main.draws, 3u);   // background, some models, motes

    // Simulation only: state and water advance, nothing is drawn.
    input.simulationOnly = true;
    const float distance = river->state().distance;
    const float time = river->state().time;
    const auto quiet = frame(*river, input, target(), 0.05);
    EXPECT_GT(river->state().time, time);
    EXPECT_GE(river->state().distance, distance);
    for (const auto& p : quiet) {
        EXPECT_NE(p.label, "Lantern River");
        EXPECT_NE(p.label, "Lantern River moon shadows");
        EXPECT_NE(p.label, "Integrate cloud depth and sunlight");
    }
}

// At the economy tier Lantern River draws its backdrop at half the target's
// size (an odd side rounds up) in a pass of its own before the main pass,
// which brings it up in one draw; every other journey, and Lantern River at
// the standard tier, draw the backdrop's strips in the main pass.
TEST_F(NewJourneyBackendTest, LanternRiversBackdropAtHalfSizeAtTheEconomyTier)
{
    struct Case {
        int style;
        VisualQualityTier tier;
        bool reduced;
    };
    const Case cases[] = {{4, VisualQualityTier::economy, true},  {4, VisualQualityTier::standard, false},
                          {6, VisualQualityTier::economy, false}, {2, VisualQualityTier::economy, false},
                          {0, VisualQualityTier::economy, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(NewJourneyBackend::drawsBackdropReduced(c.style, c.tier), c.reduced);
        NewJourneyBackend world(device, journeyID(c.style), c.tier, {}, FluidFieldDetail::low, nullptr, resources.path());
        world.reset(7);
        const auto passes = frame(world, VisualFrameInput{}, target(201, 101));
        const auto named = [&](const std::string& label) {
            return std::find_if(passes.begin(), passes.end(), [&](const auto& p) { return p.label == label; });
        };
        const auto half = named("Journey backdrop (half size)");
        const auto main = named(NewJourneyCatalog::allWorlds()[size_t(c.style)].title);
        ASSERT_NE(main, passes.end());
        const bool upsampled = std::count(main->pipelines.begin(), main->pipelines.end(),
                                          "new_journey_fullscreen+new_journey_backdrop_upsample") > 0;
        EXPECT_EQ(upsampled, c.reduced);
        if (!c.reduced) {
            EXPECT_EQ(half, passes.end());
            EXPECT_EQ(world.reducedBackdrop(), nullptr);
            continue;
        }
        ASSERT_NE(half, passes.end());
        EXPECT_LT(half - passes.begin(), main - passes.begin());
        EXPECT_EQ(half->draws, 3u);   // sky, ground and the band between
        ASSERT_NE(world.reducedBackdrop(), nullptr);
        EXPECT_EQ(world.reducedBackdrop()->width(), 101u);
        EXPECT_EQ(world.reducedBackdrop()->height(), 51u);
    }
}

TEST_F(NewJourneyBackendTest, FrameUniformLanes)
{
    auto into = target(200, 100);
    struct Case {
        int style;
        std::map<std::string, double> parameters;
        float glow, current, speed;
    };
    const Case cases[] = {
        {0, {}, 0.5f, 0.65f, 2.2f},
        {10, {{"currentStrength", 0.0}}, 0.5f, 0.0f, 1.35f},
        {11, {{"glow", 0.9}}, 0.9f, 0.65f, 4.0f},
        {12, {{"glow", std::nan("")}, {"currentStrength", INFINITY}}, 0.5f, 0.65f, 3.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto world = make(c.style);
        VisualFrameInput input;
        input.parameters = c.parameters;
        input.motionSurge = 0.5f;
        input.sceneMotion = 0.5f;
        const auto u = world->makeFrameUniforms(input, *into, {});
        EXPECT_EQ(u.lanes[0].x, 2.0f);
        EXPECT_EQ(u.lanes[0].y, float(c.style < 10 ? c.style : c.style + 2));
        EXPECT_EQ(u.lanes[3].y, c.glow);
        EXPECT_EQ(u.lanes[3].z, c.current);
        EXPECT_EQ(u.lanes[3].w, c.speed);
        EXPECT_FLOAT_EQ(u.lanes[21].x, 3.0f * 2.0f);   // W = 3, B(0.5) = 2
    }

    // Lane 6 per journey, and lane 0 w for Clockwork Sky.
    for (int style : {0, 7, 11}) {
        auto world = make(style);
        world->mutableState().distance = 12.0f;
        world->mutableState().mechanicalPhase = 0.25f;
        world->mutableState().silkLightStrength = 0.75f;
        const auto u = world->makeFrameUniforms({}, *into, {});
        if (style == 11) {
            EXPECT_EQ(u.lanes[0].w, 0.0f);
            EXPECT_EQ(u.lanes[6].x, 0.25f);
        } else if (style == 7) {
            EXPECT_EQ(u.lanes[6].y, 0.75f);
        } else {
            EXPECT_EQ(u.lanes[0].w, 12.0f);
            EXPECT_EQ(u.lanes[6].x, world->state().whale.position.x);
        }
    }

    // A NaN pace counts as absent: the journey keeps travelling.
    auto glacier = make(0);
    VisualFrameInput paced;
    paced.parameters["journeyPace"] = std::nan("");
    for (int i = 0; i < 5; ++i) frame(*glacier, paced, into, 0.05);
    EXPECT_TRUE(std::isfinite(glacier->state().distance));
}

TEST_F(NewJourneyBackendTest, MotesMaterialsAndSwimmers)
{
    EXPECT_EQ(make(10)->moteCount(1.0f), 928);
    EXPECT_EQ(make(0)->moteCount(1.0f), 96);
    RenderSceneSettings half;
    half.atmosphere = RenderDetail::full;
    EXPECT_EQ(make(5, half)->moteCount(1.0f), 1664);
    half.atmosphere = RenderDetail::medium;
    EXPECT_EQ(make(5, half)->moteCount(1.0f), int(std::trunc(512.0f + 512.0f * 0.55f)) + 640);

    struct Name {
        std::string model, name, object;
        float glow, rotation;
    };
    const Name names[] = {{"x", "topLightGlass", "", 3, 0},   {"x", "glass2", "", 4, 0},
                          {"x", "stained glass", "a_needle", 1, 1}, {"x", "front_light", "wheels-front", 0, 2},
                          {"express-lead", "front_light", "armillary-ring", 8, 3}, {"x", "windows", "", 2, 0}};
    for (const Name& n : names) {
        journey::Manifest manifest;
        manifest.vertices = 3;
        manifest.frames = 1;
        journey::Manifest::Material m;
        m.color = {1, 1, 1, 1};
        m.name = n.name;
        if (!n.object.empty()) m.object = n.object;
        const auto u = NewJourneyBackend::makeMaterialUniforms(n.model, manifest, m);
        EXPECT_EQ(u.lanes[1].w, n.glow) << n.name;
        EXPECT_EQ(u.lanes[3].w, n.rotation) << n.object;
        EXPECT_EQ(u.lanes[4].y, 1.0f);    // absent axis is (0, 1, 0)
        EXPECT_EQ(u.lanes[2].y, 0.65f);   // absent roughness
    }

    // A school of 89 is rebuilt to 90; 90 keeps its swimmers.
    auto reef = make(1);
    reef->mutableState().swimmers.resize(89);
    VisualFrameInput input;
    input.simulationOnly = true;
    frame(*reef, input, target(), 1.0 / 60.0);
    ASSERT_EQ(reef->state().swimmers.size(), 90u);
    const auto kept = reef->state().swimmers[40].position;
    frame(*reef, input, target(), 0.0);
    EXPECT_EQ(reef->state().swimmers[40].position, kept);
}

TEST_F(NewJourneyBackendTest, DepthFollowsSizeAndInterpolation)
{
    auto glacier = make(0);
    VisualFrameInput input;
    auto into = target();
    frame(*glacier, input, into);
    const auto first = glacier->depth();
    ASSERT_NE(first, nullptr);
    frame(*glacier, input, into);
    EXPECT_EQ(glacier->depth(), first);
    input.rendering.frameInterpolation = true;
    frame(*glacier, input, into);
    EXPECT_NE(glacier->depth(), first);
    EXPECT_TRUE(glacier->depth()->descriptor().usage & gpu::textureUsageShaderRead);
    const auto readable = glacier->depth();
    input.rendering.frameInterpolation = false;
    frame(*glacier, input, into);
    EXPECT_EQ(glacier->depth(), readable);
    frame(*glacier, input, target(320, 180));
    EXPECT_EQ(glacier->depth()->width(), 320u);
}

TEST_F(NewJourneyBackendTest, WaterContacts)
{
    auto river = make(4);
    auto field = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 64, 32, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite, "field"));
    struct Case {
        size_t entries;
        bool pass;
    };
    for (const Case& c : {Case{6, true}, Case{7, true}, Case{0, false}}) {
        device.clear();
        auto buffer = queue->makeCommandBuffer("contacts");
        river->encodeWaterContacts(field, std::vector<Float4>(c.entries, Float4{1, 2, 3, 4}), *buffer, {0.03f, 0, 0, 0});
        buffer->commit();
        buffer->waitUntilCompleted(5.0);
        const auto passes = device.passes();
        ASSERT_EQ(passes.size(), c.pass ? 1u : 0u) << c.entries;
        if (!c.pass) continue;
        EXPECT_EQ(passes[0].label, "Scene contacts before pressure projection");
        EXPECT_EQ(passes[0].dispatches, 1u);
    }
    // No storm water: never a contact pass.
    auto glacier = make(0);
    device.clear();
    auto buffer = queue->makeCommandBuffer("contacts");
    glacier->encodeWaterContacts(field, std::vector<Float4>(6), *buffer, {});
    buffer->commit();
    buffer->waitUntilCompleted(5.0);
    EXPECT_TRUE(device.passes().empty());
}

} // namespace

// Scenery is drawn nearest first; where plants sway, each instance still gets
// the sway of its place in the layout (the shader reads the displacement at
// its draw index), however the draw reorders it. The Archive's shelves hold
// more books than their sway can be handed over for in a new order: those
// keep theirs between reordered models.
// No journey lays its scenery's depth in a pass of its own: the main pass
// clears depth, draws the models and then the backdrop at the far plane, so
// the backdrop is shaded only where the models leave the target open.
TEST_F(NewJourneyBackendTest, BackdropDrawnAfterTheModelsOnTheirDepth)
{
    const auto drawsOf = [](const gpu::EncodedPass& pass) {
        std::vector<std::array<size_t, 3>> draws;   // first vertex or index offset, count, instances
        for (const gpu::Command& command : pass.commands) {
            if (const auto* d = std::get_if<gpu::command::Draw>(&command))
                draws.push_back({d->vertexStart, d->vertexCount, d->instanceCount});
            if (const auto* d = std::get_if<gpu::command::DrawIndexed>(&command))
                draws.push_back({d->indexOffset, d->indexCount, d->instanceCount});
        }
        return draws;
    };
    for (int style = 0; style < 14; ++style) {
        SCOPED_TRACE(style);
        auto world = make(style);
        world->reset(3);
        auto buffer = queue->makeCommandBuffer("frame");
        world->encode(VisualFrameInput{}, target(), *buffer, 0.0, 1.0 / 60.0);
        const auto passes = buffer->passes();
        ASSERT_FALSE(passes.empty());
        const gpu::EncodedPass& main = passes.back();
        const auto draws = drawsOf(main);
        ASSERT_GE(draws.size(), 3u);   // the environment, some scenery, the motes
        // The models' depth keeps the backdrop off the pixels they cover: its
        // three strips, the sky's and the ground's grids where the journey
        // shades at vertices, or the one triangle that brings up the
        // half-size backdrop.
        const bool reduced = NewJourneyBackend::drawsBackdropReduced(style, VisualQualityTier::economy);
        const bool grids = NewJourneyBackend::drawsBackdropAtVertices(style, VisualQualityTier::economy);
        const size_t backdrop = reduced ? 1 : grids ? 2 : 3;
        std::vector<std::array<size_t, 3>> strips(backdrop, std::array<size_t, 3>{0, reduced ? 3u : 6u, 1});
        if (grids) {
            strips[0][1] = NewJourneyBackend::skyGridVertices;
            strips[1][1] = NewJourneyBackend::groundGridVertices;
        }
        const std::array<size_t, 3> strip = strips.front();
        ASSERT_GE(draws.size(), backdrop + 1);
        for (size_t i = 0; i < backdrop; ++i)
            EXPECT_EQ(draws[draws.size() - 1 - backdrop + i], strips[i]) << "backdrop draw " << i;
        // Each of them with the backdrop's own pipeline, not the models' last one.
        std::vector<std::string> drawnWith;
        const gpu::RenderPipelineState* bound = nullptr;
        for (const gpu::Command& command : main.commands) {
            if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) bound = set->pipeline;
            if (std::holds_alternative<gpu::command::Draw>(command) || std::holds_alternative<gpu::command::DrawIndexed>(command))
                drawnWith.push_back(bound ? bound->label() : "");
        }
        ASSERT_EQ(drawnWith.size(), draws.size());
        for (size_t i = draws.size() - 1 - backdrop; i < draws.size() - 1; ++i)
            EXPECT_EQ(drawnWith[i].rfind("new_journey_fullscreen+", 0), 0u) << "draw " << i << " with " << drawnWith[i];
        // On the far plane the depth was cleared to, it tests the models'
        // depth and writes none (nor do the motes); the models write theirs.
        std::vector<std::pair<bool, bool>> depthOfDraws;   // tests, writes
        const gpu::DepthStencilState* depth = nullptr;
        for (const gpu::Command& command : main.commands) {
            if (const auto* set = std::get_if<gpu::command::SetDepthStencil>(&command)) depth = set->state;
            if (std::holds_alternative<gpu::command::Draw>(command) || std::holds_alternative<gpu::command::DrawIndexed>(command)) {
                ASSERT_NE(depth, nullptr);
                depthOfDraws.push_back({depth->descriptor().depthCompareFunction == gpu::CompareFunction::lessEqual,
                                        depth->descriptor().depthWriteEnabled});
            }
        }
        for (size_t i = 0; i < depthOfDraws.size(); ++i)
            EXPECT_EQ(depthOfDraws[i], std::make_pair(true, i < draws.size() - 1 - backdrop)) << "draw " << i;
        if (!reduced) { EXPECT_NE(draws.front(), strip); }
        for (const gpu::EncodedPass& pass : passes) EXPECT_NE(pass.label, "Journey scenery depth");
        EXPECT_EQ(main.renderPass.depthAttachment.loadAction, gpu::LoadAction::clear);
    }
}

// No shipped model has a colour texture or a normal map, so the model
// pipeline leaves their samples out and the shadow map is laid without a
// fragment stage; a model whose material has one is drawn with pipelines that
// read them, range by range, and only then.
TEST_F(NewJourneyBackendTest, OnlyTexturedMaterialsDrawWithTheTexturedPipeline)
{
    // Glacier Run's one model, its first range textured and its second plain.
    const auto journeys = resources.path() / "SourcedForest" / "NewJourneys";
    JourneyResources::picture(journeys / "rock-texture_1024.png");
    journey::Manifest manifest;
    manifest.vertices = 6;
    manifest.frames = 1;
    journey::Manifest::Material textured, plain;
    textured.color = plain.color = {0.8f, 0.8f, 0.9f, 1.0f};
    textured.texture = "rock-texture";
    manifest.materials = {textured, plain};
    manifest.ranges = {{0, 3, 0}, {3, 3, 1}};
    std::ofstream(journeys / "rock.json") << manifest.encode().dump();
    const MeshVertex a{{0, 0, 0, 1}, {0, 0, -1, 0}, {0, 0, 0, 1}};
    const MeshVertex b{{1, 0, 0, 1}, {0, 0, -1, 0}, {1, 0, 0, 1}};
    const MeshVertex c{{0, 1, 0, 1}, {0, 0, -1, 0}, {0, 1, 0, 1}};
    const auto payload = pack::writeVam1({a, b, c, a, b, c}, 1);
    std::ofstream(journeys / "rock.vamesh", std::ios::binary)
        .write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));

    // The pipeline each scenery draw of the main pass runs under.
    const auto sceneryPipelines = [&](NewJourneyBackend& world) {
        world.reset(5);
        auto buffer = queue->makeCommandBuffer("frame");
        world.encode(VisualFrameInput{}, target(), *buffer, 0.0, 1.0 / 60.0);
        std::vector<const gpu::RenderPipelineState*> pipelines, used;
        const gpu::RenderPipelineState* current = nullptr;
        for (const gpu::Command& command : buffer->passes().back().commands) {
            if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) current = set->pipeline;
            // The model draws alone: the backdrop's strips come before or
            // after them, as the journey lays its depth or not, and the motes last.
            const bool draws = std::holds_alternative<gpu::command::Draw>(command) ||
                               std::holds_alternative<gpu::command::DrawIndexed>(command);
            if (draws && current && current->label().rfind("new_journey_model+", 0) == 0) used.push_back(current);
        }
        return used;
    };

    auto glacier = make(0);
    const auto drawn = sceneryPipelines(*glacier);
    ASSERT_GE(drawn.size(), 2u);
    for (size_t i = 0; i < drawn.size(); i += 2) {
        EXPECT_NE(drawn[i], drawn[i + 1]) << "draw " << i;
        EXPECT_EQ(drawn[i], drawn[0]);
        EXPECT_EQ(drawn[i + 1], drawn[1]);
    }
    // The key light's map lays depth alone, bar the textured range, whose clear
    // texels cast no shadow: Lantern River's rock.
    auto river = make(4);
    river->reset(5);
    auto shadowed = queue->makeCommandBuffer("frame");
    river->encode(VisualFrameInput{}, target(), *shadowed, 0.0, 1.0 / 60.0);
    std::map<const gpu::RenderPipelineState*, int> shadowDraws;
    for (const gpu::EncodedPass& pass : shadowed->passes()) {
        if (pass.label != "Lantern River moon shadows") continue;
        const gpu::RenderPipelineState* current = nullptr;
        for (const gpu::Command& command : pass.commands) {
            if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) current = set->pipeline;
            if (std::holds_alternative<gpu::command::Draw>(command) ||
                std::holds_alternative<gpu::command::DrawIndexed>(command))
                ++shadowDraws[current];
        }
    }
    ASSERT_EQ(shadowDraws.size(), 2u);
    EXPECT_TRUE(shadowDraws.begin()->second == 1 || std::next(shadowDraws.begin())->second == 1);

    // A journey without textured materials (the night train has no rock) draws
    // all its scenery with one pipeline, the plain one.
    auto train = make(3);
    const auto untextured = sceneryPipelines(*train);
    ASSERT_FALSE(untextured.empty());
    for (const auto* pipeline : untextured) EXPECT_EQ(pipeline, untextured.front());
    EXPECT_NE(untextured.front(), drawn[0]);
}

namespace {

// Every instance record a pass draws, model draw by model draw (the motes and
// the backdrop, which take no instance records, left out), with the sway
// records bound for it and how many of them the material block says to read.
struct DrawnInstances {
    const journey::Instance* records;
    uint32_t count;
    const gpu::Buffer* indices;   // nothing for a plain draw
    uint32_t indexCount;
    const Float4* sway;   // nothing where no sway is bound
    size_t swayLength;
    size_t swayBound;     // how many records the bound block holds
    uint32_t vertexCount;   // a plain draw's
};

std::vector<DrawnInstances> drawnInstances(const gpu::EncodedPass& pass, const std::vector<std::byte>& arena)
{
    std::vector<DrawnInstances> drawn;
    const gpu::command::SetBytes* swayBytes = nullptr;
    const gpu::command::SetBytes* materialBytes = nullptr;
    const gpu::command::SetVertexBuffer* instanceBytes = nullptr;
    for (const gpu::Command& command : pass.commands) {
        if (const auto* b = std::get_if<gpu::command::SetBytes>(&command); b && !b->storage) {
            if (b->index == gpu::vertexBinding(NewJourneyBackend::Binding::displacement)) swayBytes = b;
            if (b->index == gpu::vertexBinding(NewJourneyBackend::Binding::material)) materialBytes = b;
        }
        if (const auto* s = std::get_if<gpu::command::SetVertexBuffer>(&command);
            s && s->index == NewJourneyBackend::Binding::instances)
            instanceBytes = s;
        const auto* indexed = std::get_if<gpu::command::DrawIndexed>(&command);
        const auto* plain = std::get_if<gpu::command::Draw>(&command);
        const uint32_t count = indexed ? indexed->instanceCount : plain ? plain->instanceCount : 0;
        if (count == 0 || !instanceBytes || !materialBytes || (plain && plain->vertexCount == 6)) continue;
        const auto* material = reinterpret_cast<const JourneyMaterialUniforms*>(arena.data() + materialBytes->arenaOffset);
        const auto* records = reinterpret_cast<const journey::Instance*>(
            static_cast<const std::byte*>(instanceBytes->buffer->contents()) + instanceBytes->offset);
        drawn.push_back({records, count, indexed ? indexed->indexBuffer : nullptr, indexed ? indexed->indexCount : 0,
                         swayBytes ? reinterpret_cast<const Float4*>(arena.data() + swayBytes->arenaOffset) : nullptr,
                         size_t(material->lanes[2].w), swayBytes ? swayBytes->size / sizeof(Float4) : 0,
                         plain ? plain->vertexCount : 0});
    }
    return drawn;
}

bool sameInstance(const journey::Instance& a, const journey::Instance& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST_F(NewJourneyBackendTest, ReorderedScenerySwaysAsLaidOut)
{
    for (const int style : {1, 8, 10}) {
        SCOPED_TRACE(style);
        auto world = make(style);
        world->reset(11);
        for (size_t i = 0; i < world->mutableState().botanical.displacement.size(); ++i)
            world->mutableState().botanical.displacement[i] = Float4(float(i), 0.0f, 0.0f, 0.0f);
        VisualFrameInput input;
        auto buffer = queue->makeCommandBuffer("frame");
        world->encode(input, target(), *buffer, 0.0, 0.0);   // dt 0: the sway stands still

        const auto& sway = world->state().botanical.displacement;
        std::vector<std::vector<journey::Instance>> laid;
        for (const std::string& name : journey::journeyModelNames()[size_t(style)])
            laid.push_back(journey::cullInstances(
                journey::instances(style, true, world->state(), name, world->journeyState()->progress, 160.0f / 90.0f),
                style));
        const auto placeInLayout = [&](const journey::Instance& drawn) -> std::ptrdiff_t {
            for (const auto& list : laid)
                for (size_t j = 0; j < list.size(); ++j)
                    if (std::memcmp(&list[j], &drawn, sizeof drawn) == 0) return std::ptrdiff_t(j);
            return -1;
        };

        size_t checked = 0, moved = 0;
        // The models' sway: a uniform block, as many records of it read as the material block says.
        for (const DrawnInstances& d : drawnInstances(buffer->passes().back(), buffer->bytesArena())) {
            ASSERT_NE(d.sway, nullptr);
            ASSERT_GT(d.swayLength, 0u);
            ASSERT_LE(d.swayLength, d.swayBound);
            for (uint32_t i = 0; i < d.count; ++i) {
                const std::ptrdiff_t j = placeInLayout(d.records[i]);
                ASSERT_GE(j, 0);
                EXPECT_EQ(d.sway[i % d.swayLength], sway[size_t(j) % sway.size()]) << "draw index " << i;
                ++checked;
                moved += size_t(j) != i;
            }
        }
        EXPECT_GT(checked, 0u);
        if (style != 8) { EXPECT_GT(moved, 0u); }   // the order did change somewhere (the Archive starts in order)
    }
}


// Scenery wholly out of view is not drawn, and what may show still is: every
// laid instance whose centre the journey's projection puts on the target is
// drawn, every drawn one was laid, and across the journeys some are left out.
TEST_F(NewJourneyBackendTest, SceneryOutOfViewIsLeftOut)
{
    size_t leftOut = 0;
    for (int style = 0; style < 14; ++style) {
        SCOPED_TRACE(style);
        auto world = make(style);
        world->reset(5);
        VisualFrameInput input;
        auto buffer = queue->makeCommandBuffer("frame");
        world->encode(input, target(), *buffer, 0.0, 0.0);
        const auto& state = world->state();
        // The eye as the frame block places it (time, impact, the current's sway at rest).
        const float aspect = 160.0f / 90.0f;
        const journey::JourneyView view(aspect, state.time, state.impactMotion, 0.65f, state.bands);

        std::vector<journey::Instance> laid;
        for (const std::string& name : journey::journeyModelNames()[size_t(style)]) {
            const auto some = journey::cullInstances(
                journey::instances(style, true, state, name, world->journeyState()->progress, aspect), style);
            laid.insert(laid.end(), some.begin(), some.end());
        }
        size_t drawnCount = 0;
        std::vector<bool> drawn(laid.size(), false);
        for (const DrawnInstances& d : drawnInstances(buffer->passes().back(), buffer->bytesArena()))
            for (uint32_t i = 0; i < d.count; ++i) {
                const auto found = std::find_if(laid.begin(), laid.end(),
                                                [&](const journey::Instance& l) { return sameInstance(l, d.records[i]); });
                ASSERT_NE(found, laid.end());
                drawn[size_t(found - laid.begin())] = true;
                ++drawnCount;
            }
        for (size_t i = 0; i < laid.size(); ++i) {
            if (drawn[i]) continue;
            ++leftOut;
            // Its centre lies off the target: the clip coordinates of new_journey_common.glsl.
            const auto& t = laid[i].transform;
            const auto& eye = view.eye();
            const float x = t[12] - eye[0], y0 = t[13] - eye[1], z0 = t[14] - eye[2];
            const float y = y0 * std::cos(0.07f) + z0 * std::sin(0.07f);
            const float w = -y0 * std::sin(0.07f) + z0 * std::cos(0.07f);
            EXPECT_FALSE(w > 0.1f && std::abs(x * 1.45f / aspect) < w && std::abs(y * 1.45f) < w)
                << "instance at " << t[12] << ", " << t[13] << ", " << t[14] << " shows but is not drawn";
        }
        EXPECT_GT(drawnCount, 0u);
    }
    EXPECT_GT(leftOut, 0u);
}

// The key light's map leaves out casters wholly outside its square; the
// mycelium forest's swaying casters that it keeps read the sway they would
// have read in their laid-out places.
TEST_F(NewJourneyBackendTest, ShadowCastersOutsideTheMapAreLeftOut)
{
    for (const int style : {4, 10, 11, 13}) {
        SCOPED_TRACE(style);
        auto world = make(style);
        world->reset(9);
        for (size_t i = 0; i < world->mutableState().botanical.displacement.size(); ++i)
            world->mutableState().botanical.displacement[i] = Float4(0.01f * float(i), 0.0f, 0.0f, 0.0f);
        VisualFrameInput input;
        auto buffer = queue->makeCommandBuffer("frame");
        world->encode(input, target(), *buffer, 0.0, 0.0);
        const auto& state = world->state();
        const auto& sway = state.botanical.displacement;
        const auto shadow = std::find_if(buffer->passes().begin(), buffer->passes().end(), [](const gpu::EncodedPass& p) {
            return p.label == "Lantern River moon shadows" || p.label == "Journey subject shadows";
        });
        ASSERT_NE(shadow, buffer->passes().end());
        const auto drawn = drawnInstances(*shadow, buffer->bytesArena());

        size_t laidCount = 0, drawnCount = 0, checkedSway = 0;
        for (const DrawnInstances& d : drawn) drawnCount += d.count;
        for (const std::string& name : journey::journeyModelNames()[size_t(style)]) {
            const auto laid =
                journey::instances(style, true, state, name, world->journeyState()->progress, 160.0f / 90.0f);
            // The casters: the river's trees, rocks and lanterns; elsewhere all but trees and strands.
            const bool casts = style == 4 ? (name == "tree" || name == "rock" || name == "lantern")
                                          : (name != "tree" && name != "mycelium-strands");
            if (!casts) continue;
            laidCount += laid.size();
            for (const DrawnInstances& d : drawn)
                for (uint32_t i = 0; i < d.count; ++i) {
                    const auto found = std::find_if(laid.begin(), laid.end(), [&](const journey::Instance& l) {
                        return sameInstance(l, d.records[i]);
                    });
                    if (found == laid.end() || !d.sway || style != 10) continue;
                    const size_t j = size_t(found - laid.begin());
                    ASSERT_GT(d.swayLength, 0u);
                    EXPECT_EQ(d.sway[i % d.swayLength], sway[j % std::min<size_t>(sway.size(), 256)]);
                    ++checkedSway;
                }
        }
        EXPECT_GT(drawnCount, 0u);
        if (style == 10 || style == 13) { EXPECT_LT(drawnCount, laidCount); }   // the others lay all within it
        if (style == 10) { EXPECT_GT(checkedSway, 0u); }
    }
}

// The key light stands still over a journey, so its map is drawn again only
// when a caster moves by a quarter of one of its texels or more, turns,
// swings or breathes, and after a reset.
TEST_F(NewJourneyBackendTest, MoonShadowRedrawnOnlyWhenCastersMove)
{
    struct Case {
        int style;
        const char* label;
        std::function<void(NewJourneyBackend&)> slightMove;   // less than a quarter texel
        std::function<void(NewJourneyBackend&)> move;
    };
    const Case cases[] = {
        {4, "Lantern River moon shadows", [](NewJourneyBackend& w) { w.mutableState().distance += 0.001f; },
         [](NewJourneyBackend& w) { w.mutableState().distance += 3.0f; }},
        // The armillary turns with the mechanism; the rest of Clockwork Sky stands.
        {11, "Journey subject shadows", [](NewJourneyBackend&) {},
         [](NewJourneyBackend& w) { w.mutableState().mechanicalPhase += 0.2f; }},
        // The mushroom caps breathe with the clock.
        {10, "Journey subject shadows", [](NewJourneyBackend&) {},
         [](NewJourneyBackend& w) { w.mutableState().time += 0.5f; }},
    };
    // At the economy tier a map laid in one frame serves the next as well,
    // so casters moving every frame lay it every other frame, a frame late.
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.style << " at tier " << int(tier));
        const bool keeps = tier == VisualQualityTier::economy;
        EXPECT_EQ(NewJourneyBackend::keepsKeyMapAFrame(tier), keeps);
        ManualClock clock;
        NewJourneyBackend world(device, journeyID(c.style), tier, {}, FluidFieldDetail::low, nullptr,
                                resources.path(), clock);
        world.reset(3);
        world.mutableState().distance = 1.5f;   // clear of where the layouts wrap
        const auto target160 = target();
        const auto redrawn = [&] {
            VisualFrameInput input;
            const auto passes = frame(world, input, target160, 0.0);   // dt 0: nothing moves by itself
            return std::any_of(passes.begin(), passes.end(), [&](const auto& p) { return p.label == c.label; });
        };
        EXPECT_TRUE(redrawn());
        EXPECT_FALSE(redrawn()) << "nothing moved";
        c.slightMove(world);
        EXPECT_FALSE(redrawn()) << "moved less than a quarter texel";
        c.move(world);
        EXPECT_TRUE(redrawn()) << "a caster moved";
        EXPECT_FALSE(redrawn());
        c.move(world);
        EXPECT_TRUE(redrawn()) << "a caster moved again";
        c.move(world);
        EXPECT_EQ(redrawn(), !keeps) << "a caster moved in the frame after the map was laid";
        EXPECT_EQ(redrawn(), keeps) << "the map a frame late is laid anew";
        EXPECT_FALSE(redrawn());
        world.reset(3);
        EXPECT_TRUE(redrawn()) << "after a reset";
    }
}

// A closed model facing outward draws without its inward faces, in the
// scenery's depth, the main pass and the key light's map alike; an open one
// (every other fixture model is one triangle) draws both sides, and the
// motes after the scenery draw both sides again.
TEST_F(NewJourneyBackendTest, ClosedModelsSkipTheirInwardFaces)
{
    // "rock" as a tetrahedron wound outward.
    const auto journeys = resources.path() / "SourcedForest" / "NewJourneys";
    const std::array<std::array<float, 3>, 4> p{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const std::array<std::array<int, 3>, 4> faces{{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}};
    std::vector<MeshVertex> records;
    for (const auto& f : faces)
        for (const int i : f) records.push_back({{p[size_t(i)][0], p[size_t(i)][1], p[size_t(i)][2], 1}, {0, 1, 0, 0}, {1, 1, 1, 1}});
    JourneyResources::writeModel(journeys, "rock", records);

    // The cull mode each model draw of a pass is made under, by model key order.
    const auto cullModes = [](const gpu::EncodedPass& pass) {
        std::vector<gpu::CullMode> modes;
        gpu::CullMode mode = gpu::CullMode::none;
        for (const gpu::Command& command : pass.commands) {
            if (const auto* c = std::get_if<gpu::command::SetCullMode>(&command)) mode = c->mode;
            const auto* indexed = std::get_if<gpu::command::DrawIndexed>(&command);
            const auto* plain = std::get_if<gpu::command::Draw>(&command);
            if (indexed || (plain && plain->instanceCount > 0)) modes.push_back(mode);
        }
        return modes;
    };
    using gpu::CullMode;
    {
        // Glacier Run: the rock, then its backdrop's two strips (worked out at
        // the grid's corners at the economy tier, with no band) and the motes.
        auto glacier = make(0);
        glacier->reset(2);
        auto buffer = queue->makeCommandBuffer("frame");
        glacier->encode(VisualFrameInput{}, target(), *buffer, 0.0, 0.0);
        const auto& passes = buffer->passes();
        ASSERT_GE(passes.size(), 1u);
        EXPECT_EQ(cullModes(passes.back()),
                  (std::vector<CullMode>{CullMode::back, CullMode::none, CullMode::none, CullMode::none}));
    }
    {
        // Moonwake: its rocks take their outward faces alone; its whale, fish,
        // backdrop strips and motes both sides.
        auto moonwake = make(9);
        moonwake->reset(2);
        auto buffer = queue->makeCommandBuffer("frame");
        moonwake->encode(VisualFrameInput{}, target(), *buffer, 0.0, 0.0);
        const auto& passes = buffer->passes();
        ASSERT_GE(passes.size(), 1u);
        const auto shaded = cullModes(passes.back());
        ASSERT_GE(shaded.size(), 5u);
        EXPECT_EQ(std::count(shaded.begin(), shaded.end(), CullMode::back), 1);
        EXPECT_EQ(std::vector<CullMode>(shaded.end() - 4, shaded.end()), std::vector<CullMode>(4, CullMode::none));
    }
    {
        // Lantern River's map: trees and lanterns (one triangle) both sides, the rocks their outward faces.
        auto river = make(4);
        river->reset(2);
        auto buffer = queue->makeCommandBuffer("frame");
        river->encode(VisualFrameInput{}, target(), *buffer, 0.0, 0.0);
        const auto shadow = std::find_if(buffer->passes().begin(), buffer->passes().end(),
                                         [](const gpu::EncodedPass& pass) { return pass.label == "Lantern River moon shadows"; });
        ASSERT_NE(shadow, buffer->passes().end());
        EXPECT_EQ(cullModes(*shadow), (std::vector<CullMode>{CullMode::none, CullMode::back, CullMode::none}));
    }
}

// At the economy tier a model's instances so far away that its coarse list's
// cell spans at most three pixels are drawn with that list, after the near
// ones, and so are the casters it moves by at most eight of the key map's
// texels; every instance is drawn once either way. The standard tier draws
// them all whole.
namespace {

// A dome of one unit's reach turned from `segments` sides and `rings` rings,
// three records a triangle.
std::vector<MeshVertex> turnedDome(int segments, int rings)
{
    std::vector<MeshVertex> records;
    const auto at = [&](int ring, int segment) {
        const float a = 6.2831853f * float(segment % segments) / float(segments);
        const float t = 1.5707963f * float(ring) / float(rings);
        const float r = std::cos(t), x = r * std::cos(a), y = std::sin(t), z = -r * std::sin(a);
        return MeshVertex{{x, y, z, 1}, {x, y, z, 0}, {1, 1, 1, 1}};
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int s = 0; s < segments; ++s)
            for (const auto& [r, k] : std::initializer_list<std::pair<int, int>>{
                     {ring, s}, {ring, s + 1}, {ring + 1, s + 1}, {ring, s}, {ring + 1, s + 1}, {ring + 1, s}})
                records.push_back(at(r, k));
    return records;
}

} // namespace

TEST_F(NewJourneyBackendTest, FarSceneryDrawsItsCoarseListAtTheEconomyTier)
{
    // The forest's mushrooms as finely turned domes of one unit's reach.
    const auto journeys = resources.path() / "SourcedForest" / "NewJourneys";
    const std::vector<MeshVertex> records = turnedDome(64, 16);
    for (const char* name : {"mushroom-04", "mushroom-01", "mushroom-08", "mushroom-02"})
        JourneyResources::writeModel(journeys, name, records);
    const uint32_t whole = uint32_t(records.size());
    const float cell = 1.0f / 6.0f;   // a sixth of the model's reach

    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
        SCOPED_TRACE(tier == VisualQualityTier::economy ? "economy" : "standard");
        std::shared_ptr<gpu::CommandBuffer> buffer;
        const auto made = forestFrame(tier, buffer);
        const NewJourneyBackend& forest = *made;
        const auto& state = forest.state();
        const journey::JourneyView view(1280.0f / 720.0f, state.time, state.impactMotion, 0.65f, state.bands);
        const auto& eye = view.eye();

        size_t near = 0, far = 0;
        for (const DrawnInstances& d : drawnInstances(buffer->passes().back(), buffer->bytesArena())) {
            if (d.indexCount == 3 || d.indexCount == 0) continue;   // the one-triangle rocks and strands
            const bool coarse = d.indexCount < whole;
            if (tier == VisualQualityTier::standard) { EXPECT_FALSE(coarse); }
            for (uint32_t i = 0; i < d.count; ++i) {
                const auto c = journey::instanceCentre(d.records[i]);
                const float distance = std::hypot(c[0] - eye[0], c[1] - eye[1], c[2] - eye[2]);
                const float pixels = journey::cameraFocalLength * 360.0f * journey::instanceRadius(d.records[i], cell) / distance;
                if (tier == VisualQualityTier::economy) { EXPECT_EQ(coarse, pixels <= 3.0f) << pixels << " pixels a cell"; }
                (coarse ? far : near) += 1;
            }
        }
        EXPECT_GT(near, 0u);
        if (tier == VisualQualityTier::economy) { EXPECT_GT(far, 0u); }

        const auto shadow = std::find_if(buffer->passes().begin(), buffer->passes().end(),
                                         [](const gpu::EncodedPass& pass) { return pass.label == "Journey subject shadows"; });
        ASSERT_NE(shadow, buffer->passes().end());
        // A caster goes coarse by its cell's span in the map's own texels.
        ASSERT_NE(forest.moonShadow(), nullptr);
        const float texel = 90.0f / float(forest.moonShadow()->width());
        size_t coarseCasters = 0;
        for (const DrawnInstances& d : drawnInstances(*shadow, buffer->bytesArena())) {
            if (d.indexCount == 3 || d.indexCount == 0) continue;
            for (uint32_t i = 0; i < d.count; ++i) {
                const bool small = journey::instanceRadius(d.records[i], cell) <= 8.0f * texel;
                EXPECT_EQ(d.indexCount < whole, tier == VisualQualityTier::economy && small);
                coarseCasters += d.indexCount < whole;
            }
        }
        if (tier == VisualQualityTier::economy) { EXPECT_GT(coarseCasters, 0u); }
    }
}

// At the economy tier the mushrooms whose reach spans at most 48 of the
// target's pixels, nearer than their coarse list takes them, are drawn with
// the far form shipped beside each ("<model>-far"), from the preparation
// where there was one; the standard tier draws them whole.
TEST_F(NewJourneyBackendTest, MushroomsAFewDozenPixelsAcrossTakeTheirShippedFarForm)
{
    const auto journeys = resources.path() / "SourcedForest" / "NewJourneys";
    const std::vector<MeshVertex> records = turnedDome(64, 16), turned = turnedDome(20, 5);
    for (const std::string name : {"mushroom-04", "mushroom-01", "mushroom-08", "mushroom-02"}) {
        JourneyResources::writeModel(journeys, name, records);
        JourneyResources::writeModel(journeys, journey::farFormName(name), turned);
    }
    const uint32_t whole = uint32_t(records.size()), far = uint32_t(turned.size());

    // Which form each instance took, checked against its reach in pixels.
    const auto check = [&](const NewJourneyBackend& forest, const gpu::CommandBuffer& buffer, VisualQualityTier tier) {
        const auto& state = forest.state();
        const journey::JourneyView view(1280.0f / 720.0f, state.time, state.impactMotion, 0.65f, state.bands);
        const auto& eye = view.eye();
        size_t turnedCoarser = 0;
        for (const DrawnInstances& d : drawnInstances(buffer.passes().back(), buffer.bytesArena())) {
            if (d.indexCount == 3 || d.indexCount == 0) continue;   // the one-triangle rocks and strands
            for (uint32_t i = 0; i < d.count; ++i) {
                const auto c = journey::instanceCentre(d.records[i]);
                const float distance = std::hypot(c[0] - eye[0], c[1] - eye[1], c[2] - eye[2]);
                const float pixels = journey::cameraFocalLength * 360.0f * journey::instanceRadius(d.records[i], 1.0f) / distance;
                if (tier == VisualQualityTier::standard) {
                    EXPECT_EQ(d.indexCount, whole);
                } else if (pixels / 6.0f > 3.0f) {   // finer than its coarse list takes
                    EXPECT_EQ(d.indexCount, pixels <= 48.0f ? far : whole) << pixels << " pixels of reach";
                    turnedCoarser += d.indexCount == far;
                } else {
                    EXPECT_NE(d.indexCount, far) << pixels << " pixels of reach";
                }
            }
        }
        return turnedCoarser;
    };
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
        SCOPED_TRACE(tier == VisualQualityTier::economy ? "economy" : "standard");
        std::shared_ptr<gpu::CommandBuffer> buffer;
        const auto forest = forestFrame(tier, buffer);
        const size_t turnedCoarser = check(*forest, *buffer, tier);
        if (tier == VisualQualityTier::economy) { EXPECT_GT(turnedCoarser, 0u); }
    }

    // Prepared, the far forms come with the models: the constructor opens no file for them.
    const auto prepared = NewJourneyBackend::prepareSources(journeyID(10), resources.path(), &device, 512);
    EXPECT_TRUE(prepared.contains("mushroom-04-far"));
    for (const char* name : {"mushroom-04-far", "mushroom-01-far", "mushroom-08-far", "mushroom-02-far"})
        std::filesystem::remove(journeys / (std::string(name) + ".json"));
    std::shared_ptr<gpu::CommandBuffer> buffer;
    const auto forest = forestFrame(VisualQualityTier::economy, buffer, &prepared);
    EXPECT_GT(check(*forest, *buffer, VisualQualityTier::economy), 0u);
}

// Amber Dunes' rows whose tiles lie wholly 60 units ahead or more (its near
// rows from the third on and its far rows) take the shipped tile's grid at
// every other row and column between its whole first and last rows at the
// economy tier, all of them, so a row's tiles and the rows still meet; the
// nearer rows, and every row at the standard tier, are drawn whole. No tile
// is lost either way.
TEST_F(NewJourneyBackendTest, AmberDunesFartherRowsTakeTheCoarseGridAtTheEconomyTier)
{
    std::map<VisualQualityTier, size_t> tiles;
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
        SCOPED_TRACE(tier == VisualQualityTier::economy ? "economy" : "standard");
        std::shared_ptr<gpu::CommandBuffer> buffer;
        const auto dunes = dunesFrame(tier, buffer);
        const auto& grid = dunes->models().at("dune-grid");
        const auto whole = uint32_t(grid->manifest.ranges.front().count);
        ASSERT_EQ(whole, 24u * 24u * 6u);

        size_t near = 0, far = 0;
        for (const DrawnInstances& d : drawnInstances(buffer->passes().back(), buffer->bytesArena())) {
            if (d.count == 0 || d.records[0].animation[0] != 26.0f) continue;   // not a dune tile
            for (uint32_t i = 0; i < d.count; ++i) {
                const bool farRow = d.records[i].translationZ() - 0.5f * d.records[i].transform[10] >= 60.0f;
                const bool coarse = tier == VisualQualityTier::economy && farRow;
                // 12 by 12 squares: two rows of them fanned from the 25 corners
                // of the first and last rows (3 triangles a square), 10 between.
                EXPECT_EQ(d.indexCount, coarse ? 3u * (2u * 12u * 3u + 2u * 12u * 10u) : whole)
                    << "tile " << i << " at z " << d.records[i].translationZ();
                (farRow ? far : near) += 1;
            }
        }
        EXPECT_GT(near, 0u);
        EXPECT_GT(far, 0u);
        tiles[tier] = near + far;
    }
    EXPECT_EQ(tiles[VisualQualityTier::economy], tiles[VisualQualityTier::standard]);
}

// Amber Dunes' rocks, lit at their vertices at the economy tier, are drawn
// with a pipeline of their own, compiled without the sand's shade that only
// its tiles take; the tiles keep theirs. The standard tier draws both with one.
TEST_F(NewJourneyBackendTest, AmberDunesRocksDrawWithoutTheSandsShadeAtTheEconomyTier)
{
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
        SCOPED_TRACE(tier == VisualQualityTier::economy ? "economy" : "standard");
        std::shared_ptr<gpu::CommandBuffer> buffer;
        const auto dunes = dunesFrame(tier, buffer);
        // The pipelines the tiles' and the rocks' draws run under.
        std::set<const gpu::RenderPipelineState*> tiles, rocks;
        const gpu::RenderPipelineState* current = nullptr;
        const journey::Instance* records = nullptr;
        for (const gpu::Command& command : buffer->passes().back().commands) {
            if (const auto* set = std::get_if<gpu::command::SetRenderPipeline>(&command)) current = set->pipeline;
            if (const auto* s = std::get_if<gpu::command::SetVertexBuffer>(&command);
                s && s->index == NewJourneyBackend::Binding::instances)
                records = reinterpret_cast<const journey::Instance*>(
                    static_cast<const std::byte*>(s->buffer->contents()) + s->offset);
            const auto* indexed = std::get_if<gpu::command::DrawIndexed>(&command);
            const auto* plain = std::get_if<gpu::command::Draw>(&command);
            const uint32_t count = indexed ? indexed->instanceCount : plain ? plain->instanceCount : 0;
            if (count == 0 || !records || !current || current->label().rfind("new_journey_model+", 0) != 0) continue;
            (records[0].animation[0] == 26.0f ? tiles : rocks).insert(current);
        }
        ASSERT_EQ(tiles.size(), 1u);
        ASSERT_EQ(rocks.size(), 1u);
        EXPECT_EQ(*tiles.begin() != *rocks.begin(), tier == VisualQualityTier::economy);
    }
}

// The Archive's books on the shelves (kind 12) stand with their spines to
// the wall, so the bands about their spines are drawn at no tier, their
// covers and pages at every tier. The books in the rising rows (kind 9), which
// turn, keep their bands, but from 24 units ahead at the economy tier, where
// a band spans less than a pixel; each band sways with its own book, and no
// book is left out.
TEST_F(NewJourneyBackendTest, ArchiveBooksDrawOnlyTheBandsThatCanShow)
{
    std::map<VisualQualityTier, std::map<float, size_t>> books;
    for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
        SCOPED_TRACE(tier == VisualQualityTier::economy ? "economy" : "standard");
        ManualClock clock;
        NewJourneyBackend archive(device, journeyID(8), tier, {}, FluidFieldDetail::low, nullptr,
                                  resources::resourcesDirectory(), clock);
        archive.reset(5);
        VisualFrameInput input;
        input.sceneMotion = 0.8f;
        input.musicalDynamics.bandDrive = {0.9f, 0.6f, 0.5f, 0.8f};
        for (int i = 0; i < 10; ++i) {
            clock.advance(1.0 / 30.0);
            auto warm = queue->makeCommandBuffer("frame");
            archive.encode(input, target(1280, 720), *warm, 0.0, 1.0 / 30.0);
        }
        auto buffer = queue->makeCommandBuffer("frame");
        archive.encode(input, target(1280, 720), *buffer, 0.0, 1.0 / 30.0);
        const auto& ranges = archive.models().at("book-shelf")->manifest.ranges;
        ASSERT_EQ(ranges.size(), 3u);
        const uint32_t cover = uint32_t(ranges[0].count), band = uint32_t(ranges[2].count);
        ASSERT_NE(band, cover);

        // Each book's sway in its cover's draw, by its place; by kind, the
        // covers (twice: the pages' draws alike), the nearer books and the bands.
        std::map<std::array<float, 3>, std::pair<float, float>> swayOfBook;
        const auto place = [](const journey::Instance& b) {
            return std::array<float, 3>{b.transform[12], b.transform[13], b.transform[14]};
        };
        std::map<float, size_t> covers, nearBooks, bands, farBands;
        size_t swaying = 0;
        for (const bool bandsPass : {false, true})
            for (const DrawnInstances& d : drawnInstances(buffer->passes().back(), buffer->bytesArena())) {
                const float kind = d.count > 0 ? d.records[0].animation[0] : 0.0f;
                if (kind != 12.0f && kind != 9.0f) continue;
                const uint32_t drawn = d.indices ? d.indexCount : d.vertexCount;
                if ((drawn == band) != bandsPass || (drawn != band && drawn != cover)) continue;
                for (uint32_t i = 0; i < d.count; ++i) {
                    const journey::Instance& b = d.records[i];
                    const bool far = b.translationZ() - 0.5f * b.transform[10] >= 24.0f;
                    const Float4 s = d.swayLength > 0 ? d.sway[i % d.swayLength] : Float4{};
                    if (!bandsPass) {
                        covers[kind] += 1;
                        nearBooks[kind] += !far;
                        swayOfBook[place(b)] = {s.x, s.z};
                        continue;
                    }
                    bands[kind] += 1;
                    farBands[kind] += far;
                    const auto found = swayOfBook.find(place(b));
                    ASSERT_NE(found, swayOfBook.end());
                    EXPECT_EQ(found->second, std::make_pair(s.x, s.z)) << "a band sways as its book";
                    swaying += s.x != 0.0f || s.z != 0.0f;
                }
            }
        for (auto* counts : {&covers, &nearBooks})
            for (auto& [kind, count] : *counts) count /= 2;
        EXPECT_GT(covers[12.0f] - nearBooks[12.0f], 500u);
        EXPECT_GT(nearBooks[12.0f], 10u);
        EXPECT_EQ(bands[12.0f], 0u) << "the shelves' books turn their spines to the wall";
        ASSERT_GT(covers[9.0f], 0u);
        if (tier == VisualQualityTier::economy) {
            EXPECT_EQ(farBands[9.0f], 0u);
            EXPECT_EQ(bands[9.0f], nearBooks[9.0f]) << "the nearer flying books keep their bands";
        } else {
            EXPECT_EQ(bands[9.0f], covers[9.0f]);
        }
        if (bands[9.0f] > 0) { EXPECT_GT(swaying, 0u); }
        books[tier] = covers;
    }
    EXPECT_EQ(books[VisualQualityTier::economy], books[VisualQualityTier::standard]);
}

// Midnight Express's track and Mycelium Chorus's root strands whose near
// edge lies 28 units ahead or more draw their pieces' tops alone at the
// economy tier (a top a box, two triangles, in each range: eight sleepers and
// two rails a piece of track, six roots of 32 pieces a strand), as a plain
// list; the nearer ones, and all of them at the standard tier, are drawn
// whole. None is lost either way.
TEST_F(NewJourneyBackendTest, FartherLowPiecesDrawTheirTopsAtTheEconomyTier)
{
    struct Case {
        int journey;
        std::string model;
        std::vector<uint32_t> tops;   // vertices of the tops, by range
        std::function<bool(const journey::Instance&)> laid;   // the model's instances among the records
    };
    const std::vector<Case> cases{
        {3, "track", {8 * 6, 2 * 6},
         [](const journey::Instance& i) { return i.transform[0] == 11.0f && i.transform[10] == 3.2f; }},
        {10, "mycelium-strands", {6 * 32 * 6}, [](const journey::Instance& i) { return i.animation[0] == 27.0f; }},
    };
    for (const Case& c : cases) {
        std::map<VisualQualityTier, size_t> pieces;
        for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard}) {
            SCOPED_TRACE(c.model + (tier == VisualQualityTier::economy ? " economy" : " standard"));
            NewJourneyBackend world(device, journeyID(c.journey), tier, {}, FluidFieldDetail::low, nullptr,
                                    resources::resourcesDirectory());
            world.reset(5);
            auto buffer = queue->makeCommandBuffer("frame");
            world.encode(VisualFrameInput{}, target(1280, 720), *buffer, 0.0, 0.0);
            const auto& ranges = world.models().at(c.model)->manifest.ranges;
            ASSERT_EQ(ranges.size(), c.tops.size());

            size_t near = 0, far = 0, range = 0;
            for (const DrawnInstances& d : drawnInstances(buffer->passes().back(), buffer->bytesArena())) {
                if (d.count == 0 || !c.laid(d.records[0])) continue;
                const size_t r = range % ranges.size();
                const uint32_t drawn = d.indices ? d.indexCount : d.vertexCount;
                for (uint32_t i = 0; i < d.count; ++i) {
                    const journey::Instance& piece = d.records[i];
                    const bool farPiece = piece.translationZ() - 0.5f * piece.transform[10] >= 28.0f;
                    const bool topsAlone = tier == VisualQualityTier::economy && farPiece;
                    EXPECT_EQ(drawn, topsAlone ? c.tops[r] : uint32_t(ranges[r].count))
                        << "piece " << i << " at z " << piece.translationZ();
                    if (topsAlone) { EXPECT_EQ(d.indices, nullptr); }
                    if (r == 0) (farPiece ? far : near) += 1;
                }
                ++range;
            }
            EXPECT_GT(near, 0u);
            EXPECT_GT(far, 0u);
            pieces[tier] = near + far;
        }
        EXPECT_EQ(pieces[VisualQualityTier::economy], pieces[VisualQualityTier::standard]);
    }
}

// Moonwake's storm water, which the economy tier reads only at vertices, is
// solved on half the detail's grid each way there, the field the frame reads
// included; the other storm-water journeys (Stormwatch's foam among them),
// and Moonwake at the standard tier, keep the detail's grid.
TEST_F(NewJourneyBackendTest, StormWaterReadAtVerticesIsSolvedOnHalfTheGrid)
{
    for (const int style : {1, 4, 6, 9})
        for (const VisualQualityTier tier : {VisualQualityTier::economy, VisualQualityTier::standard})
            for (const FluidFieldDetail detail : {FluidFieldDetail::low, FluidFieldDetail::high}) {
                SCOPED_TRACE(std::to_string(style) + (tier == VisualQualityTier::economy ? " economy " : " standard ") +
                             std::to_string(int(detail)));
                const bool halved = tier == VisualQualityTier::economy && (style == 9 || style == 1 || style == 4);
                const FluidGridSize full = fluidGridSize(detail);
                const FluidGridSize expected = halved ? FluidGridSize{full.width / 2, full.height / 2} : full;
                EXPECT_EQ(NewJourneyBackend::stormWaterGrid(style, tier, detail), expected);
                if (detail != FluidFieldDetail::low) continue;
                NewJourneyBackend world(device, journeyID(style), tier, {}, detail, nullptr, resources.path());
                world.reset(3);
                auto buffer = queue->makeCommandBuffer("frame");
                world.encode(VisualFrameInput{}, target(), *buffer, 0.0, 1.0 / 30.0);
                ASSERT_NE(world.stormWater(), nullptr);
                const auto& field = world.stormWater()->textures()[size_t(world.stormWater()->readIndex())];
                EXPECT_EQ(int(field->width()), expected.width);
                EXPECT_EQ(int(field->height()), expected.height);
            }
    EXPECT_EQ(NewJourneyBackend::stormWaterGrid(0, VisualQualityTier::economy, FluidFieldDetail::low),
              fluidGridSize(FluidFieldDetail::low));
}
