/*
 * Checks the parts an output renderer is built from: internal sizes, error texts, look numbers,
 * the upscaler's mode, pipelines and textures. Size and text rules are tested with tables of plain
 * values. The pipeline tests use a headless device and shader folders that lack one function,
 * which provokes each error. The texture tests run real passes and read the pixels back, while the
 * last test looks at recorded passes and bindings instead. A shader cache goes into the pipeline
 * makers, and asking it twice for the same pipeline must give the same object.
 */
#include "OutputGpuFixture.h"

#include "output/InternalRenderConfiguration.h"
#include "output/InternalResources.h"
#include "output/OutputPostLook.h"
#include "output/OutputRenderPasses.h"
#include "output/OutputRenderPipelines.h"
#include "output/OutputRendererError.h"
#include "output/OutputSpatialUpscaler.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/VramaShaderCache.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/SharedVisualPostProcessor.h"

#include <gtest/gtest.h>

#include <set>

using namespace velorama;
using velorama::testing::OutputGpuTest;
using velorama::testing::Rgba;

TEST(InternalRenderConfiguration, SizesFollowTheInternalHeightOrTheTier)
{
    using C = InternalRenderConfiguration;
    // A configuration is written as internal width, internal height, output width, output height.
    // The expected sides are literal numbers, so the rounding rule is not checked against itself.
    // A side is at least 2, for the output as well: 1 × 1 becomes 2 × 2 in both halves.
    struct Case {
        C made;
        C expected;
    };
    using Q = VisualQualityTier;
    // A tier is not one fixed ratio: high takes 2160 lines down to 1440 but leaves 1080 alone, and
    // standard gives 900 lines from 1080 but 1080 from 2160. Economy keeps 720 lines and brings
    // 1440 down to 720, while ultra keeps even 4320.
    for (const auto& c : {
             Case{C::forInternalHeight(3840, 2160, 1080), {1920, 1080, 3840, 2160}},
             // 2560 ÷ 1080 × 720 = 1706.67 → 1707, odd → 1708
             Case{C::forInternalHeight(2560, 1080, 720), {1708, 720, 2560, 1080}},
             Case{C::forInternalHeight(1, 1, 1), {2, 2, 2, 2}},
             // equal heights keep the output size even where the width would round differently
             Case{C::forInternalHeight(1365, 768, 768), {1365, 768, 1365, 768}},
             // supersampling has no cap
             Case{C::forInternalHeight(1920, 1080, 2160), {3840, 2160, 1920, 1080}},
             Case{C::forQualityTier(3840, 2160, Q::high), {2560, 1440, 3840, 2160}},
             Case{C::forQualityTier(1920, 1080, Q::high), {1920, 1080, 1920, 1080}},
             Case{C::forQualityTier(1920, 1080, Q::standard), {1600, 900, 1920, 1080}},
             Case{C::forQualityTier(3840, 2160, Q::standard), {1920, 1080, 3840, 2160}},
             Case{C::forQualityTier(1280, 720, Q::economy), {1280, 720, 1280, 720}},
             Case{C::forQualityTier(2560, 1440, Q::economy), {1280, 720, 2560, 1440}},
             Case{C::forQualityTier(7680, 4320, Q::ultra), {7680, 4320, 7680, 4320}},
         }) {
        SCOPED_TRACE(std::to_string(c.expected.outputWidth) + "x" + std::to_string(c.expected.outputHeight));
        EXPECT_EQ(c.made, c.expected);
    }
}

