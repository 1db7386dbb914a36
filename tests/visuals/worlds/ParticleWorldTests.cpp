/*
 * Checks the particle worlds' counts and sizes as plain functions, their frames as recorded
 * passes, and their pictures as pixels. Particles live in two buffers whose read index flips with
 * each simulation step; a reset goes back to buffer 0 and seeds again, while a restore keeps the
 * particles. Molten overhang takes a longer path: its splats go into a density target, which a
 * composite pass reads before the spray is drawn. On the economy tier they fill only the first
 * half of that target's rows and columns, so the target's size, the splats' viewport and the
 * composite's reading have to agree, and several tests hold them together.
 */
#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/PngWriter.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/worlds/ImmersiveWorldPass.h"
#include "visuals/worlds/ParticleVisualBackend.h"
#include "visuals/worlds/ProceduralWorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velorama;

namespace {

// Finds the row whose identifier ends with the slug, so the tests need not repeat the full
// identifier. An unknown slug marks the test as failed but still returns an identifier, because a
// function with a result cannot use a fatal assertion.
VisualSystemID world(const char* slug)
{
    for (const auto& row : ParticleVisualBackend::worldTable())
        if (std::string_view(row.identifier).ends_with(slug)) return VisualSystemID(row.identifier);
    ADD_FAILURE() << slug;
    return VisualSystemID(slug);
}

// Frames on the recording device: which passes a frame encodes, and in which order.
class ParticleRecording : public ::testing::Test {
protected:
    // The size is the output the world is built for. It may differ from the fixture's target, and
    // the molten and lane tests use that.
    std::unique_ptr<ParticleVisualBackend> make(const char* slug, double width = 320, double height = 180)
    {
        return std::make_unique<ParticleVisualBackend>(device, world(slug), VisualQualityTier::economy,
                                                       FluidFieldDetail::low, library, RenderSceneSettings{}, width,
                                                       height, clock);
    }

    std::vector<gpu::RecordingDevice::Pass> frame(ParticleVisualBackend& backend, bool simulationOnly = false,
                                                  double delta = 1.0 / 60.0, VisualFrameInput input = {})
    {
        input.simulationOnly = simulationOnly;
        // Clearing first makes the returned passes those of this frame alone, without the ones
        // from construction or earlier frames.
        device.clear();
        auto buffer = queue->makeCommandBuffer("frame");
        backend.encode(input, target, *buffer, 4.0, delta);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(5.0));
        return device.passes();
    }

    // Keeps only passes with one of the three prefixes, in their order. Helper passes under other
    // names, if a world records some, do not disturb the comparisons.
    static std::vector<std::string> labels(const std::vector<gpu::RecordingDevice::Pass>& passes)
    {
        std::vector<std::string> out;
        for (const auto& pass : passes)
            if (pass.label.starts_with("Velorama Particle") || pass.label.starts_with("Velorama Immersive") ||
                pass.label.starts_with("Velorama Molten"))
                out.push_back(pass.label);
        return out;
    }

    ManualClock clock{50.0};
    // The order of these members matters: the library is initialised from the shader folder and
    // the device, and the queue and the target from the device, so those two come first.
    velorama::testing::PipelineShaderFolder shaders;
    gpu::RecordingDevice device;
    std::shared_ptr<GeneratedVisualPipelineLibrary> library =
        std::make_shared<GeneratedVisualPipelineLibrary>(device, shaders.path());
    std::shared_ptr<gpu::CommandQueue> queue = device.makeCommandQueue("frames");
    std::shared_ptr<gpu::Texture> target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 320, 180, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "target"));
};

} // namespace

