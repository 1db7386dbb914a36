// The hybrid media simulated on Mesa's software rasteriser: two minutes'
// worth of frames of music and of silence for each medium, read back from
// the exported surface and (through a test kernel) from the volumes.

#include "visuals/worlds/spatial/ProceduralHybridSimulation.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"
#include "support/TempDir.h"
#include "support/VolumeReadback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace velorama;

namespace {

// Holds the device and the animation state for one test. GoogleTest makes a new fixture for each
// test, so nothing carries over between tests, but several simulations inside one test share
// `state` and `frameCount`.
class HybridGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = velorama::testing::makeHeadlessDevice();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use device,
        // queue and reader without checking them.
        ASSERT_TRUE(device);
        queue = device->makeCommandQueue("hybrid");
        reader = std::make_unique<velorama::testing::VolumeReadback>(*device);
        ASSERT_TRUE(reader->ready());
    }

    // `frames` frames at 60 Hz. With music: bands up, a kick every half
    // second that fires a signature and decays; without: all quiet.
    void run(ProceduralHybridSimulation& hybrid, int style, int frames, bool music)
    {
        // The step is fixed and does not follow the wall clock, so a slow machine simulates the
        // same frames: 120 of them are two seconds.
        const float dt = 1.0f / 60.0f;
        for (int f = 0; f < frames; ++f) {
            // frameCount belongs to the fixture and is not touched by `state = {}`, so time runs
            // on from one call of run to the next.
            const float t = float(frameCount++) * dt;
            state.phase = t * 0.4f;
            // Ages the signatures already in use; a negative x marks an empty slot. This happens
            // before a new one is added, so a fresh signature reaches the simulation with age 0.
            for (auto& s : state.signatures)
                if (s.x >= 0.0f) s.x += dt;
            if (music) {
                const float sinceKick = std::fmod(t, 0.5f);
                // True in the first frame of each half second, which makes one kick every 30
                // frames.
                if (sinceKick < dt) {
                    // The eight slots are used in turn, so the ninth signature overwrites the
                    // first.
                    state.signatures[size_t(state.signatureCursor)] = {0.0f, 1.0f, 1.0f, t * 0.37f};
                    state.signatureCursor = (state.signatureCursor + 1) % 8;
                }
                // Falls from 1 at the kick to about e⁻⁴ ≈ 0.02 just before the next one.
                const float kick = std::exp(-sinceKick * 8.0f);
                state.rhythm = {kick, 0.5f * kick, 0.2f, 0.0f};
                state.bands = {0.8f, 0.5f, 0.4f, 0.6f};
            } else {
                state.rhythm = {};
                state.bands = {};
            }
            // Each frame gets its own command buffer and is waited for before the next is encoded.
            // An error is therefore reported in the frame that caused it, and results read after
            // run come from finished work.
            auto buffer = queue->makeCommandBuffer();
            hybrid.encode(state, VisualFrameInput{}, style, journey, *buffer, dt);
            buffer->commit();
            ASSERT_TRUE(buffer->waitUntilCompleted(60));
            ASSERT_TRUE(buffer->error().empty()) << buffer->error();
        }
    }

    // Converts the half-float pixels into plain floats, four per texel, which is why the tests
    // step through them by 4.
    std::vector<float> surface(const ProceduralHybridSimulation& hybrid)
    {
        const auto bytes = device->readPixels(*hybrid.surface());
        return velorama::testing::halfValues(bytes);
    }

    std::vector<float> volume(const std::shared_ptr<gpu::Texture>& texture) { return reader->read(texture); }

    // Sums over the common length but divides by the size of `a`, so both inputs should be equally
    // long. The minimum of 1 avoids dividing by zero, and two empty inputs give 0.
    static float meanDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        double sum = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(a[i] - b[i]);
        return float(sum / double(std::max<size_t>(a.size(), 1)));
    }

    // Declared first and therefore destroyed last, after the queue and the reader that were made
    // from it.
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<velorama::testing::VolumeReadback> reader;
    velorama::testing::TempDir folder;
    ProceduralMotionState state;
    HighFidelityJourneyState journey;
    int frameCount = 0;
};

