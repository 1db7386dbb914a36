/*
 * Draws small pictures through the output shaders and checks the pixels that come back. A test
 * paints its sources from a function of the pixel position, encodes passes into a command buffer,
 * runs it and reads the target. The result is then compared with colours worked out by hand, with
 * a relation such as brighter or nearer, or with a second route that must give the same picture.
 * Differences in SDR pictures are counted in code values of 255, those in extended-range pictures
 * in linear light.
 */
#include "OutputGpuFixture.h"

#include "output/OutputPostLook.h"
#include "output/OutputRenderPasses.h"
#include "output/OutputRenderPipelines.h"
#include "output/OutputSpatialUpscaler.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/SharedVisualPostProcessor.h"
#include "visuals/framework/VisualPostProcessHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <set>

using namespace velorama;
using velorama::testing::luma;
using velorama::testing::Picture;
using velorama::testing::Rgba;

namespace {

class OutputShaders : public velorama::testing::OutputGpuTest {
protected:
    // A soft colourful scene with detail, so looks and reactions have something to work on.
    std::shared_ptr<gpu::Texture> scene(uint32_t w, uint32_t h)
    {
        return source(w, h, [w, h](uint32_t x, uint32_t y) {
            // Sampling at pixel centres makes the scene the same picture at any size, so the 96 ×
            // 54 and 48 × 27 versions used by the post tests match. The colours stay below 1: red
            // reaches at most 0.75, green 0.6 and blue 0.7.
            const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
            const float rings = 0.5f + 0.5f * std::sin(18.0f * std::hypot(u - 0.5f, v - 0.5f));
            return Rgba{0.15f + 0.6f * u * rings, 0.1f + 0.5f * v, 0.2f + 0.5f * (1.0f - u) * rings, 1.0f};
        });
    }

    // GoogleTest makes a new fixture object for each test, so pipelines are reused within a test
    // but not carried over to the next.
    VramaShaderCache cache;
};

// Looks at the three colour channels and ignores alpha; a test that cares about alpha has to check
// it separately.
bool near(const Rgba& a, const Rgba& b, float tolerance)
{
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a[k] - b[k]) > tolerance) return false;
    return true;
}

} // namespace

TEST_F(OutputShaders, SDRConversionEncodesLinearLightOnceWithASoftShoulder)
{
    const auto pipeline = makeSDRPipeline(*device, std::nullopt, cache);
    // Row 0: a linear ramp 0 … 1; row 1: an extended-range ramp 0 … 4 of an orange.
    constexpr uint32_t w = 256;
    // Dividing by w − 1 = 255 makes the ramp reach exactly 1 in the last column, so both ends can
    // be checked for equality below. In row 1 the same t gives the orange (4, 2, 0.4) at the right
    // edge.
    auto edr = source(w, 2, [](uint32_t x, uint32_t y) {
        const float t = float(x) / float(w - 1);
        return y == 0 ? Rgba{t, t, t, 1} : Rgba{4 * t, 2 * t, 0.4f * t, 1};
    });
    auto sdr = target(w, 2, outputSDRPixelFormat);
    run([&](gpu::CommandBuffer& buffer) { encodeSDRConversion(buffer, pipeline, edr, sdr); });
    const auto picture = read(*sdr);
    save(picture, "sdr_ramp", true);

    for (uint32_t x = 0; x < w; ++x) {
        // Light up to 1 is encoded as the sRGB curve gives it, to the code value.
        const double t = double(x) / double(w - 1);
        // The standard sRGB curve: a straight line near black, a power curve above it. For t = 0.5
        // it gives 1.055 × 0.5^(1/2.4) − 0.055 = 0.735, or 187.5 of 255. The tolerance of one code
        // value leaves room for rounding to 8 bits.
        const double exact = 255.0 * (t <= 0.0031308 ? 12.92 * t : 1.055 * std::pow(t, 1.0 / 2.4) - 0.055);
        EXPECT_NEAR(picture.at(x, 0)[1], exact, 1.0) << x;
        // The first column has no left neighbour, and x − 1 would wrap around in an unsigned type.
        if (x == 0) continue;
        EXPECT_GE(picture.at(x, 0)[1], picture.at(x - 1, 0)[1]) << x;
        // The sum of the channels is compared because red reaches its ceiling while green and blue
        // are still rising. Equal neighbours are allowed, since one step of the ramp can round to
        // the same code value.
        EXPECT_GE(picture.at(x, 1)[0] + picture.at(x, 1)[1] + picture.at(x, 1)[2],
                  picture.at(x - 1, 1)[0] + picture.at(x - 1, 1)[1] + picture.at(x - 1, 1)[2])
            << x;
    }
    // Linear 0.5 in one pass of sRGB encoding: 188, not 128 (never encoded)
    // nor about 225 (encoded twice).
    auto half = source(1, 1, [](uint32_t, uint32_t) { return Rgba{0.5f, 0.5f, 0.5f, 1}; });
    auto one = target(1, 1, outputSDRPixelFormat);
    run([&](gpu::CommandBuffer& buffer) { encodeSDRConversion(buffer, pipeline, half, one); });
    EXPECT_NEAR(read(*one).at(0, 0)[0], 188.0f, 1.0f);
    EXPECT_EQ(picture.at(0, 0)[0], 0.0f);
    EXPECT_EQ(picture.at(w - 1, 0)[0], 255.0f);

    // Past 1 the orange keeps its hue (red stays ahead of green, green of blue)
    // and grows toward white instead of clipping flat.
    const Rgba at2 = picture.at(w / 2, 1), at4 = picture.at(w - 1, 1);
    EXPECT_EQ(at2[0], 255.0f);
    EXPECT_GT(at2[0], at2[1]);
    EXPECT_GT(at2[1], at2[2]);
    EXPECT_GT(at4[1], at2[1]);
    EXPECT_GT(at4[2], at2[2]);
}