TEST(ParticleWorldTables, CountsPerWorldAndTier)
{
    // The columns follow the numeric order of the tiers, economy first and ultra last, because the
    // loop casts its counter to the tier.
    const struct {
        const char* slug;
        std::array<int64_t, 4> counts;
    } rows[] = {
        {"particle-universe", {12288, 32768, 65536, 98304}},  {"hyperdrive", {16384, 49152, 98304, 196608}},
        {"particle-weather-god", {16384, 49152, 98304, 196608}}, {"photon-murmuration", {16384, 49152, 98304, 196608}},
        {"chromatic-salute", {12288, 32768, 49152, 65536}},   {"ember-celebration", {12288, 24576, 49152, 65536}},
        {"genesis-engine", {16384, 40960, 73728, 114688}},    {"molten-overhang", {4096, 8192, 14336, 16384}},
    };
    for (const auto& row : rows)
        for (int tier = 0; tier < 4; ++tier)
            EXPECT_EQ(ParticleVisualBackend::particleCount(world(row.slug), VisualQualityTier(tier)), row.counts[size_t(tier)])
                << row.slug << " tier " << tier;
    EXPECT_FALSE(ParticleVisualBackend::isParticleWorld(VisualSystemID::tidalHorizon()));
}

TEST(ParticleWorldTables, MoltenDensityFitsInto1280By720)
{
    // The size is scaled down to fit with its shape kept, and is not enlarged: 3840 × 1600 shrinks
    // by a third to 1280 × 533, and 800 × 600 stays. A side that is zero or not a number becomes
    // 1, so a texture can still be made.
    const struct {
        double w, h;
        ParticleVisualBackend::Size size;
    } cases[] = {{1920, 1080, {1280, 720}}, {3840, 1600, {1280, 533}}, {800, 600, {800, 600}},
                 {0, 0, {1, 1}},            {2560, 1440, {1280, 720}}, {NAN, 720, {1, 720}}};
    for (const auto& c : cases)
        EXPECT_EQ(ParticleVisualBackend::moltenDensitySize(c.w, c.h), c.size) << c.w << " x " << c.h;
}

// Economy draws the splats into the density target's first half of rows and
// columns, rounded up; other tiers use all of it.
TEST(ParticleWorldTables, MoltenEconomyDrawsItsDensityAtHalfResolution)
{
    using S = ParticleVisualBackend::Size;
    using T = VisualQualityTier;
    // The odd height shows the rounding: 533 rows give (533 + 1) / 2 = 267. A single texel stays
    // one texel instead of vanishing.
    const struct {
        S texture;
        T tier;
        S drawn;
    } cases[] = {{{1280, 720}, T::economy, {640, 360}}, {{1280, 533}, T::economy, {640, 267}},
                 {{1, 1}, T::economy, {1, 1}},          {{1280, 720}, T::standard, {1280, 720}},
                 {{801, 601}, T::ultra, {801, 601}}};
    for (const auto& c : cases)
        EXPECT_EQ(ParticleVisualBackend::moltenDensityDrawnSize(c.texture, c.tier), c.drawn)
            << c.texture.width << " x " << c.texture.height;
}

TEST(ParticleWorldTables, DrawnCounts)
{
    using T = VisualQualityTier;
    // With no accents, 0.35 of the particles are drawn, and low detail takes 0.35 of those: 98304
    // × 0.35 × 0.35 = 12042.24, cut down to 12042.
    EXPECT_EQ(ParticleVisualBackend::drawnCount(world("particle-universe"), T::ultra, 0, 0, 0, RenderDetail::low), 12042);
    // The murmuration's share moves with the accents: 0.62 of 49152 is 30474 here, and 0.16 of it
    // is 7864 in the next case. Full detail takes nothing away.
    EXPECT_EQ(ParticleVisualBackend::drawnCount(world("photon-murmuration"), T::standard, 1, 0, 0, RenderDetail::full), 30474);
    EXPECT_EQ(ParticleVisualBackend::drawnCount(world("photon-murmuration"), T::standard, 0, 0, 1, RenderDetail::full), 7864);
    // Chromatic salute measures the detail against its tier's own scale.
    EXPECT_EQ(ParticleVisualBackend::drawnCount(world("chromatic-salute"), T::economy, 0, 0, 0, RenderDetail::low),
              int64_t(std::floor(0.42 * 12288)));
    // On ultra, low detail costs the factor 0.35 and leaves 9633 of 65536. On economy the same
    // detail is already the tier's own scale, so the case above keeps the whole 0.42, which is
    // 5160.
    EXPECT_EQ(ParticleVisualBackend::drawnCount(world("chromatic-salute"), T::ultra, 0, 0, 0, RenderDetail::low),
              int64_t(std::floor(0.42f * 65536 * 0.35f)));
    // Never below one, whatever the accents.
    EXPECT_EQ(ParticleVisualBackend::drawnCount(world("particle-weather-god"), T::economy, -5, 0, 3, RenderDetail::low),
              int64_t(std::floor(0.06f * 16384 * 0.35f)));
}