// Stops at the first bad value, so a broken field reports one line and not thousands. The
// assertion leaves only this function; the calling test carries on.
void expectFinite(const std::vector<float>& values, const char* what)
{
    for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(std::isfinite(values[i])) << what << " " << i;
}

TEST_F(HybridGpu, FabricHangsInBoundsAndMovesWithTheMusic)
{
    for (const int style : {1, 5, 11, 22}) {
        SCOPED_TRACE(style);
        // After a single quiet frame the cloth has hardly left its starting shape, so this serves
        // as the reference for how far it moves later.
        ProceduralHybridSimulation rest(*device, style, VisualQualityTier::economy);
        run(rest, style, 1, false);
        const auto hung = surface(rest);

        ProceduralHybridSimulation music(*device, style, VisualQualityTier::economy);
        ProceduralHybridSimulation silence(*device, style, VisualQualityTier::economy);
        // Both runs start from a fresh state, so signatures fired in the musical run cannot push
        // the silent cloth.
        state = {};
        run(music, style, 120, true);
        state = {};
        run(silence, style, 120, false);
        const auto played = surface(music), quiet = surface(silence);
        expectFinite(played, "music");
        expectFinite(quiet, "silence");
        float largest = 0.0f;
        // Skips every fourth value and looks only at the first three lanes, in both runs.
        for (size_t i = 0; i < played.size(); ++i)
            if (i % 4 != 3) largest = std::max({largest, std::fabs(played[i]), std::fabs(quiet[i])});
        // A limit of 1.5 with a small margin for rounding.
        EXPECT_LE(largest, 1.501f);
        EXPECT_GT(meanDifference(played, quiet), 0.005f) << "kicks push the cloth";
        // Together with the next check this brackets the silent cloth: it must move, but by less
        // than 0.5 on average.
        EXPECT_GT(meanDifference(quiet, hung), 0.005f) << "gravity and the idle wind move it too";
        EXPECT_LT(meanDifference(quiet, hung), 0.5f) << "the cloth stays hung";
    }
}

TEST_F(HybridGpu, ThermalSurfaceHeatsUnderTheMusic)
{
    ProceduralHybridSimulation music(*device, 9, VisualQualityTier::economy);
    ProceduralHybridSimulation silence(*device, 9, VisualQualityTier::economy);
    run(music, 9, 120, true);
    state = {};
    run(silence, 9, 120, false);
    const auto played = surface(music), quiet = surface(silence);
    expectFinite(played, "music");
    expectFinite(quiet, "silence");
    double heatPlayed = 0, heatQuiet = 0;
    // Texel by texel: the first lane is heat and the second is crust.
    for (size_t i = 0; i < played.size(); i += 4) {
        EXPECT_GE(played[i], 0.0f);
        EXPECT_LE(played[i], 4.0f);
        EXPECT_GE(played[i + 1], 0.0f);   // crust
        EXPECT_LE(played[i + 1], 1.0f);
        heatPlayed += played[i];
        heatQuiet += quiet[i];
    }
    // Compares totals over the whole surface and asks for at least ten percent more, so a tiny
    // numerical difference does not count as heating.
    EXPECT_GT(heatPlayed, heatQuiet * 1.1) << "the vents and sources feed heat";
}

