// The Craft still: the moment it draws, the tone map, its failures, and the
// HEIC it hands back through the main loop, drawn on the headless GL device.

#include "craft/persistence/CraftThumbnailRenderer.h"

#include "craft/model/CraftError.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/RenderThread.h"
#include "rendering/TextureLoader.h"
#include "platform/gpu/Texture.h"
#include "support/CraftSampleDocuments.h"
#include "support/GpuTestDevice.h"
#include "support/PngWriter.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <cstring>
#include <thread>

namespace velorama {
namespace {

// Holds the still's moment to a quarter of the duration, capped at eight seconds. A 20 s timeline
// gives 5 s; 60 s would give 15 s and is cut to 8 s; an empty timeline stays at 0.
TEST(CraftThumbnailRenderer, DrawsAQuarterOfTheTimelineAtMostEightSeconds)
{
    struct Case {
        double duration, expected;
    };
    // A quarter of 1/7 s is about 2142.86 ticks of 1/60000 s, not a whole number, so the tolerance
    // of one tick accepts rounding either way.
    for (const Case& c : {Case{20, 5}, Case{60, 8}, Case{0, 0}, Case{1.0 / 7.0, 0.035714}})
        EXPECT_NEAR(craftThumbnailPlayhead(CraftTime::fromSeconds(c.duration)).seconds(), c.expected, 1.0 / 60000.0)
            << c.duration;
    EXPECT_EQ(craftThumbnailPlayhead(CraftTime::fromSeconds(20)).timescale, 60000);
}

// The finite positive cases agree with v / (1 + v), raised to 1/2.2, times 255 and cut to a whole
// byte. For 1 that is 186.08, so 186; for 0.5 it is about 154.8, where rounding would give 155
// instead of 154.
TEST(CraftThumbnailRenderer, ToneMapsEachChannelToATruncatedByte)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        uint8_t byte;
    };
    // The edge inputs pin what the curve alone would not give: infinity over infinity is NaN, yet
    // +inf must reach 255, while NaN and negative values end at 0. The largest finite half float,
    // 65504, stays just under full scale and truncates to 254.
    for (const Case& c : {Case{1.0f, 186}, Case{4.0f, 230}, Case{0.5f, 154}, Case{65504.0f, 254}, Case{0.0f, 0},
                          Case{-3.0f, 0}, Case{std::nanf(""), 0}, Case{inf, 255}, Case{-inf, 0}})
        EXPECT_EQ(int(craftThumbnailToneMap(c.v)), int(c.byte)) << c.v;

    // Half floats in, RGB out: the alpha lane is dropped.
    const std::vector<uint8_t> half = {0x00, 0x3c, 0x00, 0x44, 0x00, 0x7c, 0x00, 0x3c};   // 1, 4, +inf, 1
    EXPECT_EQ(craftThumbnailBytes(half, 1, 1), (std::vector<uint8_t>{186, 230, 255}));
}

// Sets a headless device as the process default for the still and owns the executor its completion
// is posted to. Google Test makes a new fixture for each test, so neither carries over.
class StillTest : public ::testing::Test {
protected:
    void SetUp() override { gpu::setDefaultDevice(device.get()); }
    void TearDown() override
    {
        // Queued main-loop work runs first, while the device is still the default. The default is
        // then cleared because it was set from a raw pointer, which would dangle once the fixture
        // destroys the device.
        main.pump();
        gpu::setDefaultDevice(nullptr);
    }

    // Runs a still to its completion (within 60 s of real time).
    CraftThumbnailResult render(const CraftDocument& document, int width = 960, int height = 540)
    {
        std::optional<CraftThumbnailResult> result;
        renderCraftThumbnail(document, {}, width, height, main, [&](CraftThumbnailResult r) { result = std::move(r); });
        // Holds for failures too: even a document refused straight away must report through the
        // executor, not from inside the call.
        EXPECT_FALSE(result) << "the completion comes through the main loop";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!result && std::chrono::steady_clock::now() < deadline) {
            main.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(result) << "no completion";
        return result ? std::move(*result) : CraftThumbnailResult{};
    }