TEST_F(ParticleRecording, ConstructionMakesItsBuffersAndRefusesOtherWorlds)
{
    device.clear();
    // The constructor reports a wrong world by throwing, and its payload says why; the factory
    // turns the same case into null. Callers that pick a backend by identifier can go on to the
    // next kind.
    try {
        ParticleVisualBackend(device, VisualSystemID::tidalHorizon(), VisualQualityTier::economy, FluidFieldDetail::low,
                              library, RenderSceneSettings{}, 320, 180, clock);
        ADD_FAILURE() << "a procedural world was built";
    } catch (const GeneratedVisualBackendError& e) {
        EXPECT_EQ(e.payload(), "an unsupported particle visual");
    }
    EXPECT_EQ(makeParticleVisualBackend(device, VisualSystemID::tidalHorizon(), VisualQualityTier::economy,
                                        FluidFieldDetail::low, library, std::nullopt, 320, 180, clock),
              nullptr);

    auto molten = make("molten-overhang", 1920, 1080);
    // Two buffers of equal size, since a step reads one and writes the other. Economy has 4096
    // particles of 64 bytes here, so each buffer takes 262144 bytes.
    EXPECT_EQ(molten->buffers()[0]->length(), 4096u * 64u);
    EXPECT_EQ(molten->buffers()[1]->length(), 4096u * 64u);
    EXPECT_EQ(molten->rigBuffer()->length(), 8192u);
    EXPECT_EQ(molten->fireworkEventBuffer()->length(), 768u);
    // The output of 1920 × 1080 is over the limit, so the density target is made at 1280 × 720 and
    // not at the output's size.
    EXPECT_EQ(molten->moltenDensityTexture()->width(), 1280u);
    EXPECT_EQ(molten->moltenDensityTexture()->height(), 720u);
    EXPECT_NE(molten->flowField(), nullptr);
    EXPECT_NE(molten->motionSnapshot(), nullptr);
    auto universe = make("particle-universe");
    // The universe needs neither a flow field nor a density target, and null is how a backend
    // shows that it has none.
    EXPECT_EQ(universe->flowField(), nullptr);
    EXPECT_EQ(universe->moltenDensityTexture(), nullptr);
}

// Cues set the drives at once, and frames let them fall. The calls build on each other, so their
// order is part of the test.
TEST_F(ParticleRecording, DrivesRiseOnCuesAndDecayWithAClampedStep)
{
    auto backend = make("hyperdrive");
    backend->trigger(PerformanceArcState::release);
    EXPECT_FLOAT_EQ(backend->drives().drop, 0.55f);
    backend->trigger(PerformanceArcState::impact);
    const auto& d = backend->drives();
    // An impact fills drop and peak, sets build to 0.48 and leaves breakdown at 0. The drop rises
    // here from the release's 0.55 to 1.
    EXPECT_EQ(std::vector<float>({d.drop, d.build, d.breakdown, d.peak}), std::vector<float>({1, 0.48f, 0, 1}));
    // A release asks for 0.55 but must not pull down a drop that is already at 1: a cue raises
    // this drive and only time lowers it.
    backend->trigger(PerformanceArcState::release);
    EXPECT_FLOAT_EQ(backend->drives().drop, 1.0f);
    // A step of 10 s counts as 1/15 s, so a long pause does not wipe out the drive: 1 − 1.65 / 15
    // = 0.89. The negative step after it counts as 0 and leaves that value alone.
    frame(*backend, true, 10.0);
    EXPECT_NEAR(backend->drives().drop, 1.0f - 1.65f / 15.0f, 1e-5);
    frame(*backend, true, -3.0);
    EXPECT_NEAR(backend->drives().drop, 1.0f - 1.65f / 15.0f, 1e-5);
}