TEST_F(OutputShaders, TransitionsStartDepartingEndArrivingAndRevealOnTime)
{
    // Both pictures are flat, so a blur inside either one changes nothing and the sampled pixel
    // shows how the two are mixed.
    const Rgba departingColour{0.8f, 0.1f, 0.1f, 1}, arrivingColour{0.1f, 0.2f, 0.9f, 1};
    auto departing = solid(32, 32, departingColour);
    auto arriving = solid(32, 32, arrivingColour);
    auto out = target(32, 32);
    auto draw = [&](VisualTransitionKind kind, float progress, bool flashSafety) {
        OutputTransitionConstants constants;
        constants.kind = kind;
        constants.progress = progress;
        // The checks below are built around this point: progress 0 and 1 must give the pure
        // pictures, at 0.4 the arriving one must already be nearer, and at 0.1 the departing one
        // must still be.
        constants.revealPoint = 0.4f;
        constants.flashSafety = flashSafety;
        const auto pipeline = makeTransitionPipeline(*device, kind, std::nullopt, cache);
        run([&](gpu::CommandBuffer& buffer) { encodeTransition(buffer, pipeline, departing, arriving, out, constants); });
        return read(*out).at(16, 16);
    };
    // Sums the three channel differences. The two pictures lie 0.7 + 0.1 + 0.8 = 1.6 apart by this
    // measure.
    auto distance = [](const Rgba& a, const Rgba& b) {
        return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
    };
    for (auto kind : allVisualTransitionKinds) {
        SCOPED_TRACE(rawValue(kind));
        EXPECT_TRUE(near(draw(kind, 0.0f, true), departingColour, 2e-3f));
        EXPECT_TRUE(near(draw(kind, 1.0f, true), arrivingColour, 2e-3f));
        const Rgba atReveal = draw(kind, 0.4f, true);
        EXPECT_LT(distance(atReveal, arrivingColour), distance(atReveal, departingColour));
        const Rgba early = draw(kind, 0.1f, true);
        EXPECT_GT(distance(early, arrivingColour), distance(early, departingColour));
    }

    // The additive dissolve swells in light, less so with flash safety.
    const float free = luma(draw(VisualTransitionKind::additiveDissolve, 0.4f, false));
    const float safe = luma(draw(VisualTransitionKind::additiveDissolve, 0.4f, true));
    // A plain mix of two pictures cannot be brighter than the brighter one, so anything above it
    // is light added by the dissolve. Without flash safety it must exceed 1.5 times that level;
    // with it, it must still rise but stay within 1.25 times plus 0.03.
    const float brighter = std::max(luma(departingColour), luma(arrivingColour));
    EXPECT_GT(free, 1.5f * brighter);
    EXPECT_LE(safe, 1.25f * brighter + 0.03f);
    EXPECT_GT(safe, brighter);

    // The blur dissolve softens a hard edge half-way through.
    auto edge = source(128, 8, [](uint32_t x, uint32_t) { return x < 64 ? Rgba{0, 0, 0, 1} : Rgba{1, 1, 1, 1}; });
    auto wide = target(128, 8);
    OutputTransitionConstants blur{0.5f, true, VisualTransitionKind::blurDissolve, 0.5f};
    const auto blurPipeline = makeTransitionPipeline(*device, VisualTransitionKind::blurDissolve, std::nullopt, cache);
    // The same picture is given as departing and arriving, so mixing alone would return it
    // unchanged. Grey in columns 63 and 64, the two beside the step, can then come only from the
    // blur.
    run([&](gpu::CommandBuffer& buffer) { encodeTransition(buffer, blurPipeline, edge, edge, wide, blur); });
    const auto blurred = read(*wide);
    save(blurred, "transition_blur");
    EXPECT_GT(blurred.at(63, 4)[0], 0.05f);
    EXPECT_LT(blurred.at(64, 4)[0], 0.95f);
}

