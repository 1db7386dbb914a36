// The four worlds that draw a sourced mesh layer over themselves (particle
// weather god and molten overhang, singularity bloom and event horizon):
// the layer's pass before the world's and its texture where the sky would
// be; no layer when the detail turns supporting objects off; and, on the
// software rasteriser, pictures that show the layer and answer a kick train
// from the real analyser.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "platform/gpu/Texture.h"
#include "support/AnalysedAudio.h"
#include "support/GpuTestDevice.h"
#include "support/PictureStatistics.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/ParticleVisualBackend.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velorama;

namespace {

// The passes test finds the layer's pass by comparing this text with each recorded label, so it
// has to match the encoder's label to the letter. After a rename on one side only, the cases that
// expect the layer would fail.
constexpr const char* layerPass = "Sourced meadow / flooded ruin details";

// Each entry is the address of the object its accessor refers to, so both tests can walk the same
// list without copying the ids.
const VisualSystemID* const layeredWorlds[] = {&VisualSystemID::particleWeatherGod(), &VisualSystemID::moltenOverhang(),
                                                &VisualSystemID::singularityBloom(), &VisualSystemID::eventHorizon()};

// Picks the backend class by asking the world itself. The picture test repeats the same question
// before it casts the backend back, so the two choices must stay in step. The size given here, 160
// by 90, is also the size makeTarget uses.
std::unique_ptr<GeneratedVisualBackend> makeWorld(gpu::Device& device, const VisualSystemID& world,
                                                  const RenderSceneSettings& rendering, const Clock& clock)
{
    // A fresh library for each backend, so no world starts with pipelines another one built.
    auto library = std::make_shared<GeneratedVisualPipelineLibrary>(device);
    if (ParticleVisualBackend::isParticleWorld(world))
        return std::make_unique<ParticleVisualBackend>(device, world, VisualQualityTier::economy, FluidFieldDetail::low,
                                                       library, rendering, 160, 90, clock);
    return std::make_unique<ProceduralVisualBackend>(device, world, VisualQualityTier::economy, FluidFieldDetail::low,
                                                     library, rendering, 160, 90, clock);
}

// Half-float colour that can be drawn into and read by shaders; the picture test decodes its bytes
// as half values for 160 * 90 pixels.
std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device)
{
    return device.makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 160, 90, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, "target"));
}

// Passes the optional through as it is, because unset and true are separate cases for the world to
// resolve.
RenderSceneSettings withSupportingObjects(std::optional<bool> on)
{
    RenderSceneSettings rendering;
    rendering.sourcedWorldDetail = SourcedWorldSettings{true, on, 512};
    return rendering;
}

} // namespace

// Runs each world with the switch unset, on and off against a device that records passes and their
// bindings. The evidence is therefore the order of passes and the names of bound resources, with
// no pixels looked at.
TEST(SourceLayerWorlds, TheLayerPassComesFirstAndFeedsTextureTenUnlessSupportingObjectsAreOff)
{
    ManualClock clock(50.0);
    gpu::RecordingDevice device;
    const auto target = makeTarget(device);
    for (const VisualSystemID* world : layeredWorlds)
        for (const std::optional<bool> supporting : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
            // The outer test asks whether the optional holds a value, the inner one what that
            // value is; testing only the first would label false as on.
            SCOPED_TRACE(world->rawValue() + (supporting ? (*supporting ? " on" : " off") : " unset"));
            const RenderSceneSettings rendering = withSupportingObjects(supporting);
            auto backend = makeWorld(device, *world, rendering, clock);
            backend->reset(visualWorldSeed(*world));
            // Forgets what building and resetting the world recorded, so the list below holds this
            // one frame.
            device.clear();
            auto queue = device.makeCommandQueue("frames");
            auto buffer = queue->makeCommandBuffer("frame");
            VisualFrameInput input = VisualFrameInput::initial(clock);
            input.rendering = rendering;
            backend->encode(input, target, *buffer, 4.0, 1.0 / 60.0);
            buffer->commit();
            ASSERT_TRUE(buffer->waitUntilCompleted(5.0));

            const auto passes = device.passes();
            const auto layer = std::find_if(passes.begin(), passes.end(), [](const auto& p) { return p.label == layerPass; });
            // An empty optional compares unequal to false, so unset and true both give true here
            // and only an explicit false expects no layer.
            const bool expected = supporting != false;
            // Has to stop the test on a mismatch: further down, layer is compared as a position in
            // the list, which means something only if the pass was found.
            ASSERT_EQ(layer != passes.end(), expected);
            // The world's passes that draw into the target sample texture 10.
            bool sampled = false;
            for (auto pass = passes.begin(); pass != passes.end(); ++pass)
                for (const auto& binding : pass->bindings)
                    if (binding.kind == "texture" && binding.index == 10) {
                        sampled = true;
                        if (expected) {
                            // Iterators into one list compare by position. The comparison is
                            // strict, so a layer pass that read its own texture in this slot would
                            // fail too.
                            EXPECT_GT(pass, layer) << pass->label << " reads the layer after it is drawn";
                            EXPECT_EQ(binding.resource, "Musical Source Layer") << pass->label;
                        } else {
                            // With the layer off the slot must still be bound, but to some other
                            // texture.
                            EXPECT_NE(binding.resource, "Musical Source Layer") << pass->label;
                        }
                    }
            // Without this, a frame that bound nothing at index 10 would pass, since the checks
            // above would not have run.
            EXPECT_TRUE(sampled);
        }
}