TEST_F(ParticleRecording, BlockLanesFollowParametersAndTarget)
{
    auto universe = make("particle-universe");
    frame(*universe);
    const auto& L = universe->lastUniforms().lanes;
    EXPECT_FLOAT_EQ(L[8].x, 1.0f);
    // The lane carries the particle count as a float. The economy's 12288 is well within the whole
    // numbers a float holds exactly, so it can be compared without a tolerance.
    EXPECT_EQ(L[4].z, 12288.0f);
    EXPECT_EQ(L[4].w, 0.0f);
    EXPECT_EQ(L[25], Float4{});
    EXPECT_EQ(L[26], Float4{});
    // Width over height and its inverse: 320 / 180 is 1.7778 and 180 / 320 is 0.5625.
    EXPECT_NEAR(L[27].x, 1.7778f, 1e-4);
    EXPECT_NEAR(L[27].y, 0.5625f, 1e-4);
    EXPECT_EQ(L[27].z, 0.0f);
    EXPECT_NEAR(L[27].w, 0.0038f, 1e-4);

    VisualFrameInput input;
    // A parameter reaches its lane doubled: 0.25 becomes 0.5 and 0.3 becomes 0.6. The lane for
    // `scale` held 1 in the frame before, where no parameters were given.
    input.parameters = {{"scale", 0.25}, {"speed", 0.3}};
    frame(*universe, false, 1.0 / 60.0, input);
    EXPECT_FLOAT_EQ(universe->lastUniforms().lanes[8].x, 0.5f);
    EXPECT_FLOAT_EQ(universe->lastUniforms().lanes[8].y, 0.6f);

    // `frame` draws into this member, while `make` still builds for 320 × 180. The aspect of 1280
    // / 1024 = 1.25 below shows that the lanes follow the picture drawn into and not the size of
    // construction.
    target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 1280, 1024, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "square"));
    auto flock = make("photon-murmuration");
    frame(*flock);
    const auto& M = flock->lastUniforms().lanes;
    EXPECT_FLOAT_EQ(M[27].x, 1.25f);
    EXPECT_EQ(M[27].z, 0.0f);
    EXPECT_NEAR(M[27].w, 0.9138f, 1e-4);
    EXPECT_FLOAT_EQ(M[25].x, 0.66f);
    EXPECT_EQ(M[25].z, 0.0f);
    EXPECT_EQ(M[25].w, 0.0f);
    EXPECT_FLOAT_EQ(M[6].y, 0.68f);
}