TEST_F(OutputShaders, LayersArePlacedBlendedAndCroppedInCanvasFractions)
{
    const auto pipeline = makeOverlayPipeline(*device, std::nullopt, cache);
    constexpr uint32_t W = 160, H = 90;
    const Rgba blue{0.0f, 0.0f, 1.0f, 1.0f};
    auto below = solid(W, H, blue);
    auto red = solid(W, H, {1, 0, 0, 1});
    auto out = target(W, H);
    // The constants come in by value, so the canvas aspect can be filled in here without touching
    // the caller's copy, and a case sets just what it is about. Each call draws into the same
    // target and returns the pixels read back from it.
    auto composite = [&](const std::shared_ptr<gpu::Texture>& base, const std::shared_ptr<gpu::Texture>& layer,
                         OutputLayerCompositeConstants constants) {
        constants.aspect = OutputLayerCompositeConstants::aspectOf(W, H);
        run([&](gpu::CommandBuffer& buffer) { encodeLayerComposite(buffer, pipeline, base, layer, out, constants); });
        return read(*out);
    };

    // The world image as a half-size layer whose anchor lands at x 0.25.
    OutputLayerCompositeConstants placed;
    placed.sourceIsWorldImage = true;
    // Position first, then size, in fractions of the canvas. Centred on (0.25, 0.5) and half as
    // large as the canvas, the layer covers x from 0 to 0.5 and y from 0.25 to 0.75; the samples
    // below lie inside and outside these edges.
    placed.uniforms.geometry = {0.25f, 0.5f, 0.5f, 0.5f};
    const auto moved = composite(below, red, placed);
    save(moved, "overlay_placed");
    EXPECT_TRUE(near(moved.atFraction(0.25, 0.5), {1, 0, 0, 1}, 1e-3f));
    EXPECT_TRUE(near(moved.atFraction(0.75, 0.5), blue, 1e-3f));
    EXPECT_TRUE(near(moved.atFraction(0.25, 0.1), blue, 1e-3f));   // above the layer's top at 0.25
    EXPECT_TRUE(near(moved.atFraction(0.02, 0.5), {1, 0, 0, 1}, 1e-3f));   // its left edge is the canvas's
    EXPECT_TRUE(near(moved.atFraction(0.53, 0.5), blue, 1e-3f));           // right of its right edge at 0.5
    EXPECT_TRUE(near(moved.atFraction(0.45, 0.7), {1, 0, 0, 1}, 1e-3f));

    // Crop edges cut fractions of the content away: the left half is gone.
    OutputLayerCompositeConstants cropped = placed;
    // The first value is the left edge. Cutting 0.5 of a layer that spans x 0 to 0.5 removes 0 to
    // 0.25, and what remains stays where it was instead of being stretched: 0.1 shows the base and
    // 0.4 still shows the layer.
    cropped.uniforms.edges = {0.5f, 0.0f, 0.0f, 0.0f};
    const auto cut = composite(below, red, cropped);
    EXPECT_TRUE(near(cut.atFraction(0.1, 0.5), blue, 1e-3f));
    EXPECT_TRUE(near(cut.atFraction(0.4, 0.5), {1, 0, 0, 1}, 1e-3f));

    // Turned a quarter clockwise about its anchor, a wide thin bar stands upright.
    OutputLayerCompositeConstants turned;
    turned.sourceIsWorldImage = true;
    turned.uniforms.geometry = {0.5f, 0.5f, 0.5f, 0.1f};   // 80 × 9 pixels
    // Cosine and sine of the turn, then the anchor inside the layer, here its middle. After a
    // quarter turn the 80-pixel length runs vertically, from y = 0.5 − 40 ÷ 90 = 0.06 to 0.94, and
    // the bar is 9 pixels wide.
    turned.uniforms.transform = {std::cos(1.5707964f), std::sin(1.5707964f), 0.5f, 0.5f};
    const auto upright = composite(below, red, turned);
    save(upright, "overlay_turned");
    EXPECT_TRUE(near(upright.atFraction(0.5, 0.2), {1, 0, 0, 1}, 1e-3f));   // 40 px above the centre
    EXPECT_TRUE(near(upright.atFraction(0.7, 0.5), blue, 1e-3f));          // 32 px right of it: gone

    // Blend modes against hand-derived colours: base (0.5, 0.8, 1.0), layer (1.0, 0.5, 0.25).
    auto base = solid(W, H, {0.5f, 0.8f, 1.0f, 1});
    auto layer = solid(W, H, {1.0f, 0.5f, 0.25f, 1});
    struct Case {
        VisualBlendMode mode;
        float opacity;
        Rgba expected;
    };
    // Worked through for green, 0.8 below and 0.5 above: normal at half opacity gives 0.4 + 0.25 =
    // 0.65, add 1.3, which is not clipped at 1, screen 1 − 0.2 × 0.5 = 0.9, multiply 0.4. Overlay
    // on a base above 0.5 gives 1 − 2 × 0.2 × 0.5 = 0.8.
    for (const auto& c : {
             Case{VisualBlendMode::normal, 0.5f, {0.75f, 0.65f, 0.625f, 1}},
             Case{VisualBlendMode::add, 1.0f, {1.5f, 1.3f, 1.25f, 1}},
             Case{VisualBlendMode::screen, 1.0f, {1.0f, 0.9f, 1.0f, 1}},
             Case{VisualBlendMode::multiply, 1.0f, {0.5f, 0.4f, 0.25f, 1}},
             Case{VisualBlendMode::overlay, 1.0f, {1.0f, 0.8f, 1.0f, 1}},
         }) {
        SCOPED_TRACE(rawValue(c.mode));
        OutputLayerCompositeConstants constants;
        constants.blendMode = c.mode;
        constants.sourceIsWorldImage = true;
        constants.uniforms.opacity = c.opacity;
        const Rgba got = composite(base, layer, constants).atFraction(0.5, 0.5);
        EXPECT_TRUE(near(got, c.expected, 2e-3f)) << got[0] << " " << got[1] << " " << got[2];
    }

    // The target's blending finishes normal, add and multiply exactly as the
    // draw that reads the composite does: a copy of the base, then the layer
    // drawn over its own area only. Placed, turned, cropped and faded, from
    // the world image and from a premultiplied raster with soft alpha.
    auto world = scene(W, H);
    auto soft = source(W, H, [](uint32_t x, uint32_t y) {
        // Alpha rises from 0.25 at the left to nearly 1 at the right, and each colour channel
        // below is multiplied by it, which is what makes the raster premultiplied.
        const float a = 0.25f + 0.75f * float(x) / float(W);
        return Rgba{0.9f * a, 0.3f * a * float(y) / float(H), 0.6f * a, a};
    });
    OutputLayerCompositeConstants copy;
    // A layer of zero size covers nothing, so a draw with these constants writes the base alone.
    // It fills the target before the blending draw.
    copy.uniforms.geometry = {0, 0, 0, 0};
    for (VisualBlendMode mode : {VisualBlendMode::normal, VisualBlendMode::add, VisualBlendMode::multiply}) {
        const auto blendPipeline = makeOverlayBlendPipeline(*device, mode, std::nullopt, cache);
        for (bool fromWorld : {true, false}) {
            SCOPED_TRACE(std::string(rawValue(mode)) + (fromWorld ? " from the world image" : " from a raster"));
            OutputLayerCompositeConstants constants;
            constants.blendMode = mode;
            constants.sourceIsWorldImage = fromWorld;
            // An off-centre position, a turn of 0.5 radians about an anchor away from the middle,
            // three cropped sides and partial opacity are combined, so a term handled differently
            // by the two routes shows up in the comparison.
            constants.uniforms.geometry = {0.4f, 0.55f, 0.5f, 0.6f};
            constants.uniforms.transform = {std::cos(0.5f), std::sin(0.5f), 0.3f, 0.6f};
            constants.uniforms.edges = {0.1f, 0.0f, 0.2f, 0.15f};
            constants.uniforms.opacity = 0.7f;
            constants.aspect = OutputLayerCompositeConstants::aspectOf(W, H);
            const auto layerSource = fromWorld ? world : soft;
            // The reference is read back before the second route runs, because both of them draw
            // into the same target.
            const Picture reading = composite(base, layerSource, constants);
            // Set only after the reference is drawn: there the shader mixes the layer with the
            // base, while in the draw below the mixing is left to the blending of the pipeline's
            // target.
            constants.targetBlends = true;
            run([&](gpu::CommandBuffer& buffer) {
                gpu::RenderCommandEncoder encoder;
                // The old contents may be dropped because the copy that follows writes the whole
                // canvas. A failing ASSERT leaves only this lambda, and the test goes on to read
                // the target.
                ASSERT_TRUE(openLayerCompositePass(buffer, out, gpu::LoadAction::dontCare, encoder));
                drawLayerComposite(encoder, pipeline, base, base, copy);
                // Has to follow the copy, since blending needs the base already in the target.
                // What lies below comes from the target itself, so the layer's texture is passed
                // in the base's place as well.
                drawLayerComposite(encoder, blendPipeline, layerSource, layerSource, constants);
                encoder.endEncoding();
            });
            const Picture blending = read(*out);
            float worst = 0.0f;
            for (size_t i = 0; i < blending.pixels.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::fabs(blending.pixels[i][k] - reading.pixels[i][k]));
            EXPECT_LT(worst, 2e-3f);
            // Two routes that both left the layer out would agree perfectly. The base is flat, so
            // a difference between the layer's anchor and a far corner proves that something was
            // drawn.
            EXPECT_FALSE(near(reading.atFraction(0.4, 0.55), reading.atFraction(0.95, 0.05), 0.05f)) << "no layer drawn";
        }
    }

    // A placed layer raster (premultiplied, half covered) over transparent black:
    // the result stays premultiplied, and what lies outside the raster's layer stays clear.
    auto clear = solid(W, H, {0, 0, 0, 0});
    auto raster = source(W, H, [](uint32_t x, uint32_t) { return x < W / 2 ? Rgba{0.3f, 0.15f, 0.0f, 0.5f} : Rgba{0, 0, 0, 0}; });
    OutputLayerCompositeConstants rasterLayer;
    const auto layered = composite(clear, raster, rasterLayer);
    EXPECT_TRUE(near(layered.atFraction(0.25, 0.5), {0.3f, 0.15f, 0.0f, 0}, 2e-3f));
    // Alpha needs its own check because near() skips it. Red 0.3 at alpha 0.5 is the raster's own
    // premultiplied value, neither multiplied by alpha again nor divided by it.
    EXPECT_NEAR(layered.atFraction(0.25, 0.5)[3], 0.5f, 2e-3f);
    EXPECT_EQ(layered.atFraction(0.75, 0.5), (Rgba{0, 0, 0, 0}));
}