TEST(SourceLayerWorldsGpu, PicturesShowTheLayerAndAnswerAKickTrain)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    auto queue = device->makeCommandQueue("source layer pictures");
    // Both clocks start at the same time, and each audio case keeps its own, so advancing one
    // cannot shift the other's pictures.
    ManualClock kickClock(200.0), silentClock(200.0);
    const AudioFeaturesSnapshot kicks = velorama::testing::analysedSnapshot(kickClock, true);
    const AudioFeaturesSnapshot silence = velorama::testing::analysedSnapshot(silentClock, false);

    struct Picture {
        std::vector<float> rgb;
        float layerCover = 0;   // the share of pixels the layer drew into
    };
    // Builds the world anew from its seed on every call, so the loud and quiet pictures differ by
    // their audio and not by what an earlier run left behind.
    const auto draw = [&](const VisualSystemID& world, const AudioFeaturesSnapshot& audio, ManualClock& clock) {
        const RenderSceneSettings rendering = withSupportingObjects(true);
        auto backend = makeWorld(*device, world, rendering, clock);
        backend->reset(visualWorldSeed(world));
        const auto target = makeTarget(*device);
        // Eight frames a sixtieth apart, from 2.0 to about 2.12 seconds, go into one target. Only
        // the state after the last is read back.
        for (int i = 0; i < 8; ++i) {
            VisualFrameInput input = VisualFrameInput::initial(clock);
            input.rendering = rendering;
            input.audio = audio;
            // The drives are capped at 1: a bass of 0.4 gives 0.6, while 0.8 would give 1.2 and is
            // held at 1.
            input.musicalDynamics.bandDrive = {std::min(1.0f, audio.bass * 1.5f), std::min(1.0f, audio.mid * 1.5f),
                                               std::min(1.0f, audio.treble * 1.5f), std::min(1.0f, audio.energy)};
            input.musicalDynamics.rhythmDrive = {std::min(1.0f, audio.kickLikelihood), std::min(1.0f, audio.onsetStrength),
                                                 0.0f, 0.0f};
            auto commands = queue->makeCommandBuffer();
            backend->encode(input, target, *commands, 2.0 + i / 60.0, 1.0 / 60.0);
            commands->commit();
            // An EXPECT, because the lambda returns a Picture and a fatal assertion can only be
            // used where the function returns void.
            EXPECT_TRUE(commands->waitUntilCompleted(60.0));
        }
        Picture picture;
        picture.rgb = velorama::testing::rgbOfHalfPixels(device->readPixels(*target), 160 * 90);
        const MusicalSourceLayer* layer = ParticleVisualBackend::isParticleWorld(world)
                                              ? static_cast<ParticleVisualBackend&>(*backend).sourceLayer()
                                              : static_cast<ProceduralVisualBackend&>(*backend).sourceLayer();
        EXPECT_TRUE(layer && layer->texture());
        // The expectation above does not stop the run, so the pointers are tested again before
        // use; without a texture the cover stays 0.
        if (layer && layer->texture()) {
            const std::vector<float> values = velorama::testing::halfValues(device->readPixels(*layer->texture()));
            size_t covered = 0;
            // Starts at the fourth component and steps by four, so each pixel counts once, when
            // that component is over 0.05.
            for (size_t p = 3; p < values.size(); p += 4) covered += values[p] > 0.05f;
            picture.layerCover = float(covered) / float(values.size() / 4);
        }
        return picture;
    };

    for (const VisualSystemID* world : layeredWorlds) {
        SCOPED_TRACE(world->rawValue());
        const Picture loud = draw(*world, kicks, kickClock);
        const Picture quiet = draw(*world, silence, silentClock);
        for (const Picture* p : {&loud, &quiet}) {
            // Checked ahead of the range, because a NaN has no order and would make the smallest
            // and largest values meaningless.
            EXPECT_TRUE(std::all_of(p->rgb.begin(), p->rgb.end(), [](float v) { return std::isfinite(v); }));
            const auto [lo, hi] = std::minmax_element(p->rgb.begin(), p->rgb.end());
            EXPECT_GT(*hi - *lo, 0.05f) << "not flat";
            EXPECT_GT(p->layerCover, 0.001f) << "the layer's parts are in view";
            EXPECT_LT(p->layerCover, 0.95f) << "and leave the world to be seen";
        }
        // Same seed, same frame times and same settings on both sides, so the difference measured
        // is the world's answer to the kicks.
        EXPECT_GT(velorama::testing::meanAbsoluteDifference(loud.rgb, quiet.rgb), 0.005);
    }
}