// Follows one backend through seeding, stepping, reset and restore. Each check depends on the read
// index the frames before it left behind.
TEST_F(ParticleRecording, SeedingUpdatingAndDrawing)
{
    auto backend = make("particle-universe");
    // The first frame seeds, steps and draws. The step reads buffer 0 and writes buffer 1, so the
    // read index is 1 afterwards.
    EXPECT_EQ(labels(frame(*backend)), std::vector<std::string>({"Velorama Particle Initialization",
                                                                  "Velorama Particle Simulation",
                                                                  "Velorama Immersive Visual"}));
    EXPECT_EQ(backend->readIndex(), 1);
    auto second = frame(*backend);
    EXPECT_EQ(labels(second), std::vector<std::string>({"Velorama Particle Simulation", "Velorama Immersive Visual"}));
    // The visual pass holds two draws, so a layer that goes missing is noticed even though the
    // pass keeps its label.
    EXPECT_EQ(second.back().draws, 2u);
    EXPECT_EQ(backend->readIndex(), 0);
    // A frame that only simulates still flips the index, since the particles have moved. It leaves
    // the index at 1, so the reset below has something to put back.
    EXPECT_EQ(labels(frame(*backend, true)), std::vector<std::string>({"Velorama Particle Simulation"}));
    EXPECT_EQ(backend->readIndex(), 1);

    // Reset reseeds from buffer 0; restore keeps the particles.
    backend->reset(7);
    EXPECT_EQ(backend->readIndex(), 0);
    EXPECT_EQ(backend->seed(), 7u);
    auto reseeded = frame(*backend);
    // Stops the test before the first entry is read, because taking the front of an empty list is
    // undefined.
    ASSERT_FALSE(reseeded.empty());
    EXPECT_EQ(labels(reseeded).front(), "Velorama Particle Initialization");
    const auto snapshot = backend->motionSnapshot();
    // The snapshot carries motion but no particles. Had the restore asked for seeding again, the
    // next frame would begin with the initialization pass and the particles would jump.
    backend->restore(*snapshot);
    EXPECT_FALSE(backend->needsInitialization());
    EXPECT_EQ(labels(frame(*backend)).front(), "Velorama Particle Simulation");
}

TEST_F(ParticleRecording, MoltenOverhangRunsDensityCompositeAndSpray)
{
    auto backend = make("molten-overhang");
    // Density has to come after the step, whose particles it draws, and before the composite,
    // which reads it. The spray goes last, over the finished surface.
    EXPECT_EQ(labels(frame(*backend)),
              std::vector<std::string>({"Velorama Particle Initialization", "Velorama Particle Simulation",
                                        "Velorama Molten Particle Density", "Velorama Molten Particle Composite",
                                        "Velorama Molten Impact Spray"}));
    EXPECT_EQ(labels(frame(*backend, true)), std::vector<std::string>({"Velorama Particle Simulation"}));
    const auto passes = frame(*backend);
    // Looked up by label, not by position, so passes added before it do not matter.
    const auto density = std::find_if(passes.begin(), passes.end(),
                                      [](const auto& p) { return p.label == "Velorama Molten Particle Density"; });
    ASSERT_NE(density, passes.end());
    EXPECT_NE(std::find(density->commands.begin(), density->commands.end(), "viewport 0 0 160x90"), density->commands.end())
        << "the economy's splats cover half of the 320 x 180 density target each way";
}

// Built for a 320 × 180 output, then handed a 961 × 541 picture (the stage's
// window grew): the density target follows the picture, so the splats are
// not read back from a small target blown up into blocks.
TEST_F(ParticleRecording, MoltenDensityFollowsThePictureItIsDrawnInto)
{
    auto backend = make("molten-overhang");
    // Makes sure the backend really starts with the small target; otherwise the growth checked
    // below would prove nothing.
    ASSERT_EQ(backend->moltenDensityTexture()->width(), 320u);
    target = device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 961, 541, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "grown target"));
    const auto passes = frame(*backend);
    // The new size is within 1280 × 720, so the density target takes it as it is.
    EXPECT_EQ(backend->moltenDensityTexture()->width(), 961u);
    EXPECT_EQ(backend->moltenDensityTexture()->height(), 541u);
    const auto density = std::find_if(passes.begin(), passes.end(),
                                      [](const auto& p) { return p.label == "Velorama Molten Particle Density"; });
    ASSERT_NE(density, passes.end());
    // Both sides are odd, so the halves round up: (961 + 1) / 2 = 481 and (541 + 1) / 2 = 271.
    EXPECT_NE(std::find(density->commands.begin(), density->commands.end(), "viewport 0 0 481x271"), density->commands.end());
    // Holds on to the target so the next frame can be compared with it. Making it anew for each
    // frame would show here as another texture.
    const auto kept = backend->moltenDensityTexture();
    frame(*backend);
    EXPECT_EQ(backend->moltenDensityTexture(), kept) << "a picture of the same size keeps its target";
}