TEST_F(OutputShaders, UpscalerKeepsThinLinesSharpAndAveragesWhenReducing)
{
    // A one-pixel white line on mid-grey, enlarged twice.
    auto line = source(32, 16, [](uint32_t x, uint32_t) { return x == 16 ? Rgba{1, 1, 1, 1} : Rgba{0.5f, 0.5f, 0.5f, 1}; });
    auto big = target(64, 32);
    OutputSpatialUpscaler up(*device, 32, 16, 64, 32, OutputReconstructionPreference::metalFXSpatial, std::nullopt, cache);
    run([&](gpu::CommandBuffer& buffer) { up.encode(line, big, buffer); });
    const auto enlarged = read(*big);
    save(enlarged, "upscale_line");
    float darkest = 1, brightest = 0;
    // The whole row is scanned because sharpening can ring at some distance from the line:
    // undershoot would fall below the grey of 0.5 and overshoot would rise above 1.
    for (uint32_t x = 0; x < 64; ++x) {
        darkest = std::min(darkest, enlarged.at(x, 16)[0]);
        brightest = std::max(brightest, enlarged.at(x, 16)[0]);
    }
    EXPECT_GE(darkest, 0.5f - 1e-3f) << "a dark fringe beside the line";
    EXPECT_LE(brightest, 1.0f + 1e-3f) << "a halo above the line's own brightness";
    // Bilinear filtering would peak at 0.875; the sharpened line stays nearer its full brightness.
    EXPECT_GT(std::max(enlarged.at(32, 16)[0], enlarged.at(33, 16)[0]), 0.92f);
    EXPECT_NEAR(enlarged.at(32, 16)[0], enlarged.at(33, 16)[0], 2e-3f);   // centred, not shifted
    // Column 29 maps back to 14.75, which is 1.75 source pixels from the line's centre, so almost
    // none of the line's light may reach it.
    EXPECT_LT(enlarged.at(29, 16)[0], 0.52f);                             // and narrow

    // A checker of single pixels reduced by 2 becomes even grey, up to the borders.
    auto checker = source(32, 32, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1}; });
    auto small = target(16, 16);
    OutputSpatialUpscaler down(*device, 32, 32, 16, 16, OutputReconstructionPreference::automatic, std::nullopt, cache);
    EXPECT_EQ(down.modeDescription(), "Filtered downsampling");
    run([&](gpu::CommandBuffer& buffer) { down.encode(checker, small, buffer); });
    const auto reduced = read(*small);
    save(reduced, "downsample_checker");
    // Halving puts a block of two white and two black pixels under each output pixel, which
    // averages to 0.5. ASSERT stops at the first wrong pixel instead of reporting up to 256 of
    // them.
    for (const auto& c : reduced.pixels) ASSERT_NEAR(c[0], 0.5f, 2e-3f);

    // A non-integer reduction still averages: no pixel keeps the checker's extremes.
    auto odd = target(24, 24);
    // Here an output pixel spans 32 ÷ 24 = 1.33 source pixels, so its share of black and white
    // changes with position. That is why the tolerance is 0.1 and not the 0.002 of the even
    // reduction.
    OutputSpatialUpscaler third(*device, 32, 32, 24, 24, OutputReconstructionPreference::automatic, std::nullopt, cache);
    run([&](gpu::CommandBuffer& buffer) { third.encode(checker, odd, buffer); });
    for (const auto& c : read(*odd).pixels) ASSERT_NEAR(c[0], 0.5f, 0.1f);
}