TEST(OutputRendererError, DescriptionsAreTheUserFacingTexts)
{
    // The size travels both inside the text and as numbers, so a caller can read width and height
    // without parsing the message.
    const auto allocation = OutputRendererError::textureAllocation(2560, 1440);
    EXPECT_STREQ(allocation.what(), "The GPU could not allocate a 2560 \u00D7 1440 output surface. Choose a lower internal "
                                    "resolution or close other graphics apps.");
    EXPECT_EQ(allocation.width(), 2560);
    EXPECT_EQ(allocation.height(), 1440);
    // The detail is appended unchanged after a fixed prefix. The pipeline tests further down rely
    // on this when they put the whole message together from its parts.
    EXPECT_STREQ(OutputRendererError::pipeline("SDR conversion \u2014 broken").what(),
                 "The output effects could not be prepared: SDR conversion \u2014 broken");
    EXPECT_STREQ(OutputRendererError::metalUnavailable().what(),
                 "GPU output is unavailable on this computer. Preview remains available.");
}

TEST(OutputPostLook, OnlyWholeOlderIdentifiersHaveLooks)
{
    struct Case {
        const char* identifier;
        int32_t look;
    };
    // The whole identifier has to match. A prefix comparison would give "geometry-lattice" look 4,
    // and comparing just the last word would give the newer prefix look 4 too. Rows without an
    // entry, the empty identifier included, come out as 0.
    for (const auto& c : {
             Case{"local.velorama.visual.hyperdrive", 1},
             Case{"local.velorama.visual.neon-tunnel", 2},
             Case{"local.velorama.visual.liquid-spectrum", 3},
             Case{"local.velorama.visual.geometry", 4},
             Case{"local.velorama.visual.aurora-field", 5},
             Case{"local.velorama.visual.bass-reactor", 6},
             Case{"local.velorama.visual.feedback-bloom", 7},
             Case{"local.velorama.visual.laser-cathedral", 8},
             Case{"local.velorama.visual.oscilloscope-sculpture", 9},
             Case{"local.velorama.visual.particle-universe", 0},
             Case{"local.velorama.visual.stellar-conduit", 0},
             Case{"local.tolvik.velorama.visual.geometry", 0},      // the newer prefix is not the table's
             Case{"local.velorama.visual.geometry-lattice", 0},     // a longer identifier is not a match
             Case{"local.velorama.visual.geometr", 0},
             Case{"custom.visual.5F1D", 0},
             Case{"", 0},
         }) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(postLookIndex(VisualSystemID(c.identifier)), c.look);
    }
}

TEST(OutputSpatialUpscaler, ModeFollowsTheSizesAndNeverNamesAVendorScaler)
{
    struct Case {
        int inW, inH, outW, outH;
        const char* mode;
    };
    // Where the two directions disagree, the height decides. 2000 × 1000 to 1920 × 1080 loses
    // width but gains height and counts as enlarging; 1920 × 1100 to 2560 × 1080 gains width but
    // loses height and counts as reducing.
    for (const auto& c : {
             Case{1920, 1080, 1920, 1080, "Native"},
             Case{1920, 1080, 3840, 2160, "Sharp Spatial"},
             Case{2560, 1440, 1920, 1080, "Filtered downsampling"},
             Case{2000, 1000, 1920, 1080, "Sharp Spatial"},   // wider but not taller
             Case{1920, 1100, 2560, 1080, "Filtered downsampling"},
         }) {
        EXPECT_EQ(OutputSpatialUpscaler::modeDescriptionFor(c.inW, c.inH, c.outW, c.outH), c.mode)
            << c.inW << "x" << c.inH << " → " << c.outW << "x" << c.outH;
    }

    auto device = velorama::testing::makeHeadlessDevice();
    VramaShaderCache cache;
    // The sizes stay fixed while the preference changes, so the loop shows that the preference,
    // metalFXSpatial included, does not alter the mode: each upscaler ends up with the sharpening
    // pipeline ready to use.
    for (auto preference : allOutputReconstructionPreferences) {
        OutputSpatialUpscaler upscaler(*device, 1920, 1080, 3840, 2160, preference, std::nullopt, cache);
        EXPECT_FALSE(upscaler.usesMetalFX()) << rawValue(preference);
        EXPECT_EQ(upscaler.modeDescription(), "Sharp Spatial") << rawValue(preference);
        EXPECT_TRUE(upscaler.fallbackPipeline());
    }
    // The raw value still decodes to its own preference even though no upscaler above used that
    // scaler. The spelling with a space is not a raw value and gives nullopt, not a default.
    EXPECT_EQ(outputReconstructionPreferenceFromRawValue("metalFXSpatial"), OutputReconstructionPreference::metalFXSpatial);
    EXPECT_EQ(outputReconstructionPreferenceFromRawValue("MetalFX Spatial"), std::nullopt);
}