// Every world on llvmpipe at 160 × 90 from a fixed seed: the analyser's
// snapshots of a kick train and of silence give clearly different pictures,
// neither flat, nothing non-finite.
TEST(ParticleWorldPictures, KicksAndSilenceDiffer)
{
    velorama::testing::ProceduralWorldFixture gpu;
    for (const auto& row : ParticleVisualBackend::worldTable()) {
        const VisualSystemID id(row.identifier);
        std::vector<std::vector<float>> pictures;
        for (bool kicks : {true, false}) {
            // A new clock for each picture gives both analyses the same start time, so the sound
            // is the only thing that differs in the input.
            ManualClock audioClock{100.0};
            VisualFrameInput input;
            input.audio = velorama::testing::analysedSnapshot(audioClock, kicks);
            input.rendering.particles = RenderDetail::low;
            ParticleVisualBackend backend(*gpu.device, id, VisualQualityTier::economy, FluidFieldDetail::low,
                                          gpu.library, RenderSceneSettings{}, 160, 90, gpu.clock);
            // Both runs start from the same particles. Without a common seed, two random starts
            // could differ enough to pass the comparison by themselves.
            backend.reset(11);
            auto target = gpu.makeTarget(160, 90);
            // The same snapshot is used for all 40 frames, about 1.3 s at 30 frames a second,
            // which gives the drives and the particles time to move apart.
            for (int i = 0; i < 40; ++i) gpu.frame(backend, input, target, 2.0 + i / 30.0, 1.0 / 30.0);
            pictures.push_back(gpu.rgb(*target));
            // With the variable set, prints mean and peak and writes the pictures to the temporary
            // folder. The square root brightens dark parts for viewing: 0.25 becomes 0.5 and is
            // stored as 127. The checks below use the unchanged values.
            if (std::getenv("VELORAMA_PICTURES")) {
                double sum = 0, peak = 0;
                for (float v : pictures.back()) sum += v, peak = std::max<double>(peak, v);
                std::printf("%s %s mean %.4f peak %.4f\n", row.identifier, kicks ? "kicks" : "silence",
                            sum / double(pictures.back().size()), peak);
                std::vector<uint8_t> bytes;
                for (float v : pictures.back()) bytes.push_back(uint8_t(std::clamp(std::sqrt(std::max(v, 0.0f)), 0.0f, 1.0f) * 255.0f));
                const std::string& raw = id.rawValue();
                velorama::testing::writePng("/tmp/particle-" + raw.substr(raw.rfind('.') + 1) +
                                                (kicks ? "-kicks" : "-silence") + ".png",
                                            160, 90, bytes);
            }
        }
        for (const auto& picture : pictures) {
            // Values that are not finite are looked for first, because the smallest and largest
            // entries mean nothing once one of them is not a number.
            EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](float v) { return std::isfinite(v); }))
                << row.identifier;
            const auto [low, high] = std::minmax_element(picture.begin(), picture.end());
            EXPECT_GT(*high - *low, 0.05f) << row.identifier << " is flat";
        }
        // The mean difference over all pixels and channels, with the kicks in the first picture
        // and silence in the second. Absolute values keep brighter and darker places from
        // cancelling out.
        double difference = 0.0;
        for (size_t i = 0; i < pictures[0].size(); ++i) difference += std::abs(pictures[0][i] - pictures[1][i]);
        EXPECT_GT(difference / double(pictures[0].size()), 0.01) << row.identifier;
    }
}