TEST_F(OutputShaders, PostLooksAreDistinctAndFollowTheMusicSafely)
{
    auto composited = scene(96, 54);
    auto world = scene(48, 27);
    auto out = target(96, 54);
    // Draws one look into the extended-range target and returns its pixels. The target is reused,
    // so pictures can be kept side by side only because they are read back after each run.
    auto draw = [&](int32_t look, OutputPostConstants constants) {
        const auto pipeline = makePostPipeline(*device, {look, false}, std::nullopt, cache);
        run([&](gpu::CommandBuffer& buffer) { encodeEDRPost(buffer, pipeline, composited, world, out, constants); });
        return read(*out);
    };
    auto meanLuma = [](const Picture& p) {
        double sum = 0;
        for (const auto& c : p.pixels) sum += luma(c);
        return sum / double(p.pixels.size());
    };

    // Ten looks, ten different pictures.
    std::vector<Picture> looks;
    for (int32_t look = 0; look < outputPostLookCount; ++look) {
        looks.push_back(draw(look, OutputPostConstants{}));
        save(looks.back(), "post_look_" + std::to_string(look));
    }
    // Starting b after a visits each pair once, 45 pairs for ten looks. The difference is added up
    // over three channels and averaged per pixel, so two looks must be more than 0.01 apart on
    // average, not just in a few pixels.
    for (size_t a = 0; a < looks.size(); ++a)
        for (size_t b = a + 1; b < looks.size(); ++b) {
            double difference = 0;
            for (size_t i = 0; i < looks[a].pixels.size(); ++i)
                for (int k = 0; k < 3; ++k) difference += std::fabs(looks[a].pixels[i][k] - looks[b].pixels[i][k]);
            EXPECT_GT(difference / double(looks[a].pixels.size()), 0.01) << "looks " << a << " and " << b;
        }

    OutputPostConstants calm;
    calm.flashSafety = false;
    // Copied from the calm constants, so the two pictures differ in nothing but the transient and
    // the kick.
    OutputPostConstants hit = calm;
    hit.transient = 1.0f;
    hit.kickLikelihood = 1.0f;
    const double calmLuma = meanLuma(draw(4, calm));
    const double hitLuma = meanLuma(draw(4, hit));
    // Both sets switch together, so each beat is measured against a calm picture with the same
    // flash safety, and a change of level from the switch itself does not count as a lift.
    hit.flashSafety = true;
    calm.flashSafety = true;
    const double safeCalm = meanLuma(draw(4, calm));
    const double safeHit = meanLuma(draw(4, hit));
    EXPECT_GT(hitLuma, calmLuma * 1.15);          // a real lift on the beat
    EXPECT_GT(safeHit, safeCalm * 1.02);          // still felt with flash safety
    EXPECT_LT(safeHit, safeCalm * 1.08);          // but never a flash
    // The arc moves the grade: warmer at its height.
    OutputPostConstants late = calm;
    late.arcProgress = 1.0f;
    const auto early = draw(4, calm), high = draw(4, late);
    const Rgba e = early.atFraction(0.5, 0.5), h = high.atFraction(0.5, 0.5);
    // Red divided by blue measures warmth independently of brightness, so a picture that merely
    // got lighter would not pass.
    EXPECT_GT(h[0] / h[2], e[0] / e[2] * 1.05);
}

// The drive arrives from outside the pass: a broken value (NaN) grades as 0,
// one beyond 0 … 1 as the nearest end, for each of the four drives, in the
// looks that use them beyond the common grade (the liquid look's arc, the
// bass reactor's zoom on the kick).
TEST_F(OutputShaders, PostLookReadsABrokenDriveAsItsNearestSoundValue)
{
    auto composited = scene(96, 54);
    auto world = scene(48, 27);
    auto out = target(96, 54);
    auto draw = [&](int32_t look, const OutputPostConstants& constants) {
        const auto pipeline = makePostPipeline(*device, {look, false}, std::nullopt, cache);
        run([&](gpu::CommandBuffer& buffer) { encodeEDRPost(buffer, pipeline, composited, world, out, constants); });
        return read(*out);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float given, read;
    };
    for (const int32_t look : {3, 6})
        for (int drive = 0; drive < 4; ++drive)
            for (const Case c : {Case{nan, 0.0f}, Case{7.5f, 1.0f}, Case{-2.0f, 0.0f}}) {
                SCOPED_TRACE("look " + std::to_string(look) + ", drive " + std::to_string(drive) + ", given " +
                             std::to_string(c.given));
                // Both sets start from the same ordinary drives; one of the four is then replaced
                // in each. The other three stay inside the valid range, so a difference can be
                // traced to the drive named in the message.
                OutputPostConstants broken{false, 0.6f, 0.7f, 0.4f, 0.8f}, sound = broken;
                // The two pointer arrays must list the drives in the same order, because one index
                // picks the field in both: the raw value goes into one set and the value it is to
                // be read as into the other. For example, 7.5 is paired with 1 and −2 with 0.
                float* brokenDrives[4] = {&broken.transient, &broken.kickLikelihood, &broken.arcProgress,
                                          &broken.intensity};
                float* soundDrives[4] = {&sound.transient, &sound.kickLikelihood, &sound.arcProgress, &sound.intensity};
                *brokenDrives[drive] = c.given;
                *soundDrives[drive] = c.read;
                const auto got = draw(look, broken), expected = draw(look, sound);
                float worst = 0;
                // std::max would drop a NaN, because comparing with it is false, and a broken
                // picture would pass. A NaN pixel is therefore counted as an infinite difference.
                for (size_t i = 0; i < got.pixels.size(); ++i)
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::isnan(got.pixels[i][k])
                                                    ? INFINITY
                                                    : std::fabs(got.pixels[i][k] - expected.pixels[i][k]));
                // No tolerance is needed: once the drive has been brought into range, both draws
                // work on the same numbers.
                EXPECT_EQ(worst, 0.0f);
            }
}