    std::unique_ptr<gpu::GlDevice> device = testing::makeHeadlessDevice();
    MainExecutor main;
};

// Unpacks the stored exception by rethrowing it, since an exception_ptr cannot be read directly.
// No error, or one of another type, falls through to a recorded failure; the returned value then
// only lets the caller's own checks go on.
CraftError errorOf(const CraftThumbnailResult& result)
{
    try {
        if (result.error) std::rethrow_exception(result.error);
    } catch (const CraftError& e) {
        return e;
    } catch (...) {
    }
    ADD_FAILURE() << "no CraftError";
    return CraftError::rendererUnavailable();
}

TEST_F(StillTest, ProgramsWithoutAFinalImageFailAsArchiveAndCompileErrorsPassThrough)
{
    const auto blank = render(CraftDocument::starter(CraftStarterTemplate::blank));
    EXPECT_TRUE(blank.heic.empty());
    EXPECT_EQ(errorOf(blank).kind(), CraftError::Kind::archiveFailure);

    CraftDocument cycle = CraftDocument::make();
    for (CraftNodeKind kind : {CraftNodeKind::bloom, CraftNodeKind::colorGrade})
        cycle.nodes.push_back(CraftNode::make(kind));
    const Uuid a = cycle.nodes[0].id, b = cycle.nodes[1].id;
    // The two nodes feed each other's image input, a into b and b into a, so neither can be drawn
    // before the other.
    cycle.connections.push_back({Uuid::random(), {a, "image"}, {b, "image"}});
    cycle.connections.push_back({Uuid::random(), {b, "image"}, {a, "image"}});
    const auto error = errorOf(render(cycle));
    EXPECT_EQ(error.kind(), CraftError::Kind::invalidGraph);
    EXPECT_EQ(error.text(), "a recipe cycle requires an explicit Feedback node");
}