// The stage's window need not be the size a world was built for, nor even:
// molten overhang built for 80 × 45 and drawn at 161 × 91 shows the picture
// it shows when built for 161 × 91. Its splats read back from a target of the
// old size would be blown up into flat blocks.
TEST(ParticleWorldPictures, MoltenOverhangDrawnAtAnotherSizeShowsItsOwnPicture)
{
    velorama::testing::ProceduralWorldFixture gpu;
    ManualClock audioClock{100.0};
    VisualFrameInput input;
    input.audio = velorama::testing::analysedSnapshot(audioClock, true);
    input.rendering.particles = RenderDetail::low;
    // Everything but the built size is the same in both calls: input, seed, frame times and a
    // target of 161 × 91. What differs between the pictures therefore comes from the size given at
    // construction.
    const auto picture = [&](double builtWidth, double builtHeight) {
        ParticleVisualBackend backend(*gpu.device, world("molten-overhang"), VisualQualityTier::economy,
                                      FluidFieldDetail::low, gpu.library, RenderSceneSettings{}, builtWidth, builtHeight,
                                      gpu.clock);
        backend.reset(11);
        auto target = gpu.makeTarget(161, 91);
        for (int i = 0; i < 12; ++i) gpu.frame(backend, input, target, 2.0 + i / 30.0, 1.0 / 30.0);
        return gpu.rgb(*target);
    };
    const auto own = picture(161, 91);
    const auto other = picture(80, 45);
    // Two flat pictures would agree whatever the splats did, so the test first makes sure that
    // there is something to compare.
    const auto [low, high] = std::minmax_element(own.begin(), own.end());
    ASSERT_GT(*high - *low, 0.05f) << "the picture is flat";
    double difference = 0.0;
    for (size_t i = 0; i < own.size(); ++i) difference += std::abs(own[i] - other[i]);
    // Allows a small difference instead of asking for equality. The limit is a fifth of what the
    // test above demands between kicks and silence.
    EXPECT_LT(difference / double(own.size()), 0.002);
}

namespace {

// Molten overhang's composite pipelines drawn straight over the economy's flow
// grid at 160 × 90, with a still block, no pulses and a neutral flow.
struct MoltenComposite : ::testing::Test {
    // The picture's size; the economy draws its splats into the density's first (size + 1) / 2 texels each way.
    uint32_t width = 160, height = 90;
    // The grid has 16 cells across and 9 rows, with two triangles or 6 vertices a cell: 96
    // vertices a row and 864 in all.
    static constexpr uint32_t rowVertices = 6 * 16, gridVertices = rowVertices * 9;

    // Declared before the neutral texture, which is made on this fixture's device. The size above
    // can change, because `draw` and `density` read it at each call.
    velorama::testing::ProceduralWorldFixture gpu;
    std::shared_ptr<gpu::Texture> neutral = ImmersiveWorldPass::makeNeutralState(*gpu.device, "neutral", "neutral");

    std::shared_ptr<gpu::RenderPipelineState> pipeline(uint32_t style)
    {
        const auto* registered = gpu.library->renderDescriptor("moltenParticleComposite");
        EXPECT_NE(registered, nullptr);
        if (!registered) return nullptr;
        // Works on a copy, so the descriptor registered in the library stays as it is for other
        // users. Only the two functions are exchanged; the remaining settings are the registered
        // ones.
        gpu::RenderPipelineDescriptor descriptor = *registered;
        auto& cache = gpu.library->shaderCache();
        descriptor.vertexFunction = cache.styledFunction(gpu.library->library(), "vrama_procedural_grid_vertex", style);
        descriptor.fragmentFunction = cache.styledFunction(gpu.library->library(), descriptor.fragmentFunction->name(), style);
        return cache.renderPipeline(*gpu.device, descriptor);
    }