// A frame whose extended-range picture nobody reads is graded and converted in
// one pass: its SDR picture is the two passes' to within the rounding of the
// extended-range frame, for every look, with and without flash safety, over a
// scene that reaches past 1.
TEST_F(OutputShaders, PostStraightToSDRMatchesThePostThenTheConversion)
{
    // u and v run from exactly 0 to 1 across the picture. Red climbs to 2.5 and green to 1.1, so
    // the pass is tested in the soft shoulder above 1 as well as below it.
    auto composited = source(96, 54, [](uint32_t x, uint32_t y) {
        const float u = float(x) / 95.0f, v = float(y) / 53.0f;
        return Rgba{2.5f * u * u, 0.2f + 0.9f * v, 0.6f * (1.0f - u) + 0.8f * u * v, 1.0f};
    });
    auto world = scene(48, 27);
    auto edr = target(96, 54);
    auto twoPasses = target(96, 54, outputSDRPixelFormat), onePass = target(96, 54, outputSDRPixelFormat);
    const auto conversion = makeSDRPipeline(*device, std::nullopt, cache);
    for (int32_t look = 0; look < outputPostLookCount; ++look)
        for (const bool safe : {true, false}) {
            SCOPED_TRACE("look " + std::to_string(look) + (safe ? ", flash safety" : ""));
            OutputPostConstants constants{safe, 0.9f, 0.8f, 0.6f, 0.9f};
            const auto post = makePostPipeline(*device, {look, false}, std::nullopt, cache);
            const auto sdrPost = makePostPipeline(*device, {look, true}, std::nullopt, cache);
            // The conversion reads the frame that the pass before it has just written, so these
            // two must stay in this order. The single pass takes the original sources and shares
            // nothing with the first route but its inputs.
            run([&](gpu::CommandBuffer& buffer) {
                encodeEDRPost(buffer, post, composited, world, edr, constants);
                encodeSDRConversion(buffer, conversion, edr, twoPasses);
                encodeSDRPost(buffer, sdrPost, composited, world, onePass, constants);
            });
            const auto expected = read(*twoPasses), actual = read(*onePass);
            float worst = 0;
            for (size_t i = 0; i < expected.pixels.size(); ++i)
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(expected.pixels[i][k] - actual.pixels[i][k]));
            EXPECT_LE(worst, 2.0f);   // code values of 255
        }
}