TEST(OutputRenderPipelines, AMissingFunctionNamesItsStage)
{
    auto device = velorama::testing::makeHeadlessDevice();
    using Maker = std::shared_ptr<gpu::RenderPipelineState> (*)(gpu::Device&, const std::optional<std::filesystem::path>&,
                                                                VramaShaderCache&);
    struct Case {
        const char* leftOut;
        // A plain function pointer: makers with exactly this signature are named directly, and
        // those that need a further argument are wrapped in lambdas. Such a lambda must stay
        // without captures, or it no longer converts to the pointer.
        Maker make;
        const char* stage;
    };
    for (const auto& c : {
             Case{"vrama_sdr_fragment", &makeSDRPipeline, "SDR conversion \u2014 "},
             Case{"vrama_post_vertex",
                  [](gpu::Device& d, const std::optional<std::filesystem::path>& s, VramaShaderCache& c) {
                      return makePostPipeline(d, {7, false}, s, c);
                  },
                  "EDR post-processing \u2014 "},
             Case{"vrama_post_sdr_fragment",
                  [](gpu::Device& d, const std::optional<std::filesystem::path>& s, VramaShaderCache& c) {
                      return makePostPipeline(d, {7, true}, s, c);
                  },
                  "EDR post-processing \u2014 "},
             Case{"vrama_transition_fragment",
                  [](gpu::Device& d, const std::optional<std::filesystem::path>& s, VramaShaderCache& c) {
                      return makeTransitionPipeline(d, VisualTransitionKind::blurDissolve, s, c);
                  },
                  "transitions \u2014 "},
             Case{"vrama_overlay_fragment", &makeOverlayPipeline, "layer compositing \u2014 "},
         }) {
        SCOPED_TRACE(c.leftOut);
        // The folder leaves out the one named function, and the cache is new for each row, so a
        // pipeline made for an earlier row cannot answer for this one and hide the missing
        // function.
        velorama::testing::PipelineShaderFolder folder({c.leftOut});
        VramaShaderCache cache;
        try {
            // Coming back without a throw leads straight to ADD_FAILURE. An exception of another
            // type passes the handler below, and GoogleTest then reports it as a failure too.
            c.make(*device, folder.path(), cache);
            ADD_FAILURE() << "made a pipeline without " << c.leftOut;
        } catch (const OutputRendererError& error) {
            EXPECT_EQ(error.kind(), OutputRendererError::Kind::pipeline);
            // The message has three parts: the fixed prefix, the stage words with their dash, and
            // a sentence naming the function. The first row reads "The output effects could not be
            // prepared: SDR conversion — The compiled shader vrama_sdr_fragment is unavailable."
            EXPECT_EQ(std::string(error.what()), std::string("The output effects could not be prepared: ") + c.stage +
                                                     "The compiled shader " + c.leftOut + " is unavailable.");
        }
    }

    // A folder that is not there at all reads the same way, behind the stage words.
    VramaShaderCache cache;
    try {
        makeSDRPipeline(*device, std::filesystem::path("/nonexistent/velorama-shaders"), cache);
        ADD_FAILURE() << "made a pipeline from no folder";
    } catch (const OutputRendererError& error) {
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // "starts with". The words after the dash are left open and shown if the check fails.
        EXPECT_EQ(std::string(error.what()).rfind("The output effects could not be prepared: SDR conversion \u2014 ", 0), 0u)
            << error.what();
    }

    // The upscaler's and the reaction's pipelines let the cache's error through unchanged.
    velorama::testing::PipelineShaderFolder withoutUpscale({"upscale_fragment"});
    // The upscaler prepares its pipeline while it is being constructed, so a missing function
    // shows here and not at the first encode. The object is a temporary because only the throw
    // matters.
    EXPECT_THROW(OutputSpatialUpscaler(*device, 960, 540, 1920, 1080, OutputReconstructionPreference::automatic,
                                       withoutUpscale.path(), cache),
                 VramaShaderCache::CacheError);
    velorama::testing::PipelineShaderFolder withoutReaction({"reaction_vertex"});
    try {
        makeReactionPipeline(*device, withoutReaction.path(), cache);
        ADD_FAILURE() << "made a reaction pipeline without its vertex function";
    } catch (const VramaShaderCache::CacheError& error) {
        // The exception carries the bare function name, without the output prefix or stage words
        // that the makers above add.
        EXPECT_EQ(error.name(), "reaction_vertex");
    }
}