TEST_F(StillTest, AStarterBecomesAnOpaqueHeicOfItsSizeThatIsNotBlack)
{
    const auto result = render(CraftDocument::starter(CraftStarterTemplate::particleScene));
    ASSERT_FALSE(result.error);
    ASSERT_FALSE(result.heic.empty());

    heif_context* context = heif_context_alloc();
    // The context reads straight from result.heic without a copy, so the result has to outlive it.
    ASSERT_EQ(heif_context_read_from_memory_without_copy(context, result.heic.data(), result.heic.size(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_width(handle), 960);
    EXPECT_EQ(heif_image_handle_get_height(handle), 540);
    EXPECT_FALSE(heif_image_handle_has_alpha_channel(handle));
    heif_image* image = nullptr;
    ASSERT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    ASSERT_NE(plane, nullptr);
    int brightest = 0;
    // Samples every third row but each byte of it, 2880 per row. Rows are reached through the
    // stride, since the decoder may pad them beyond 960 × 3 bytes.
    for (int y = 0; y < 540; y += 3)
        for (int x = 0; x < 960 * 3; ++x) brightest = std::max(brightest, int(plane[size_t(y) * stride + x]));
    EXPECT_GT(brightest, 40) << "the particle starter's still is more than its dark ground";
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

// As in the application, the GPU belongs to a render thread of its own. While
// that thread is held, the still cannot finish, yet every main-loop turn
// returns: nothing on the main loop waits for the GPU or reads pixels back.
TEST(CraftStillOnARenderThread, NoMainLoopTurnWaitsForTheGpu)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    MainExecutor main;
    auto renderThread = std::make_unique<gpu::RenderThread>(main);
    std::mutex mutex;
    std::condition_variable condition;
    bool released = false;
    // Occupies the render thread before the still is asked for, so the still's GPU work has to
    // queue behind it. The 30 s limit frees the thread even if the release never comes.
    renderThread->post([&] {
        std::unique_lock lock(mutex);
        condition.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    });

    std::optional<CraftThumbnailResult> result;
    renderCraftThumbnail(CraftDocument::starter(CraftStarterTemplate::particleScene), {}, 320, 180, main,
                         [&](CraftThumbnailResult r) { result = std::move(r); });
    double longest = 0;
    auto pumpUntil = [&](std::chrono::steady_clock::time_point end, bool stopAtResult) {
        while (std::chrono::steady_clock::now() < end && !(stopAtResult && result)) {
            const auto start = std::chrono::steady_clock::now();
            main.pump();
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // Runs the full three seconds whether or not a result arrives, so an early finish is caught by
    // the check that follows.
    pumpUntil(std::chrono::steady_clock::now() + std::chrono::seconds(3), false);
    EXPECT_FALSE(result) << "the still finished while the GPU was held";
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the waiting thread cannot test the flag, miss the change and
        // then sleep through the notify.
        released = true;
    }
    condition.notify_all();
    pumpUntil(std::chrono::steady_clock::now() + std::chrono::seconds(60), true);
    // A turn that waited for the GPU would last until the hold's own 30 s ran out.
    EXPECT_LT(longest, 10.0);
    ASSERT_TRUE(result) << "no completion";
    EXPECT_FALSE(result->error);
    EXPECT_FALSE(result->heic.empty());
    // The still's cancelled timers let go of it once their time has passed.
    pumpUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50), false);
}

// Each starter's still, decoded, held to its own reference picture
// (VELORAMA_WRITE_CRAFT_REFERENCES=1 writes them instead).
class StillReference : public StillTest, public ::testing::WithParamInterface<CraftStarterTemplate> {};

TEST_P(StillReference, TheStillDecodesAsItsReference)
{
    const std::string name(craftStarterTemplate::rawValue(GetParam()));
    // A built-in world's seed folds in its node's id, so random ids could change the picture from
    // run to run. Fixed ids keep it repeatable.
    const CraftDocument document = craftsample::withFixedIDs(CraftDocument::starter(GetParam()), "reference " + name);
    const auto result = render(document);
    if (GetParam() == CraftStarterTemplate::blank) {
        EXPECT_TRUE(result.error) << "a blank graph has no final image";
        return;
    }
    ASSERT_FALSE(result.error) << name;
    heif_context* context = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_memory_without_copy(context, result.heic.data(), result.heic.size(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    heif_image* image = nullptr;
    ASSERT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    std::vector<uint8_t> rgb(960 * 540 * 3);
    // Copies row by row to drop the decoder's padding, leaving the tightly packed RGB that
    // writePng and the comparison both index.
    for (int y = 0; y < 540; ++y) std::memcpy(rgb.data() + size_t(y) * 960 * 3, plane + size_t(y) * stride, 960 * 3);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);

    const std::filesystem::path reference = std::filesystem::path(VELORAMA_CRAFT_REFERENCES) / (name + "-still.png");
    const char* flag = std::getenv("VELORAMA_WRITE_CRAFT_REFERENCES");
    if (flag && std::string(flag) == "1") {
        ASSERT_TRUE(testing::writePng(reference, 960, 540, rgb));
        GTEST_SKIP() << "wrote " << reference;
    }
    ASSERT_TRUE(std::filesystem::exists(reference)) << reference;
    auto texture = TextureLoader(*device).newTextureWithContentsOfFile(reference, {});
    const auto expected = device->readPixels(*texture);
    ASSERT_EQ(expected.size(), size_t(960) * 540 * 4);
    double total = 0;
    for (size_t p = 0; p < size_t(960) * 540; ++p)
        for (size_t c = 0; c < 3; ++c) total += std::abs(int(rgb[p * 3 + c]) - int(expected[p * 4 + c]));
    // The limit is a mean difference of 4 byte levels per channel: over 1,555,200 channel values
    // the sum may reach 6,220,800. Being a mean, it tolerates a small area that differs strongly.
    EXPECT_LE(total / (960.0 * 540 * 3) / 255.0, 4.0 / 255.0) << name;
}

// Makes one test per starter template, named by its raw value, which therefore has to be unique
// and use only characters Google Test accepts in a name.
INSTANTIATE_TEST_SUITE_P(Starters, StillReference, ::testing::ValuesIn(craftStarterTemplate::allCases),
                         [](const auto& info) { return std::string(craftStarterTemplate::rawValue(info.param)); });

} // namespace
} // namespace velorama