// At the economy tier the output pass may finish the world frame itself: its
// SDR picture must be the one of the post's own economy pass followed by the
// look's SDR post, frame after frame (so trails follow the same history), over
// generated scenes of every kind the worlds give: smooth HDR light, hard edges
// between black and light far above the highlight knee, and seeded noise.
TEST_F(OutputShaders, EconomyFrameFinishedByTheOutputPassMatchesThePostThenTheLook)
{
    constexpr uint32_t w = 61, h = 35;   // odd, so the eighth-size bloom does not divide it
    using Paint = std::function<Rgba(uint32_t, uint32_t, int)>;
    const std::vector<std::pair<const char*, Paint>> scenes = {
        {"smooth light",
         [](uint32_t x, uint32_t y, int frame) {
             // The frame number shifts the picture a little each time, so the trails have older
             // light that differs from the new.
             const float u = (float(x) + 0.5f) / float(w) + 0.05f * float(frame), v = (float(y) + 0.5f) / float(h);
             return Rgba{2.6f * u * u, 0.1f + 1.4f * v * (1.0f - u), 0.4f + 0.8f * std::sin(6.0f * u * v), 1.0f};
         }},
        {"hard edges",
         [](uint32_t x, uint32_t y, int frame) {
             // The pattern has cells 5 pixels wide and 4 high and moves 3 pixels per frame, so
             // parts of it switch between light and near black from one frame to the next.
             const bool lit = ((x + uint32_t(3 * frame)) / 5 + y / 4) % 2 == 0;
             return lit ? Rgba{3.5f, 2.2f, 0.4f, 1.0f} : Rgba{0.0f, 0.02f, 0.05f, 1.0f};
         }},
        {"noise",
         [](uint32_t x, uint32_t y, int frame) {
             // The seed depends on position and frame alone, so each run paints the same noise.
             // next() uses the upper 24 bits, which a float holds exactly, and so stays in the
             // range from 0 to just below 1.
             uint32_t s = (x * 73856093u) ^ (y * 19349663u) ^ (uint32_t(frame) * 83492791u);
             auto next = [&s] {
                 s = s * 1664525u + 1013904223u;
                 return float(s >> 8) / float(1u << 24);
             };
             return Rgba{4.0f * next() * next(), next(), 2.0f * next(), 1.0f};
         }},
    };
    VisualFrameInput input;
    input.systemID = VisualSystemID::geometry();
    input.audio.bass = 0.5f;
    input.audio.kickLikelihood = 0.6f;
    input.performanceArcProgress = 0.3f;
    auto usual = target(w, h), usualSDR = target(w, h, outputSDRPixelFormat), folded = target(w, h, outputSDRPixelFormat);
    for (const int32_t look : {0, 2, 3, 5, 9})
        for (const double trails : {0.0, 0.9})
            for (const bool safe : {true, false}) {
                // The folded pass has no finished frame from which to read neighbouring pixels, so
                // it suits only looks that read their own pixel. The check stops the test if a
                // look in this list begins to read around it.
                ASSERT_FALSE(postLookReadsAroundPixel(look));
                // Each route has its own post-processor and its own history. With a shared history
                // the second route would trail the light the first had just stored, and the
                // comparison would prove nothing.
                SharedVisualPostProcessor post(*device, int(w), int(h), VisualQualityTier::economy);
                SharedVisualPostProcessor finishing(*device, int(w), int(h), VisualQualityTier::economy);
                VisualPostProcessHistory history(*device, w, h, VisualQualityTier::economy),
                    foldedHistory(*device, w, h, VisualQualityTier::economy);
                const auto lookPass = makePostPipeline(*device, {look, true}, std::nullopt, cache);
                const OutputPostConstants constants{safe, 0.7f, 0.9f, 0.4f, 0.8f};
                input.parameters = {{"trails", trails}, {"glow", 0.9}};
                // The histories are made outside this loop and run on through it, nine frames in a
                // row, so the first frame of a scene trails the last frame of the scene before.
                // Both routes go through the same sequence.
                for (const auto& [name, paint] : scenes)
                    for (int frame = 0; frame < 3; ++frame) {
                        SCOPED_TRACE("look " + std::to_string(look) + ", trails " + std::to_string(trails) +
                                     (safe ? ", flash safety, " : ", ") + name + ", frame " + std::to_string(frame));
                        const auto scene = halfSource(w, h, [&](uint32_t x, uint32_t y) { return paint(x, y, frame); });
                        std::optional<VisualPostProcessFinish> finish;
                        run([&](gpu::CommandBuffer& buffer) {
                            post.encodeFrame(scene, input, VisualQualityTier::economy, false, false, history, usual, buffer);
                            // The finished economy frame is passed both as the composite and as
                            // the world picture, because no layers lie between the two here.
                            encodeSDRPost(buffer, lookPass, usual, usual, usualSDR, constants);
                            finish = finishing.encodeUnfinishedFrame(scene, input, VisualQualityTier::economy, false,
                                                                     false, foldedHistory, buffer);
                            ASSERT_TRUE(finish);
                            EXPECT_EQ(finish->history != nullptr, trails > 0.0);
                            // The pipeline variant follows the finish and not the trails setting:
                            // a pass that reads a history must be given one, and with trails at 0
                            // there is none to bind.
                            const auto pass = makeEconomyPostPipeline(*device, look, finish->history != nullptr,
                                                                      std::nullopt, cache);
                            EXPECT_TRUE(encodeEconomySDRPost(buffer, pass, *finish, folded, constants));
                        });
                        // Validity carries over to the next frame. If it differed, one route would
                        // mix in old light and the other would start afresh.
                        EXPECT_EQ(foldedHistory.historyIsValid, history.historyIsValid);
                        const auto expected = read(*usualSDR), actual = read(*folded);
                        float worst = 0, lit = 0;
                        for (size_t i = 0; i < expected.pixels.size(); ++i)
                            for (int k = 0; k < 3; ++k) {
                                worst = std::max(worst, std::fabs(expected.pixels[i][k] - actual.pixels[i][k]));
                                lit = std::max(lit, expected.pixels[i][k]);
                            }
                        EXPECT_LE(worst, 2.0f);   // code values of 255
                        EXPECT_GT(lit, 100.0f) << "a picture to compare";
                    }
            }
}

