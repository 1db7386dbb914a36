// Jellyfish Current on llvmpipe with the shipped moon jelly and reef: the mesh
// layer over a known backdrop (untouched away from the meshes, changed inside
// a bell, partly covered along the reef's edges), and the whole world under
// a kick train and under silence. Set VELORAMA_SCENE_FRAMES to a folder to
// keep the pictures.

#include "platform/gpu/Buffer.h"
#include "support/PngWriter.h"
#include "visuals/worlds/ProceduralMeshLayer.h"
#include "visuals/worlds/ProceduralWorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace velorama;
using velorama::testing::floatToHalf;

namespace {

void keep(const std::vector<float>& rgb, uint32_t width, uint32_t height, const std::string& name)
{
    const char* folder = std::getenv("VELORAMA_SCENE_FRAMES");
    if (!folder || !*folder) return;
    std::vector<uint8_t> bytes;
    for (float v : rgb) bytes.push_back(uint8_t(std::clamp(std::sqrt(std::max(v, 0.0f)), 0.0f, 1.0f) * 255.0f));
    velorama::testing::writePng(std::filesystem::path(folder) / (name + ".png"), width, height, bytes);
}

constexpr uint32_t width = 192, height = 108;

size_t at(uint32_t x, uint32_t y) { return (size_t(y) * width + x) * 3; }

struct Moment {
    float time = 0.4f;
    float kick = 0.0f;
    float bass = 0.3f;
    float flow = 0.0f;   // the flow field's velocity on both axes
    bool single = false;
    float detail = 0.0f;
    bool whole = false;   // draw the whole target, as with no bound known
};

class AbyssalCrownPictures : public ::testing::Test {
protected:

    // The layer alone over a backdrop of two gradients lifted by `lift`.
    std::vector<float> layerOver(float lift, std::vector<float>* backdrop = nullptr, const Moment& moment = {})
    {
        ProceduralMeshLayer layer(*gpu.device, VisualSystemID::abyssalCrown(), *gpu.library, moment.single, width,
                                  height);
        if (moment.whole) layer.drawWholeTarget();
        auto target = gpu.makeTarget(width, height);
        std::vector<uint16_t> halves(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const float c[4] = {lift + 0.1f + 0.3f * float(x) / width, lift + 0.1f + 0.3f * float(y) / height,
                                    lift + 0.2f, 1.0f};
                for (int k = 0; k < 4; ++k) halves[(size_t(y) * width + x) * 4 + size_t(k)] = floatToHalf(c[k]);
            }
        gpu.device->replaceRegion(*target, gpu::Region{{0, 0, 0}, {width, height, 1}}, 0, halves.data(), width * 8);
        if (backdrop) *backdrop = gpu.rgb(*target);

        auto flow = gpu.makeTarget(1, 1);
        const std::array<uint16_t, 4> velocity{floatToHalf(moment.flow), floatToHalf(moment.flow), 0, 0};
        gpu.device->replaceRegion(*flow, gpu::Region{{0, 0, 0}, {1, 1, 1}}, 0, velocity.data(), 8);
        const std::array<Float4, 80> joints{};
        auto tentacles = gpu.device->makeBuffer(sizeof(joints), gpu::StorageMode::shared, joints.data(), "tentacles");
        FlowFieldUniforms u;
        u.lanes[4] = {moment.time, 1.0f / 60.0f, float(width) / float(height), 27.0f};
        u.lanes[5] = {moment.bass, 0.3f, 0.2f, 0.4f};
        u.lanes[9].x = moment.kick;
        u.lanes[0].w = moment.detail;
        u.lanes[24] = {0.68f, 0.66f, 0.58f, 0.72f};

        auto buffer = gpu.queue->makeCommandBuffer("mesh layer");
        layer.encode(u, flow, target, *buffer, tentacles);
        buffer->commit();
        EXPECT_TRUE(buffer->waitUntilCompleted(20.0));
        return gpu.rgb(*target);
    }

    velorama::testing::ProceduralWorldFixture gpu;
};

} // namespace