TEST(OutputRenderPipelines, EachIsMadeOnceAndDrawsWithoutBlending)
{
    auto device = velorama::testing::makeHeadlessDevice();
    VramaShaderCache cache;
    const auto sdr = makeSDRPipeline(*device, std::nullopt, cache);
    // Comparing shared pointers compares addresses, so equality means that the cache handed back
    // the same object and not just an equal one.
    EXPECT_EQ(makeSDRPipeline(*device, std::nullopt, cache), sdr);
    const auto sdrPost = makePostPipeline(*device, {3, true}, std::nullopt, cache);
    EXPECT_EQ(makePostPipeline(*device, {3, true}, std::nullopt, cache), sdrPost);
    // Both parts of the variant belong to the cache's key: look 3 for the extended-range target
    // differs from look 3 for SDR, and look 2 for SDR differs from look 3 for SDR. Leaving one
    // part out would hand a pass the wrong shader.
    EXPECT_NE(makePostPipeline(*device, {3, false}, std::nullopt, cache), sdrPost);
    EXPECT_NE(makePostPipeline(*device, {2, true}, std::nullopt, cache), sdrPost);
    for (const auto& pipeline : {sdr, sdrPost, makePostPipeline(*device, {3, false}, std::nullopt, cache),
                                 makeTransitionPipeline(*device, VisualTransitionKind::crossfade, std::nullopt, cache),
                                 makeOverlayPipeline(*device, std::nullopt, cache),
                                 makeReactionPipeline(*device, std::nullopt, cache)}) {
        ASSERT_TRUE(pipeline);
        const auto& attachment = pipeline->descriptor().colorAttachments[0];
        EXPECT_FALSE(attachment.blendingEnabled);
        // The SDR writers encode in their shaders and name the sRGB target's linear twin.
        const bool writesSDR = pipeline == sdr || pipeline == sdrPost;
        // bgra8Unorm stores what the shader writes without converting it. With an sRGB format here
        // the hardware would encode once more, on top of the encoding the shader has already done.
        EXPECT_EQ(attachment.pixelFormat, writesSDR ? gpu::PixelFormat::bgra8Unorm : gpu::PixelFormat::rgba16Float);
        // With no depth format in the pipeline, the passes that use it must not attach a depth
        // texture, because the formats of pipeline and pass have to agree.
        EXPECT_EQ(pipeline->descriptor().depthAttachmentPixelFormat, gpu::PixelFormat::invalid);
    }
}

class InternalResourcesTest : public OutputGpuTest {};