// The economy history keeps the trailed light in 8 bits: its rounding must
// neither pile up under a still picture nor hold a fading ghost above black
// (rounded to the nearest step, a flash gone dark left 4 code values standing
// for good), so after enough frames the picture with trails is the one
// without, within a code value.
TEST_F(OutputShaders, EconomyTrailsSettleOnThePictureUnderThem)
{
    constexpr uint32_t w = 61, h = 35;
    using Paint = std::function<Rgba(uint32_t, uint32_t, int)>;
    // One row is a picture over time: paint gets the frame number, and frames says how long the
    // trails have to settle before the comparison.
    struct Case {
        const char* name;
        double trails;
        int frames;
        Paint paint;
    };
    // The two still fields would show rounding that piles up. In the other two, light appears only
    // in frames 0 to 3, which leaves 56 dark frames of 60 for the ghost to fade away, even with
    // trails at their full 1.0.
    const std::vector<Case> cases = {
        {"a still field of dim light", 0.95, 40, [](uint32_t, uint32_t, int) { return Rgba{0.02f, 0.025f, 0.03f, 1.0f}; }},
        {"a still field of bright light", 0.95, 40, [](uint32_t, uint32_t, int) { return Rgba{1.5f, 0.9f, 3.0f, 1.0f}; }},
        {"a flash gone dark", 1.0, 60,
         [](uint32_t, uint32_t, int frame) {
             return frame < 4 ? Rgba{5.0f, 3.0f, 1.0f, 1.0f} : Rgba{0.0f, 0.0f, 0.0f, 1.0f};
         }},
        {"light that has passed", 1.0, 60,
         [](uint32_t x, uint32_t, int frame) {
             // A bar 6 pixels wide steps 8 pixels to the right each frame: columns 0–5, 8–13,
             // 16–21 and 24–29. No column is lit twice, so each bar leaves a trail of its own age.
             const bool lit = frame < 4 && x >= uint32_t(8 * frame) && x < uint32_t(8 * frame + 6);
             return lit ? Rgba{5.0f, 3.0f, 1.0f, 1.0f} : Rgba{0.0f, 0.0f, 0.0f, 1.0f};
         }},
    };
    // No lift from a beat: black stays black, where a ghost left standing shows most.
    const OutputPostConstants constants{false, 0.0f, 0.0f, 0.4f, 0.8f};
    // The index says whether the pass reads a history: 0 for no, 1 for yes. The choice from
    // finish->history below relies on this order.
    const std::array<std::shared_ptr<gpu::RenderPipelineState>, 2> passes = {
        makeEconomyPostPipeline(*device, 0, false, std::nullopt, cache),
        makeEconomyPostPipeline(*device, 0, true, std::nullopt, cache)};
    // Plays one frame through both halves: the post-processor updates the history and hands over
    // what is left to do, and the output pass completes the picture in SDR. Trailed and plain runs
    // go through this same path, so they differ only in their inputs.
    auto finished = [&](SharedVisualPostProcessor& post, VisualPostProcessHistory& history,
                        const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& scene,
                        const std::shared_ptr<gpu::Texture>& sdr) {
        run([&](gpu::CommandBuffer& buffer) {
            const auto finish =
                post.encodeUnfinishedFrame(scene, input, VisualQualityTier::economy, false, false, history, buffer);
            ASSERT_TRUE(finish);
            EXPECT_TRUE(encodeEconomySDRPost(buffer, passes[finish->history ? 1 : 0], *finish, sdr, constants));
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VisualFrameInput input;
        input.systemID = VisualSystemID::geometry();
        input.parameters = {{"trails", c.trails}, {"glow", 0.9}};
        SharedVisualPostProcessor post(*device, int(w), int(h), VisualQualityTier::economy);
        VisualPostProcessHistory history(*device, w, h, VisualQualityTier::economy);
        const auto trailed = target(w, h, outputSDRPixelFormat);
        // Declared outside the loop because the last frame's scene is drawn once more below,
        // without trails.
        std::shared_ptr<gpu::Texture> scene;
        for (int frame = 0; frame < c.frames; ++frame) {
            scene = halfSource(w, h, [&](uint32_t x, uint32_t y) { return c.paint(x, y, frame); });
            finished(post, history, input, scene, trailed);
        }
        // Without a valid history the trailed picture would be a plain one, and the comparison
        // would pass without testing anything.
        ASSERT_TRUE(history.historyIsValid);

        // Only the trails are turned off; the glow stays the same, so it cancels out in the
        // comparison. A new history and a single frame are enough, since without trails nothing
        // carries over from earlier frames.
        input.parameters = {{"trails", 0.0}, {"glow", 0.9}};
        SharedVisualPostProcessor plainPost(*device, int(w), int(h), VisualQualityTier::economy);
        VisualPostProcessHistory none(*device, w, h, VisualQualityTier::economy);
        const auto plain = target(w, h, outputSDRPixelFormat);
        finished(plainPost, none, input, scene, plain);

        const auto expected = read(*plain), actual = read(*trailed);
        float worst = 0;
        for (size_t i = 0; i < expected.pixels.size(); ++i)
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(expected.pixels[i][k] - actual.pixels[i][k]));
        EXPECT_LE(worst, 1.0f);   // code values of 255
    }
}

TEST_F(OutputShaders, ReactionPulsesTheNewestFrameWithinFlashSafety)
{
    const auto pipeline = makeReactionPipeline(*device, std::nullopt, cache);
    auto newest = scene(96, 54);
    auto out = target(96, 54);
    // Returns the picture together with its mean luma. The brightness checks use the mean, because
    // a pulse need not lift each pixel by the same amount.
    auto draw = [&](const AudioFeaturesSnapshot& audio, bool safe) {
        const auto uniforms = OutputReactionUniforms::make(audio, 1500.25, safe);
        run([&](gpu::CommandBuffer& buffer) { encodeReaction(buffer, pipeline, newest, out, uniforms); });
        double sum = 0;
        const auto picture = read(*out);
        for (const auto& c : picture.pixels) sum += luma(c);
        return std::make_pair(picture, sum / double(picture.pixels.size()));
    };
    AudioFeaturesSnapshot quiet = AudioFeaturesSnapshot::silent();
    // Starts from the silent snapshot, so the features not set here stay as they are in silence
    // and the lift comes from these five.
    AudioFeaturesSnapshot beat = quiet;
    beat.transient = 1.0f;
    beat.kickLikelihood = 1.0f;
    beat.bass = 0.9f;
    beat.treble = 0.8f;
    beat.energy = 0.8f;

    const auto [calm, calmLuma] = draw(quiet, false);
    const auto [hit, hitLuma] = draw(beat, false);
    const auto [safeCalm, safeCalmLuma] = draw(quiet, true);
    const auto [safeHit, safeHitLuma] = draw(beat, true);
    save(hit.pixels.empty() ? calm : hit, "reaction_beat");
    // Each beat is compared with silence under the same safety setting. Unprotected it must add
    // more than 12 percent; protected it must stay noticeable, above 1 percent, but below 7.
    EXPECT_GT(hitLuma, calmLuma * 1.12);
    EXPECT_GT(safeHitLuma, safeCalmLuma * 1.01);
    EXPECT_LT(safeHitLuma, safeCalmLuma * 1.07);

    const auto uniforms = OutputReactionUniforms::make(beat, 1500.25, true);
    // Treble outweighs the upper mids: with treble at 0.8 its share is 0.65 × 0.8 = 0.52, and the
    // upper mids add what the silent snapshot holds.
    EXPECT_FLOAT_EQ(uniforms.tone.x, 0.35f * beat.highMid + 0.65f * beat.treble);
    EXPECT_FLOAT_EQ(uniforms.tone.z, 0.7f);
    // The time is wrapped at 1024, so 1500.25 reaches the shader as 476.25. A smaller number
    // leaves a 32-bit float finer steps for the fraction.
    EXPECT_FLOAT_EQ(uniforms.tone.w, 1500.25f - 1024.0f);
    // Flash safety is passed as a 32-bit number and not as a bool, which agrees with the 4-byte
    // block in the recorded bindings.
    EXPECT_EQ(uniforms.flashSafety, 1u);
}
