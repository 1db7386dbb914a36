// Each Craft starter drawn by the output backend at 320×180 after 120 fixed
// 1/60 s steps, with the music this test sets (band, rhythm and arc drives,
// a kick at step 60), held to its reference picture under
// tests/craft/references. VELORAMA_WRITE_CRAFT_REFERENCES=1 writes the
// references instead (look at them before committing).

#include "output/CraftGeneratedVisualBackend.h"

#include "craft/compiler/CraftCompiler.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "support/CraftSampleDocuments.h"
#include "support/GpuTestDevice.h"
#include "support/PngWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace velorama {
namespace {

constexpr uint32_t width = 320, height = 180;

// Maps an unbounded linear value to a byte with v / (1 + v) and a 1/2.2 power. For v = 1 that is
// 0.5, then about 0.73, then 186 after the fraction is cut off. Changing the curve changes what
// every stored reference must contain.
uint8_t toByte(float v)
{
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // values.
    if (!(v > 0)) return 0;
    // Infinity divided by infinity would be NaN in the formula below, so it is given full
    // brightness here.
    if (std::isinf(v)) return 255;
    return uint8_t(std::clamp(std::pow(double(v) / (1.0 + v), 1.0 / 2.2) * 255.0, 0.0, 255.0));
}

bool writingReferences()
{
    // getenv returns null when the variable is unset, so the pointer is tested before the string
    // is built. Any value other than exactly 1 leaves the run comparing.
    const char* flag = std::getenv("VELORAMA_WRITE_CRAFT_REFERENCES");
    return flag && std::string(flag) == "1";
}

class CraftReferencePicture : public ::testing::TestWithParam<CraftStarterTemplate> {};

TEST_P(CraftReferencePicture, TheStarterDrawsAsItsReference)
{
    const std::string name(craftStarterTemplate::rawValue(GetParam()));
    auto device = testing::makeHeadlessDevice();
    // The clock is never advanced in this test; the backend gets its time from the step number
    // passed to encode.
    ManualClock clock{10.0};
    MainExecutor main{clock};
    auto worker = std::make_shared<CraftMediaWorker>(*device, main);
    CraftLiveRuntime runtime;
    auto backend = CraftGeneratedVisualBackend::make(*device, VisualQualityTier::economy, runtime,
                                                     CraftMediaServices{worker, clock, {}});
    ASSERT_TRUE(backend);
    CraftDocument document = craftsample::withFixedIDs(CraftDocument::starter(GetParam()), "reference " + name);
    CompiledCraftProgram program = craftCompiler::compile(document, 1);
    runtime.publish(std::vector<CraftLiveRuntime::Snapshot>{{document, program, {}, 1.0}});
    runtime.activeDocumentID.set(document.id);

    auto queue = device->makeCommandQueue("reference");
    auto target = device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "t"));
    VisualFrameInput input;
    input.rendering.prewarming = false;
    // s runs from 1/120 to 1, which makes the slow drives depend on the step alone. The kick lasts
    // for step 60 only, and the third arc drive stays high for steps 60 to 69.
    for (int step = 1; step <= 120; ++step) {
        const float s = float(step) / 120.0f;
        input.musicalDynamics.bandDrive = {0.5f + 0.3f * std::sin(s * 6.0f), 0.4f, 0.3f + 0.2f * s, 0.55f};
        input.musicalDynamics.rhythmDrive = {step == 60 ? 1.0f : 0.1f, step == 60 ? 0.8f : 0.1f, 0.2f, 0.3f};
        input.musicalDynamics.arcDrive = {0.4f * s, 0.2f, step >= 60 && step < 70 ? 0.9f : 0.05f, 0.1f};
        // Steps 1 to 119 only move the simulation on. Step 120 is drawn, and its picture is the
        // one read back.
        input.simulationOnly = step < 120;
        auto commands = queue->makeCommandBuffer("step");
        backend->encode(input, target, *commands, step / 60.0, 1.0 / 60.0);
        commands->commit();
        // Each step finishes on the GPU before the next is encoded, and the pump then runs work
        // queued for the main executor.
        ASSERT_TRUE(commands->waitUntilCompleted(60.0));
        main.pump();
    }
    const auto values = testing::halfValues(device->readPixels(*target));
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    // The source has four channels for each pixel and rgb has three, so alpha is dropped.
    for (size_t p = 0; p < size_t(width) * height; ++p)
        for (size_t c = 0; c < 3; ++c) rgb[p * 3 + c] = toByte(values[p * 4 + c]);

    const std::filesystem::path reference = std::filesystem::path(VELORAMA_CRAFT_REFERENCES) / (name + ".png");
    if (writingReferences()) {
        ASSERT_TRUE(testing::writePng(reference, width, height, rgb));
        // The skip returns from the test body, so a writing run never compares the picture with
        // the file it has just written.
        GTEST_SKIP() << "wrote " << reference;
    }
    // A picture of one colour proves nothing. The starters built around a
    // media node show only their ground until the user adds media, as the
    // blank one does, so only the particle and fluid starters must be lit.
    std::set<uint32_t> colours;
    for (size_t p = 0; p < rgb.size(); p += 3) colours.insert(uint32_t(rgb[p]) << 16 | uint32_t(rgb[p + 1]) << 8 | rgb[p + 2]);
    if (GetParam() == CraftStarterTemplate::particleScene || GetParam() == CraftStarterTemplate::fluidScene) {
        EXPECT_GT(colours.size(), 8u) << name << " is flat";
    }

    ASSERT_TRUE(std::filesystem::exists(reference)) << reference;
    auto texture = TextureLoader(*device).newTextureWithContentsOfFile(reference, {});
    ASSERT_EQ(texture->width(), width);
    ASSERT_EQ(texture->height(), height);
    const auto expected = device->readPixels(*texture);   // RGBA8
    double total = 0;
    size_t far = 0;
    for (size_t p = 0; p < size_t(width) * height; ++p) {
        // The largest channel difference decides whether a pixel is far off, so it counts once at
        // most. Differences of 3, 20 and 5 add 28 to the total and one pixel to far.
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(rgb[p * 3 + c]) - int(expected[p * 4 + c]));
            total += d;
            worst = std::max(worst, d);
        }
        if (worst > 16) ++far;
    }
    // Dividing by 255 puts the mean on a 0 to 1 scale; the limit allows an average of two byte
    // steps per channel.
    const double mean = total / (double(width) * height * 3) / 255.0;
    EXPECT_LE(mean, 2.0 / 255.0) << name;
    // Half a percent of 57,600 pixels lets 288 be far off, which catches a small wrong area that
    // the mean would hide.
    EXPECT_LE(double(far), 0.005 * width * height) << name;
    // The backend was given a share of the worker, so it goes first. The last pump runs while the
    // executor and device still exist.
    backend.reset();
    worker.reset();
    main.pump();
}

// The raw value names both the test and its PNG, so it must be unique and hold only characters
// GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Starters, CraftReferencePicture, ::testing::ValuesIn(craftStarterTemplate::allCases),
                         [](const auto& info) { return std::string(craftStarterTemplate::rawValue(info.param)); });

} // namespace
} // namespace velorama