TEST_F(InternalResourcesTest, SevenTexturesAtTheInternalSizeOrNone)
{
    VramaShaderCache cache;
    // The internal height of 540 sets the size, and the width follows the output's shape: 1280 ÷
    // 720 × 540 = 960.
    const auto r = makeInternalResources(*device, 1280, 720, VisualQualityTier::high, 540, false,
                                         OutputReconstructionPreference::automatic, std::nullopt, cache);
    EXPECT_EQ(r.configuration, (InternalRenderConfiguration{960, 540, 1280, 720}));
    // Handles sharing one texture would still pass the size and format checks, so the addresses
    // are collected: a repeated one would leave fewer than seven in the set. Sharing would matter
    // because a pass must not read the texture it is drawing into.
    std::set<const gpu::Texture*> distinct;
    for (const auto& texture : {r.renderTextures[0], r.renderTextures[1], r.treatedRenderTextures[0],
                                r.treatedRenderTextures[1], r.transitionTextures[0], r.transitionTextures[1],
                                r.interruptedDepartureTexture}) {
        ASSERT_TRUE(texture);
        distinct.insert(texture.get());
        EXPECT_EQ(texture->width(), 960u);
        EXPECT_EQ(texture->height(), 540u);
        EXPECT_EQ(texture->pixelFormat(), gpu::PixelFormat::rgba16Float);
        EXPECT_EQ(texture->mipmapLevelCount(), 1u);
        // Compared as an exact set of flags, not as a minimum: an added or dropped use fails as
        // well.
        EXPECT_EQ(texture->descriptor().usage,
                  uint32_t(gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite | gpu::textureUsageRenderTarget));
    }
    EXPECT_EQ(distinct.size(), 7u);
    // The post-processor works on the internal size, 960 × 540, and not on the 1280 × 720 output.
    // The upscaler behind it bridges the two, which is why its mode is the enlarging one.
    ASSERT_TRUE(r.postProcessor);
    EXPECT_EQ(r.postProcessor->width(), 960);
    EXPECT_EQ(r.postProcessor->height(), 540);
    ASSERT_TRUE(r.upscaler);
    EXPECT_EQ(r.upscaler->modeDescription(), "Sharp Spatial");

    // No internal height is given here, just 0, and the size is the tier's: standard brings 3840 ×
    // 2160 down to 1920 × 1080, as in the table of sizes above.
    const auto fromTier = makeInternalResources(*device, 3840, 2160, VisualQualityTier::standard, 0, true,
                                                OutputReconstructionPreference::none, std::nullopt, cache);
    EXPECT_EQ(fromTier.configuration, (InternalRenderConfiguration{1920, 1080, 3840, 2160}));

    // A supersampled size past what the GPU can hold: the error names the
    // internal size, not the output size.
    try {
        makeInternalResources(*device, 1920, 1080, VisualQualityTier::ultra, 12000, false,
                              OutputReconstructionPreference::automatic, std::nullopt, cache);
        ADD_FAILURE() << "allocated an internal surface larger than the GPU allows";
    } catch (const OutputRendererError& error) {
        EXPECT_EQ(error.kind(), OutputRendererError::Kind::textureAllocation);
        // 1920 ÷ 1080 × 12000 = 21333.33, which rounds to 21333 and, being odd, goes up to 21334.
        // The error reports this final even width.
        EXPECT_EQ(error.width(), 21334);
        EXPECT_EQ(error.height(), 12000);
    }
}