TEST_F(AbyssalCrownPictures, TheLayerChangesOnlyWhereMeshesAreAndResolvesTheirEdges)
{
    std::vector<float> backdrop;
    const std::vector<float> low = layerOver(0.0f, &backdrop);
    const std::vector<float> high = layerOver(0.4f);
    keep(low, width, height, "abyssal-crown-layer");

    // Away from every mesh (the top corners, above the reef and beside the jellies) the backdrop stays.
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x : {0u, 1u, 2u, 3u, 4u, 5u, width - 3, width - 2, width - 1})
            for (int c = 0; c < 3; ++c) ASSERT_EQ(low[at(x, y) + size_t(c)], backdrop[at(x, y) + size_t(c)]) << x << "," << y;

    // The leading jelly's bell lies just above the middle.
    size_t changed = 0;
    for (uint32_t y = height * 2 / 5; y < height / 2; ++y)
        for (uint32_t x = width * 9 / 20; x < width * 11 / 20; ++x)
            changed += std::abs(low[at(x, y)] - backdrop[at(x, y)]) > 0.01f;
    EXPECT_GT(changed, 40u) << "the bell is seen over the backdrop";

    // Below the jellies the reef is opaque: a pixel is c·reef + (1 − c)·backdrop,
    // so two backdrops 0.4 apart give its coverage c. The resolve leaves fractions on the edges.
    size_t partial = 0, covered = 0;
    for (uint32_t y = height * 3 / 4; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const float c = 1.0f - (high[at(x, y)] - low[at(x, y)]) / 0.4f;
            ASSERT_TRUE(std::isfinite(c));
            partial += c > 0.15f && c < 0.85f;
            covered += c >= 0.85f;
        }
    EXPECT_GT(covered, 100u) << "reef pieces stand in the lower part";
    EXPECT_GT(partial, 10u) << "edge pixels mix the reef and the backdrop";
}

// The reef and the jellies are drawn, copied and resolved only inside the
// rectangles they can reach: the picture must be the one the whole target gives.
TEST_F(AbyssalCrownPictures, DrawingOnlyWhereMeshesReachKeepsThePicture)
{
    struct Case {
        const char* name;
        Moment moment;
    };
    for (const Case& c : {Case{"still", {}}, Case{"a kick in the bass", {3.7f, 1.0f, 1.0f, 0.0f}},
                          Case{"a strong current", {11.2f, 0.5f, 0.6f, 4.0f}},
                          Case{"against the current", {23.9f, 0.8f, 0.2f, -4.0f}},
                          Case{"the single jelly", {5.3f, 1.0f, 0.9f, 1.0f, true}},
                          Case{"every reef piece at full detail", {17.45f, 0.3f, 0.7f, 0.5f, false, 1.0f}}}) {
        SCOPED_TRACE(c.name);
        Moment whole = c.moment;
        whole.whole = true;
        const std::vector<float> bounded = layerOver(0.0f, nullptr, c.moment);
        const std::vector<float> reference = layerOver(0.0f, nullptr, whole);
        size_t different = 0;
        for (size_t i = 0; i < bounded.size(); ++i) different += bounded[i] != reference[i];
        EXPECT_EQ(different, 0u);
    }
}

TEST_F(AbyssalCrownPictures, KicksAndSilenceDiffer)
{
    constexpr uint32_t w = 160, h = 90;
    std::vector<std::vector<float>> pictures;
    for (bool kicks : {true, false}) {
        ManualClock audioClock{100.0};
        VisualFrameInput input;
        input.audio = velorama::testing::analysedSnapshot(audioClock, kicks);
        input.rendering.geometry = RenderDetail::low;
        auto world = gpu.make(VisualSystemID::abyssalCrown(), w, h);
        auto target = gpu.makeTarget(w, h);
        for (int i = 0; i < 30; ++i) gpu.frame(*world, input, target, 2.0 + i / 30.0, 1.0 / 30.0);
        pictures.push_back(gpu.rgb(*target));
        keep(pictures.back(), w, h, kicks ? "abyssal-crown-kicks" : "abyssal-crown-silence");
    }
    for (const auto& picture : pictures) {
        EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](float v) { return std::isfinite(v); }));
        const auto [low, high] = std::minmax_element(picture.begin(), picture.end());
        EXPECT_GT(*high - *low, 0.05f) << "flat";
    }
    double difference = 0.0;
    for (size_t i = 0; i < pictures[0].size(); ++i) difference += std::abs(pictures[0][i] - pictures[1][i]);
    EXPECT_GT(difference / double(pictures[0].size()), 0.01);
}