TEST_F(HybridGpu, VolumesStayFiniteAndFollowTheKicks)
{
    for (const int style : {3, 14}) {
        SCOPED_TRACE(style);
        ProceduralHybridSimulation music(*device, style, VisualQualityTier::economy);
        ProceduralHybridSimulation silence(*device, style, VisualQualityTier::economy);
        state = {};
        run(music, style, 120, true);
        state = {};
        run(silence, style, 120, false);
        // Reads back each simulation's current density after its own 120 frames, so the two
        // volumes are of the same age.
        const auto played = volume(music.currentDensity()), quiet = volume(silence.currentDensity());
        const auto velocity = volume(music.currentVelocity());
        const auto gradients = volume(music.densityGradient());
        expectFinite(played, "density");
        expectFinite(quiet, "quiet density");
        expectFinite(velocity, "velocity");
        expectFinite(gradients, "gradients");
        float most = 0.0f;
        // Starts at 3 and steps by 4, because the density sits in the fourth lane.
        for (size_t i = 3; i < played.size(); i += 4) {
            EXPECT_GE(played[i], 0.0f);
            most = std::max(most, played[i]);
        }
        EXPECT_GT(most, 0.05f) << "the sources filled the volume";
        EXPECT_GT(meanDifference(played, quiet), 1e-3f) << "kicks drive the sources";
        // Against a volume of zeros the mean difference is the mean absolute value, so this only
        // asks that the gradients are not all zero.
        EXPECT_NE(meanDifference(gradients, std::vector<float>(gradients.size(), 0.0f)), 0.0f);
    }
}

// The transport samples through the texture unit; it must read what the
// eight-fetch trilinear reads, on grids of odd and even sizes (a snapshot of
// another size included) and at points outside the volume.
TEST_F(HybridGpu, FilteredVolumeSamplesMatchTheTexelTrilinear)
{
    // The library is given a single folder, so the test kernel and the shared volume code it is
    // tested with are copied side by side into the temporary one.
    const auto shaders = velorama::testing::testShadersDirectory();
    std::filesystem::copy_file(shaders / "vrama_test_volume_filter_kernel.comp", folder / "vrama_test_volume_filter_kernel.comp");
    std::filesystem::copy_file(std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders" / "vrama_hf_volume.glsl",
                               folder / "vrama_hf_volume.glsl");
    gpu::ShaderLibrary library(device->registryID(), folder.path());
    gpu::ComputePipelineDescriptor descriptor;
    descriptor.computeFunction = library.makeFunction("vrama_test_volume_filter_kernel");
    // If the kernel was not found or did not compile, the test ends here and not with a confusing
    // failure later.
    ASSERT_TRUE(descriptor.computeFunction);
    auto sampler = device->makeComputePipelineState(descriptor);

    std::mt19937 random(96);
    // Small and uneven grids bring out mistakes in the half-texel offset and at the borders. In
    // the 1×1×1 grid each axis has one texel, so both neighbours of any point are the same.
    for (const auto& size : {std::array<uint32_t, 3>{32, 18, 16}, {5, 3, 7}, {48, 27, 24}, {1, 1, 1}, {2, 9, 4}}) {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << "x" << size[2]);
        // Filled in as a 2D texture first; the type and depth are then changed to make it a
        // volume.
        gpu::TextureDescriptor field = gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, size[0], size[1], gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite, "field");
        field.textureType = gpu::TextureType::type3D;
        field.depth = size[2];
        auto texture = device->makeTexture(field);
        std::uniform_real_distribution<float> value(-4.0f, 8.0f);
        std::vector<uint16_t> texels(size_t(size[0]) * size[1] * size[2] * 4);
        for (auto& t : texels) t = velorama::testing::floatToHalf(value(random));
        // A texel is four half floats, or 8 bytes, so a row of 32 texels takes 256 bytes.
        device->replaceRegion(*texture, {{0, 0, 0}, {size[0], size[1], size[2]}}, 0, texels.data(), size[0] * 8);

        // Reaches 0.15 past the volume on each side, so the handling of outside points is compared
        // too.
        std::uniform_real_distribution<float> where(-0.15f, 1.15f);
        std::vector<float> points(256 * 4, 0.0f);
        for (size_t i = 0; i < points.size(); ++i) points[i] = i % 4 == 3 ? 0.0f : where(random);
        auto in = device->makeBuffer(points.size() * 4, gpu::StorageMode::shared, points.data(), "points");
        // Two four-lane samples are written per point, hence twice the size. Filling the buffer
        // with NaN means that any sample the kernel leaves out fails the isfinite check below.
        const std::vector<float> unset(points.size() * 2, NAN);
        auto out = device->makeBuffer(unset.size() * 4, gpu::StorageMode::shared, unset.data(), "samples");
        auto buffer = queue->makeCommandBuffer();
        auto compute = buffer->makeComputeCommandEncoder("filter volume");
        compute.setComputePipelineState(sampler);
        compute.setTexture(texture, 0);
        compute.setStorageBuffer(in, 0, in->length(), 0);
        compute.setStorageBuffer(out, 0, out->length(), 1);
        // One thread per point, 256 in groups of 64, which makes four groups.
        compute.dispatchThreadsCompatibly({256, 1, 1}, {64, 1, 1});
        // Makes the shader's writes visible to the read through contents() after the buffer
        // completes.
        compute.memoryBarrier(gpu::barrierBufferUpdate);
        compute.endEncoding();
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(60));
        std::vector<float> samples(unset.size());
        std::memcpy(samples.data(), out->contents(), samples.size() * 4);
        for (size_t p = 0; p < 256; ++p)
            for (size_t c = 0; c < 4; ++c) {
                // Each point owns eight floats: the eight-fetch result in 0 … 3, then the filtered
                // one in 4 … 7. For point 2, lane 1, these are samples 17 and 21.
                const float exact = samples[p * 8 + c], filtered = samples[p * 8 + 4 + c];
                ASSERT_TRUE(std::isfinite(exact) && std::isfinite(filtered)) << p;
                // The allowed error grows with the value: 0.002 near zero and 0.01 at a value of
                // 4.
                EXPECT_NEAR(filtered, exact, 2e-3f * (1.0f + std::fabs(exact))) << "point " << p << " lane " << c;
            }
    }
}