    // The grid's first row drawn with `top`, the rest with `rest`, over `density` (neutral when absent).
    std::vector<float> draw(const std::shared_ptr<gpu::RenderPipelineState>& top,
                            const std::shared_ptr<gpu::RenderPipelineState>& rest,
                            const std::shared_ptr<gpu::Texture>& density = nullptr)
    {
        // The block is 28 lanes of four floats, so lane n begins at n × 4: the time is at 16 and
        // the aspect at 108. The other values stay 0, which keeps the block still.
        std::array<float, 112> lanes{};
        lanes[4 * 4] = 3.0f;                 // time
        lanes[27 * 4] = float(width) / float(height);   // aspect
        const std::array<float, 96> pulses{};
        const std::array<float, 4> material{};
        auto target = gpu.makeTarget(width, height);
        auto buffer = gpu.queue->makeCommandBuffer("composite");
        auto encoder = ImmersiveWorldPass::open(*buffer, target, "composite", "composite");
        encoder.setBytes(lanes.data(), sizeof(lanes), ImmersiveWorldPass::blockBinding);
        encoder.setBytes(pulses.data(), sizeof(pulses), ImmersiveWorldPass::pulsesBinding);
        encoder.setBytes(material.data(), sizeof(material), 4);
        for (uint32_t binding : {0u, 10u, 11u}) encoder.setTexture(neutral, binding);
        // Texture 1 is the density, the one input that changes between draws. The other three
        // bindings get the neutral texture, so that the shader has something to read at each of
        // them.
        encoder.setTexture(density ? density : neutral, 1);
        encoder.setRenderPipelineState(top);
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, rowVertices);
        encoder.setRenderPipelineState(rest);
        // Starts where the first draw ended, at vertex 96, and takes the remaining 768. The two
        // draws cover the grid once, with no cell missing or drawn twice.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, rowVertices, gridVertices - rowVertices);
        encoder.endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted(20.0);
        return gpu.rgb(*target);
    }

    // A density target of the picture's size, its first `w` × `h` texels filled and the rest empty.
    std::shared_ptr<gpu::Texture> density(uint32_t w, uint32_t h)
    {
        auto texture = gpu.device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "density"));
        // Zero bits are also the half float 0, so texels that are not filled count as empty.
        std::vector<uint16_t> texels(size_t(width) * height * 4, 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (size_t c = 0; c < 4; ++c) texels[(size_t(y) * width + x) * 4 + c] = velorama::testing::floatToHalf(0.8f);
        // The row stride is the full width times 8 bytes, four halves a texel. It follows the
        // texture and not the filled part, which may be narrower.
        gpu.device->replaceRegion(*texture, gpu::Region{{}, {width, height, 1}}, 0, texels.data(), width * 8);
        return texture;
    }
};

} // namespace

// The economy's composite reads the density at half resolution from the
// target's first rows and columns: a density filled there alone shows the same
// picture as a density filled everywhere read at full resolution, which the
// same corner alone does not give. At an odd size (the stage's window need not
// be even) the corner is rounded up, as the splats' viewport is.
TEST_F(MoltenComposite, HalfDensityReadsTheCornerItsSplatsAreDrawnInto)
{
    // The two styles differ only in the 4096 bit, which switches the reading to half resolution.
    const auto half = pipeline(40u | 1024u | 4096u), full = pipeline(40u | 1024u);
    for (const auto& [w, h] : {std::pair{160u, 90u}, std::pair{161u, 91u}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        width = w;
        height = h;
        // The corner is 80 × 45 for the even size and 81 × 46 for the odd one, rounded in the same
        // way as the splats' viewport.
        const auto corner = density((width + 1) / 2, (height + 1) / 2);
        const auto everywhere = draw(full, full, density(width, height));
        // Compared without a tolerance: the filled texels all hold the same value, so a reader
        // that stays inside the corner gets what the full reader gets everywhere. One step outside
        // would mix in empty texels.
        EXPECT_EQ(draw(half, half, corner), everywhere);
        EXPECT_NE(draw(full, full, corner), everywhere);
        // A corner of 79 × 44 is too small for either size, and the half reader must notice it.
        // This rules out a reader that passes the equality above because it uses only part of the
        // corner.
        EXPECT_NE(draw(half, half, density(width / 2 - 1, height / 2 - 1)), everywhere)
            << "the corner read is the whole of the drawn splats";
    }
}

