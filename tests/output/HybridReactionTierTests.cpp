// The hybrid reaction tick at the economy tier: one pass straight to the SDR
// target, giving the picture the two passes of the other tiers give (less the
// highs' shimmer, which is left out at economy).

#include "RendererTestSupport.h"

#include <cmath>
#include <cstdlib>

namespace velorama::testing {
namespace {

class HybridReactionTier : public RendererTest {
protected:
    std::unique_ptr<MasterOutputRenderer> rendererAt(VisualQualityTier tier)
    {
        return std::make_unique<MasterOutputRenderer>(services(), outputWidth, outputHeight, tier, outputHeight, false,
                                                      OutputReconstructionPreference::automatic, RenderSceneSettings{},
                                                      FluidFieldDetail::detailed, std::nullopt);
    }

    // A real frame with a gradient across it, a bright corner above 1 and a dark one.
    std::shared_ptr<gpu::Texture> realFrame()
    {
        auto texture = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba32Float, outputWidth, outputHeight, gpu::textureUsageShaderRead, "real frame"));
        std::vector<float> pixels(size_t(outputWidth) * outputHeight * 4);
        for (int y = 0; y < outputHeight; ++y)
            for (int x = 0; x < outputWidth; ++x) {
                float* p = &pixels[(size_t(y) * outputWidth + size_t(x)) * 4];
                p[0] = 1.8f * float(x) / outputWidth;
                p[1] = 0.9f * float(y) / outputHeight;
                p[2] = 0.3f + 0.4f * float((x / 8 + y / 8) % 2);
                p[3] = 1.0f;
            }
        device->replaceRegion(*texture, gpu::Region{{}, {uint32_t(outputWidth), uint32_t(outputHeight), 1}}, 0,
                              pixels.data(), size_t(outputWidth) * 16);
        return texture;
    }

    struct Tick {
        std::vector<uint8_t> sdr;
        size_t passes = 0;
        bool hasMaster = false;
    };
    Tick reactionTick(MasterOutputRenderer& r, const std::shared_ptr<gpu::Texture>& real)
    {
        MasterOutputFrame current;
        current.masterTexture = real;
        PerformanceSessionState music;
        music.audio.transient = 0.5f;
        music.audio.kickLikelihood = 0.9f;
        music.audio.bass = 0.7f;
        music.audio.mid = 0.4f;
        music.audio.treble = 0.0f;   // no highs, no shimmer: the tiers draw the same picture
        music.audio.energy = 0.8f;
        auto frame = r.encodeHybridReaction(current, music, false);
        EXPECT_TRUE(frame.has_value());
        if (!frame) return {};
        frame->commandBuffer->commit();
        EXPECT_TRUE(frame->commandBuffer->waitUntilCompleted(20.0));
        return {device->readPixels(*frame->sdrTexture), frame->commandBuffer->passes().size(),
                frame->masterTexture != nullptr};
    }
};

TEST_F(HybridReactionTier, TheEconomyTickIsOnePassWithTheSamePicture)
{
    const auto real = realFrame();
    auto economy = rendererAt(VisualQualityTier::economy);
    auto ultra = rendererAt(VisualQualityTier::ultra);
    const Tick cheap = reactionTick(*economy, real);
    const Tick full = reactionTick(*ultra, real);
    EXPECT_EQ(cheap.passes, 1u);
    EXPECT_FALSE(cheap.hasMaster) << "no extended-range copy is kept of an economy tick";
    EXPECT_EQ(full.passes, 2u);
    EXPECT_TRUE(full.hasMaster);
    ASSERT_EQ(cheap.sdr.size(), full.sdr.size());
    ASSERT_FALSE(cheap.sdr.empty());
    double difference = 0;
    int largest = 0;
    for (size_t i = 0; i < cheap.sdr.size(); ++i) {
        const int d = std::abs(int(cheap.sdr[i]) - int(full.sdr[i]));
        difference += d;
        largest = std::max(largest, d);
    }
    // The two-pass tick rounds through a half-float target; nothing else differs.
    EXPECT_LT(difference / double(cheap.sdr.size()), 0.5);
    EXPECT_LE(largest, 2);
    ultra.reset();
    economy.reset();
}

} // namespace
} // namespace velorama::testing