TEST_F(HybridGpu, SnapshotsRestoreAcrossGridSizes)
{
    ProceduralHybridSimulation standard(*device, 11, VisualQualityTier::standard);
    run(standard, 11, 40, true);
    const auto before = surface(standard);
    const auto snapshot = standard.snapshot();
    // Fixes the standard grid at 46 × 26, which the corner indices below are computed from.
    ASSERT_EQ(snapshot.width, 46);
    ASSERT_EQ(snapshot.height, 26);

    ProceduralHybridSimulation ultra(*device, 11, VisualQualityTier::ultra);
    ultra.restore(snapshot);
    // Just one frame is run before the comparison, so the cloth has had little time to move away
    // from the snapshot.
    run(ultra, 11, 1, true);
    // The ultra grid is 70 × 40, so texel 69 ends its first row and 39 × 70 begins its last,
    // matching 45 and 25 × 46 on the standard grid.
    auto restored = surface(ultra);
    expectFinite(restored, "restored");
    // Corners of the grid land on the snapshot's corners.
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 0}, {45, 69}, {25 * 46, 39 * 70}, {26 * 46 - 1, 40 * 70 - 1}})
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(restored[to * 4 + c], before[from * 4 + c], 0.08f) << from << " " << c;
    // With the single frame above this makes 120 frames, enough to show that the cloth stays
    // finite and in bounds after the change of grid.
    run(ultra, 11, 119, true);
    restored = surface(ultra);
    expectFinite(restored, "after");
    for (size_t i = 0; i < restored.size(); ++i)
        if (i % 4 != 3) { EXPECT_LE(std::fabs(restored[i]), 1.501f); }

    // Volumes of another size restore through the resampling pass.
    ProceduralHybridSimulation small(*device, 13, VisualQualityTier::economy);
    run(small, 13, 30, true);
    ProceduralHybridSimulation large(*device, 13, VisualQualityTier::ultra);
    // The snapshot comes from the economy grid and goes into the ultra one, so the sizes differ
    // and the volumes have to be resampled.
    large.restore(small.snapshot());
    // A single frame leaves the sources little time to fill the volume, so the density found below
    // should come mostly from the snapshot.
    run(large, 13, 1, true);
    const auto density = volume(large.currentDensity());
    expectFinite(density, "restored volume");
    float most = 0.0f;
    for (size_t i = 3; i < density.size(); i += 4) most = std::max(most, density[i]);
    EXPECT_GT(most, 0.02f) << "the history came along";
}

} // namespace