TEST_F(InternalResourcesTest, ClearCopyAndNativeUpscaleTouchOnlyTheirRegion)
{
    // Quarters and halves have exact values in half floats, so the pixels below can be compared
    // for equality without a tolerance.
    auto gradient = halfSource(4, 2, [](uint32_t x, uint32_t y) { return Rgba{0.25f * float(x), 0.5f * float(y), 1, 1}; });
    auto destination = target(2, 4);
    // The source is 4 × 2 and the target 2 × 4, so they share just the top left 2 × 2 pixels. The
    // clear has to come first: the copy then replaces rows 0 and 1, and rows 2 and 3 keep the
    // cleared black with alpha 0.25.
    run([&](gpu::CommandBuffer& buffer) {
        clearTexture(destination, buffer, 0.25);
        copyTexture(gradient, destination, buffer);
    });
    const auto copied = read(*destination);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            const Rgba expected = y < 2 ? Rgba{0.25f * float(x), 0.5f * float(y), 1, 1} : Rgba{0, 0, 0, 0.25f};
            EXPECT_EQ(copied.at(x, y), expected) << x << "," << y;
        }

    // Equal sizes: the world picture arrives exactly, with no filtering.
    auto output = target(4, 2);
    OutputSpatialUpscaler native(*device, 4, 2, 4, 2, OutputReconstructionPreference::automatic);
    EXPECT_EQ(native.modeDescription(), "Native");
    run([&](gpu::CommandBuffer& buffer) { native.encode(gradient, output, buffer); });
    const auto same = read(*output);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(same.at(x, y), (Rgba{0.25f * float(x), 0.5f * float(y), 1, 1}));

    // A command buffer that is already committed takes nothing and throws nothing.
    auto committed = queue->makeCommandBuffer("committed");
    committed->commit();
    EXPECT_NO_THROW(clearTexture(output, *committed, 1.0));
    EXPECT_NO_THROW(copyTexture(gradient, output, *committed));
    EXPECT_NO_THROW(native.encode(gradient, output, *committed));
    // Not throwing is only half of the rule; the empty list shows that none of the three calls
    // opened a pass on the closed buffer.
    EXPECT_TRUE(committed->passes().empty());
}

TEST(OutputRecordedPasses, EqualSizesBlitAndEveryOtherStepIsOneDraw)
{
    gpu::RecordingDevice device;
    auto queue = device.makeCommandQueue();
    VramaShaderCache cache;
    // The labels matter here: the recorded targets and bindings name textures by label, so each
    // texture gets its own.
    auto texture = [&](uint32_t w, uint32_t h, const char* label) {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, w, h, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, label));
    };
    auto world = texture(64, 36, "world"), sameSize = texture(64, 36, "same"), larger = texture(128, 72, "larger");
    OutputSpatialUpscaler native(device, 64, 36, 64, 36, OutputReconstructionPreference::metalFXSpatial, std::nullopt, cache);
    OutputSpatialUpscaler sharp(device, 64, 36, 128, 72, OutputReconstructionPreference::automatic, std::nullopt, cache);
    const auto reaction = makeReactionPipeline(device, std::nullopt, cache);

    auto buffer = queue->makeCommandBuffer();
    native.encode(world, sameSize, *buffer);
    sharp.encode(world, larger, *buffer);
    clearTexture(larger, *buffer, 1.0);
    encodeReaction(*buffer, reaction, world, larger, OutputReactionUniforms::make(AudioFeaturesSnapshot::silent(), 3.0, true));
    buffer->commit();
    // The recorded passes are read once the buffer has completed, so the list is whole.
    ASSERT_TRUE(buffer->waitUntilCompleted(1));

    using B = gpu::RecordingDevice::Binding;
    const auto passes = device.passes();
    // One pass per call, in the order of encoding: the equal-size copy, the sharpened enlargement,
    // the clear and the reaction. The indexes below depend on that order.
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[0].kind, gpu::PassKind::blit);
    EXPECT_EQ(passes[0].draws, 0u);
    EXPECT_EQ(passes[1].kind, gpu::PassKind::render);
    EXPECT_EQ(passes[1].colorTargets, std::vector<std::string>{"larger"});
    // A binding is recorded as its kind, its slot, and then the texture's label or, for bytes,
    // their count written as text.
    EXPECT_EQ(passes[1].bindings, (std::vector<B>{{"texture", 0, "world"}}));
    EXPECT_EQ(passes[1].draws, 1u);
    EXPECT_EQ(passes[2].draws, 0u);   // a clear draws nothing
    // The hybrid path's reaction uniforms sit at blocks 0, 1 and 3.
    EXPECT_EQ(passes[3].bindings,
              (std::vector<B>{{"texture", 0, "world"}, {"bytes", 0, "16"}, {"bytes", 1, "16"}, {"bytes", 3, "4"}}));
}
