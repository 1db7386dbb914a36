/*
 * Checks how a midpoint picture is made between a previous and a new master frame, at two levels.
 * On a recording device nothing is drawn: the tests read back pass labels, bindings and parameter
 * bytes to see how depth and motion are routed and how the output index and history flag move from
 * step to step. On the software rasteriser the tests measure real pictures, mostly by where a
 * moving square lands. Each of those pictures comes from a new interpolator, so it is a first step
 * without history, while the recorded steps share one interpolator and depend on their order.
 */
#include "output/ConnectedFrameInterpolator.h"

#include "output/OutputGpuFixture.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/RecordingDevice.h"
#include "support/PipelineShaderFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace velorama;
using velorama::testing::Picture;
using velorama::testing::Rgba;

namespace {

// The label is what matters here: the recorder names a bound resource by it, and the tests compare
// those names.
std::shared_ptr<gpu::Texture> recordedTexture(gpu::Device& device, gpu::PixelFormat format, uint32_t width,
                                              uint32_t height, const char* label)
{
    return device.makeTexture(gpu::TextureDescriptor::texture2D(
        format, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, label));
}

// The bytes bound at index 0 of the first pass with this label, as `T`.
template <typename T>
std::optional<T> boundRecord(const gpu::CommandBuffer& buffer, const std::string& label)
{
    for (const auto& pass : buffer.passes()) {
        if (pass.label != label) continue;
        for (const auto& command : pass.commands)
            if (const auto* bytes = std::get_if<gpu::command::SetBytes>(&command); bytes && bytes->index == 0) {
                T record;
                // A size other than that of T means the two layouts disagree. The empty result
                // fails the caller's check, where copying anyway would fill the record with
                // unrelated bytes.
                if (bytes->size != sizeof record) return std::nullopt;
                // The command holds only an offset; the bytes lie in the command buffer's arena,
                // so that buffer must still be alive when this runs.
                std::memcpy(&record, buffer.bytesArena().data() + bytes->arenaOffset, sizeof record);
                return record;
            }
    }
    return std::nullopt;
}

// Gives an empty string when nothing is bound at that index, which matches none of the expected
// labels. The kind is part of the key: "texture" for the inputs of a pass and "image" for the
// textures it writes.
std::string boundResource(const gpu::RecordingDevice::Pass& pass, const std::string& kind, uint32_t index)
{
    // The last one: a pass of two kernels binds an index twice.
    std::string found;
    for (const auto& binding : pass.bindings)
        if (binding.kind == kind && binding.index == index) found = binding.resource;
    return found;
}

TEST(ConnectedFrameInterpolatorSizes, InputKeepsTheOutputAspectAtMost512Wide)
{
    struct Case {
        int width, height;
        uint32_t inputWidth, inputHeight;
    };
    // Above 512 the width is cut to 512 and the height follows: 1080 * 512 / 1920 = 288, and 1600
    // * 512 / 3840 = 213.3, which becomes 213. A 320 x 200 output is not enlarged. The 2 x 1 case
    // shows that the height does not go below 2.
    for (const Case& c : {Case{1920, 1080, 512, 288}, Case{320, 200, 320, 200}, Case{2, 1, 2, 2},
                          Case{1280, 720, 512, 288}, Case{3840, 1600, 512, 213}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const gpu::Size3 input = ConnectedFrameInterpolator::inputSize(c.width, c.height);
        EXPECT_EQ(input.width, c.inputWidth);
        EXPECT_EQ(input.height, c.inputHeight);

        gpu::RecordingDevice device;
        auto made = ConnectedFrameInterpolator::make(device, c.width, c.height);
        ASSERT_NE(made, nullptr);
        // These three hold the reduced input and share its size, while the outputs checked below
        // keep the full size.
        for (const auto& [texture, format] : {std::pair{made->depth, gpu::PixelFormat::r32Float},
                                              std::pair{made->motion, gpu::PixelFormat::rg16Float},
                                              std::pair{made->convertedDepth, gpu::PixelFormat::r32Float}}) {
            EXPECT_EQ(texture->width(), c.inputWidth);
            EXPECT_EQ(texture->height(), c.inputHeight);
            EXPECT_EQ(texture->pixelFormat(), format);
        }
        for (const auto& output : made->outputs) {
            EXPECT_EQ(output->width(), uint32_t(c.width));
            EXPECT_EQ(output->height(), uint32_t(c.height));
            EXPECT_EQ(output->pixelFormat(), gpu::PixelFormat::rgba16Float);
            EXPECT_EQ(output->descriptor().storageMode, gpu::StorageMode::private_);
            // Render target usage is needed because the blend pass draws straight into an output,
            // and shader read lets the result be sampled afterwards.
            EXPECT_EQ(output->descriptor().usage,
                      gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite | gpu::textureUsageRenderTarget);
        }
        EXPECT_EQ(made->interpolator->inputWidth(), c.inputWidth);
        EXPECT_EQ(made->interpolator->inputHeight(), c.inputHeight);
        EXPECT_EQ(made->interpolator->outputWidth(), uint32_t(c.width));
        EXPECT_EQ(made->interpolator->outputHeight(), uint32_t(c.height));
        // The ratio comes from the full output, not from the rounded input: 3840 / 1600 is 2.4,
        // while 512 / 213 is about 2.404, which this comparison would reject.
        EXPECT_FLOAT_EQ(made->interpolator->aspectRatio, float(c.width) / float(c.height));
    }
}

TEST(ConnectedFrameInterpolatorConstruction, StartsWithoutHistoryAndTheCameraOfTheOutput)
{
    gpu::RecordingDevice device;
    auto made = ConnectedFrameInterpolator::make(device, 1920, 1080);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->index, 0);
    EXPECT_FALSE(made->hasHistory);
    // A placeholder that stays until the first successful step names the kind of input it used.
    EXPECT_EQ(made->inputDescription, "Preparing motion inputs");
    const FrameInterpolator& fx = *made->interpolator;
    EXPECT_EQ(fx.motionVectorScaleX, 1.0f);
    EXPECT_EQ(fx.motionVectorScaleY, 1.0f);
    EXPECT_FLOAT_EQ(fx.nearPlane, 0.1f);
    EXPECT_EQ(fx.farPlane, 200.0f);
    EXPECT_EQ(fx.fieldOfView, 60.0f);
    EXPECT_FALSE(fx.isDepthReversed);
    EXPECT_EQ(fx.jitterOffsetX, 0.0f);
    EXPECT_EQ(fx.jitterOffsetY, 0.0f);
    EXPECT_EQ(fx.descriptor().depthTextureFormat, gpu::PixelFormat::r32Float);
    EXPECT_EQ(fx.descriptor().motionTextureFormat, gpu::PixelFormat::rg16Float);
    EXPECT_EQ(fx.descriptor().uiTextureFormat, gpu::PixelFormat::rgba16Float);
    EXPECT_TRUE(ConnectedFrameInterpolator::isSupported(device));
}

TEST(ConnectedFrameInterpolatorConstruction, GivesNothingAndThrowsNothingOnAnyFailure)
{
    // One shader function is withheld at a time, so a pipeline that can't be built has to make the
    // whole construction give null, whichever one it is. Callers can therefore test the pointer
    // alone and need no exception handling.
    for (const char* missing : {"prepare_frame_motion", "copy_scene_depth", "vrama_frame_interpolate",
                                "vrama_fullscreen_vertex", "vrama_frame_midpoint_motion", "vrama_frame_luma",
                                "vrama_frame_block_motion", "vrama_frame_block_candidates"}) {
        SCOPED_TRACE(missing);
        gpu::RecordingDevice device;
        velorama::testing::PipelineShaderFolder folder({missing});
        std::unique_ptr<ConnectedFrameInterpolator> made;
        EXPECT_NO_THROW(made = ConnectedFrameInterpolator::make(device, 320, 200, folder.path()));
        EXPECT_EQ(made, nullptr);
    }
    gpu::RecordingDevice device;
    // Zero and negative sizes have to be turned down before they reach the unsigned texture sizes,
    // where -4 would become a huge number.
    EXPECT_EQ(ConnectedFrameInterpolator::make(device, 0, 200), nullptr);
    EXPECT_EQ(ConnectedFrameInterpolator::make(device, 320, -4), nullptr);
    // Larger than any texture the device can make.
    EXPECT_EQ(ConnectedFrameInterpolator::make(device, 100000, 200), nullptr);
    EXPECT_EQ(ConnectedFrameInterpolator::make(device, 320, 200, std::filesystem::path("/nonexistent/shaders")), nullptr);
}

// Keeps one interpolator across the steps of a test, so the output index and the history flag
// carry over from one call of step to the next.
class ConnectedFrameInterpolatorStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue = device.makeCommandQueue("interpolation");
        // Both sides are below 512, so input and output are the same size. The master textures
        // must match this 320 x 200 exactly, or a step gives nothing.
        made = ConnectedFrameInterpolator::make(device, 320, 200);
        ASSERT_NE(made, nullptr);
        previous = recordedTexture(device, gpu::PixelFormat::rgba16Float, 320, 200, "previous master");
        frame.masterTexture = recordedTexture(device, gpu::PixelFormat::rgba16Float, 320, 200, "new master");
    }

    // Runs one step on a fresh command buffer; the passes it recorded are in `device`.
    std::shared_ptr<gpu::Texture> step(bool reset)
    {
        // Drops the passes of the step before, so that pass labels and counts describe this step
        // alone. The buffer is replaced too, so a test has to read its parameter bytes before it
        // steps again.
        device.clear();
        buffer = queue->makeCommandBuffer("Velorama hybrid midpoint");
        auto output = made->interpolate(previous, frame, reset, *buffer);
        buffer->commit();
        return output;
    }

    gpu::RecordingDevice device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::CommandBuffer> buffer;
    std::unique_ptr<ConnectedFrameInterpolator> made;
    std::shared_ptr<gpu::Texture> previous;
    ConnectedFrameInterpolator::Frame frame;
};

TEST_F(ConnectedFrameInterpolatorStep, EachKindOfInputBindsItsDepthAndMotionAndNamesItself)
{
    // The sizes differ from the 320 x 200 output on purpose: depth and motion brought by a frame
    // need not match the master textures.
    auto sceneDepth = recordedTexture(device, gpu::PixelFormat::depth32Float, 1280, 800, "scene depth");
    VisualTemporalGeometry geometry{recordedTexture(device, gpu::PixelFormat::r32Float, 640, 400, "world depth"),
                                    recordedTexture(device, gpu::PixelFormat::rg16Float, 640, 400, "world motion"),
                                    nullptr};
    struct Case {
        const char* name;
        std::optional<VisualTemporalGeometry> geometry;
        std::shared_ptr<gpu::Texture> interpolationDepth;
        std::vector<std::string> passes;
        std::string atTwo, atThree;
        // The expected flags for depth and for geometry. Exported geometry sets both, a scene
        // depth sets only the first, and a frame with neither leaves both at 0.
        uint32_t lane0, lane1;
        std::string description;
    };
    const std::vector<std::string> withoutCopy{"Connected output motion and depth", "Velorama Frame Interpolation",
                                               "Velorama Frame Interpolation Blend"};
    const std::vector<std::string> withCopy{"Velorama Connected Scene Depth Copy", "Connected output motion and depth",
                                            "Velorama Frame Interpolation", "Velorama Frame Interpolation Blend"};
    const Case cases[] = {
        {"geometry", geometry, nullptr, withoutCopy, "world depth", "world motion", 1, 1, "Scene motion + depth"},
        // Exported geometry wins over an interpolation depth: no copy runs.
        {"geometry and depth", geometry, sceneDepth, withoutCopy, "world depth", "world motion", 1, 1,
         "Scene motion + depth"},
        {"depth", std::nullopt, sceneDepth, withCopy, "Velorama Connected Scene Depth",
         "Velorama Connected Scene Depth", 1, 0, "Estimated motion + scene depth"},
        {"nothing", std::nullopt, nullptr, withoutCopy, "Velorama Connected Scene Depth",
         "Velorama Connected Scene Depth", 0, 0, "Estimated motion · screen-space depth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.temporalGeometry = c.geometry;
        frame.interpolationDepth = c.interpolationDepth;
        ASSERT_NE(step(false), nullptr);
        EXPECT_EQ(device.passLabels(), c.passes);
        const auto passes = device.passes();
        // The motion pass is third from the end with or without the depth copy: index 3 - 3 = 0 in
        // the short list and 4 - 3 = 1 in the long one.
        const auto& motionPass = passes[c.passes.size() - 3];
        EXPECT_EQ(boundResource(motionPass, "texture", 0), "previous master");
        EXPECT_EQ(boundResource(motionPass, "texture", 1), "new master");
        // Slots 2 and 3 are filled even when the frame brings nothing; the connected scene depth
        // texture then stands in both. The flags checked below, not the bindings, tell whether the
        // contents count.
        EXPECT_EQ(boundResource(motionPass, "texture", 2), c.atTwo);
        EXPECT_EQ(boundResource(motionPass, "texture", 3), c.atThree);
        EXPECT_EQ(boundResource(motionPass, "image", 4), "Velorama Connected Depth");
        EXPECT_EQ(boundResource(motionPass, "image", 5), "Velorama Connected Motion");
        // The copy writes the same texture that the motion pass then reads at slot 2, so it has to
        // come first.
        if (c.interpolationDepth && !c.geometry) {
            EXPECT_EQ(boundResource(passes[0], "texture", 0), "scene depth");
            EXPECT_EQ(boundResource(passes[0], "image", 1), "Velorama Connected Scene Depth");
        }
        const auto lanes = boundRecord<ConnectedFrameInterpolator::MotionParameters>(*buffer,
                                                                                     "Connected output motion and depth");
        ASSERT_TRUE(lanes);
        EXPECT_EQ(lanes->bringsDepth, c.lane0);
        EXPECT_EQ(lanes->bringsGeometry, c.lane1);
        EXPECT_EQ(made->inputDescription, c.description);
    }
    // The flipped flag is passed on by itself, even when the frame brings no geometry it could
    // apply to.
    frame.temporalGeometry.reset();
    frame.interpolationDepth.reset();
    frame.geometryFlipped = true;
    step(false);
    EXPECT_EQ(boundRecord<ConnectedFrameInterpolator::MotionParameters>(*buffer, "Connected output motion and depth")->flipped, 1u);
}

TEST_F(ConnectedFrameInterpolatorStep, OutputsTurnInARingAndTheFirstStepResetsHistory)
{
    struct Case {
        bool reset;
        int output;
        uint32_t lane3;
    };
    // The first step resets whatever the flag says; later steps pass the flag on.
    const Case cases[] = {{false, 1, 1}, {false, 2, 0}, {true, 0, 1}, {false, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(step(c.reset), made->outputs[size_t(c.output)]);
        EXPECT_EQ(made->index, c.output);
        EXPECT_TRUE(made->hasHistory);
        const auto lanes = boundRecord<ConnectedFrameInterpolator::MotionParameters>(*buffer,
                                                                                     "Connected output motion and depth");
        ASSERT_TRUE(lanes);
        EXPECT_EQ(lanes->resetHistory, c.lane3);
        const auto record = boundRecord<FrameInterpolator::Parameters>(*buffer, "Velorama Frame Interpolation");
        ASSERT_TRUE(record);
        // The reset goes to the shaders twice, as an integer for the motion pass and as a float in
        // the last lane of the interpolation record. The two must agree, or one pass would use
        // history that the other discards.
        EXPECT_EQ(record->motionScale[3], float(c.lane3));
        EXPECT_FLOAT_EQ(record->motionScale[2], 1.0f / 30.0f);
        EXPECT_EQ(device.passes().back().colorTargets, std::vector<std::string>{made->outputs[size_t(c.output)]->label()});
    }
    // On a fresh interpolator the first step resets when asked to as well.
    made = ConnectedFrameInterpolator::make(device, 320, 200);
    step(true);
    EXPECT_EQ(boundRecord<ConnectedFrameInterpolator::MotionParameters>(*buffer, "Connected output motion and depth")->resetHistory, 1u);
}

TEST_F(ConnectedFrameInterpolatorStep, AFrameOfAnotherSizeOrNoEncoderProducesNothingAndChangesNothing)
{
    // A successful step comes first, so that the index is 1 and there is history. Otherwise a
    // refused step that cleared them would go unnoticed.
    ASSERT_NE(step(false), nullptr);
    const int index = made->index;
    const std::string description = made->inputDescription;

    // With a scene depth present, a step would begin with the copy pass. The empty pass list below
    // therefore shows that the size is checked before anything is encoded.
    frame.interpolationDepth = recordedTexture(device, gpu::PixelFormat::depth32Float, 320, 200, "scene depth");
    frame.masterTexture = recordedTexture(device, gpu::PixelFormat::rgba16Float, 321, 200, "wider master");
    EXPECT_EQ(step(false), nullptr);
    EXPECT_TRUE(device.passLabels().empty());
    frame.masterTexture = recordedTexture(device, gpu::PixelFormat::rgba16Float, 320, 180, "shorter master");
    // The reset flag is set here, yet history stays: a refused step does not act on it.
    EXPECT_EQ(step(true), nullptr);
    EXPECT_EQ(made->index, index);
    EXPECT_TRUE(made->hasHistory);
    EXPECT_EQ(made->inputDescription, description);

    // A command buffer that takes no more encoders: one is still open.
    frame.masterTexture = recordedTexture(device, gpu::PixelFormat::rgba16Float, 320, 200, "new master");
    // A new interpolator is used because its starting values are known: the failure must leave
    // index 0, no history and the placeholder text.
    auto fresh = ConnectedFrameInterpolator::make(device, 320, 200);
    auto open = queue->makeCommandBuffer("busy");
    {
        // While this encoder is open the buffer hands out no other, so the step fails at encoding
        // although its sizes are right. It has to be ended before the buffer is inspected; the
        // single pass counted at the end is this blit.
        auto blit = open->makeBlitCommandEncoder("still open");
        EXPECT_EQ(fresh->interpolate(previous, frame, false, *open), nullptr);
        blit.endEncoding();
    }
    EXPECT_EQ(fresh->index, 0);
    EXPECT_FALSE(fresh->hasHistory);
    EXPECT_EQ(fresh->inputDescription, "Preparing motion inputs");
    ASSERT_EQ(open->passes().size(), 1u);
}

// Pictures on the software rasteriser, 320 x 200.
class ConnectedFrameInterpolatorPictures : public velorama::testing::OutputGpuTest {
protected:
    static constexpr uint32_t width = 320, height = 200;

    // Draws one midpoint and saves both sources beside it for viewing. The reset flag can stay
    // false, since a new interpolator resets on its first step anyway. On failure an empty picture
    // comes back, and the callers' width check then ends the test before any pixel is read.
    Picture interpolate(const std::shared_ptr<gpu::Texture>& previous, const ConnectedFrameInterpolator::Frame& frame,
                        const std::string& name)
    {
        auto made = ConnectedFrameInterpolator::make(*device, int(width), int(height));
        EXPECT_NE(made, nullptr);
        if (!made) return {};
        std::shared_ptr<gpu::Texture> output;
        // The result is captured by reference because the step happens inside the callback; it may
        // be read back only after run returns.
        run([&](gpu::CommandBuffer& buffer) { output = made->interpolate(previous, frame, false, buffer); });
        EXPECT_NE(output, nullptr);
        if (!output) return {};
        Picture picture = read(*output);
        save(read(*previous), name + "-previous");
        save(read(*frame.masterTexture), name + "-new");
        save(picture, name + "-midpoint");
        return picture;
    }

    std::shared_ptr<gpu::Texture> square(int centreX)
    {
        return halfSource(width, height, [centreX](uint32_t x, uint32_t y) {
            // A distance below 12 on both sides of the centre gives 23 pixels, so a square centred
            // at 100 covers 89 to 111.
            const bool inside = std::abs(int(x) - centreX) < 12 && std::abs(int(y) - 100) < 12;
            return inside ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
        });
    }
};

TEST_F(ConnectedFrameInterpolatorPictures, AMovingSquareMeetsHalfwayWithoutGhosts)
{
    ConnectedFrameInterpolator::Frame frame;
    frame.masterTexture = square(140);
    const Picture midpoint = interpolate(square(100), frame, "moving-square");
    ASSERT_EQ(midpoint.width, width);

    // Takes the centre of the lit pixels along row 100, which cuts through the square. An ideal
    // midpoint covers 109 to 131, whose pixel centres average 120.5, and its 23 lit pixels fit the
    // 24 allowed within 3.
    double sum = 0, count = 0;
    for (uint32_t x = 0; x < width; ++x)
        if (velorama::testing::luma(midpoint.at(x, 100)) > 0.5f) {
            sum += x + 0.5;
            ++count;
        }
    // Guards the division below and rejects a square that has mostly faded away.
    ASSERT_GT(count, 16);
    EXPECT_NEAR(sum / count, 120.0, 2.0);
    EXPECT_NEAR(count, 24.0, 3.0);
    // Nothing left where the square was or already is, beyond its new edges.
    for (uint32_t y = 90; y < 111; y += 5)
        for (uint32_t x : {92u, 96u, 100u, 104u, 136u, 140u, 144u, 148u}) {
            // Columns 92 to 104 lie inside the old square and 136 to 148 inside the new one, but
            // none lies in the midpoint's 109 to 131. A plain average of the two frames would
            // leave half brightness at these points, far above the limit.
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_LT(velorama::testing::luma(midpoint.at(x, y)), 0.05f);
        }
    // Nor anywhere else above or below it.
    for (uint32_t x = 80; x < 160; x += 4) EXPECT_LT(velorama::testing::luma(midpoint.at(x, 80)), 0.05f);
}

// Every way a frame can bring its depth and motion lands a square moving by
// (40, 20) at (120, 90): the world's own motion and depth at another size (also
// stored upside down), and the estimate with a scene depth to settle it.
TEST_F(ConnectedFrameInterpolatorPictures, ExportedOrEstimatedMotionMeetsHalfway)
{
    auto squareAt = [&](int cx, int cy) {
        return halfSource(width, height, [=](uint32_t x, uint32_t y) {
            const bool inside = std::abs(int(x) - cx) < 12 && std::abs(int(y) - cy) < 12;
            return inside ? Rgba{1, 0.8f, 0.3f, 1} : Rgba{0.05f, 0.1f, 0.2f, 1};
        });
    };
    // Geometry at twice the size; rows bottom-up when flipped, with y pointing up.
    auto geometry = [&](bool flipped, bool isMotion) {
        // The geometry describes the new frame, so its square is centred at (140, 100). Halving
        // the coordinates brings the doubled size back to picture pixels. When flipped, stored row
        // 0 holds picture row 399.
        return source(2 * width, 2 * height, [=](uint32_t x, uint32_t y) {
            const uint32_t row = flipped ? 2 * height - 1 - y : y;
            const bool inside = std::abs(int(x) / 2 - 140) < 12 && std::abs(int(row) / 2 - 100) < 12;
            // The square gets the smaller depth, which is the nearer one as depth is not reversed,
            // so it covers the background where the two meet.
            if (!isMotion) return Rgba{inside ? 0.2f : 0.9f, 0, 0, 1};
            // Motion points from the new frame back to the previous one, as a fraction of the
            // picture: -40 / 320 = -0.125 across and -20 / 200 = -0.1 down. With y pointing up,
            // the second value changes sign to 0.1.
            const float dy = inside ? -20.0f / float(height) : 0.0f;
            return Rgba{inside ? -40.0f / float(width) : 0.0f, flipped ? -dy : dy, 0, 1};
        });
    };
    struct Case {
        const char* name;
        bool exported, flipped, sceneDepth;
        double tolerance;   // the estimate is made on 8 x 8 blocks, so its edges are coarser
    };
    for (const Case& c : {Case{"exported", true, false, false, 2.0}, Case{"exported-flipped", true, true, false, 2.0},
                          Case{"estimated-scene-depth", false, false, true, 3.0}}) {
        SCOPED_TRACE(c.name);
        ConnectedFrameInterpolator::Frame frame;
        frame.masterTexture = squareAt(140, 100);
        frame.geometryFlipped = c.flipped;
        if (c.exported) frame.temporalGeometry = VisualTemporalGeometry{geometry(c.flipped, false), geometry(c.flipped, true), nullptr};
        // Only the depth is handed over here, so the motion still has to be estimated from the two
        // pictures.
        if (c.sceneDepth) frame.interpolationDepth = geometry(false, false);
        const Picture midpoint = interpolate(squareAt(100, 80), frame, c.name);
        ASSERT_EQ(midpoint.width, width);

        // Averages the positions of the bright pixels over the whole picture. The square goes from
        // (100, 80) to (140, 100), so halfway is (120, 90).
        double sx = 0, sy = 0, count = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (velorama::testing::luma(midpoint.at(x, y)) > 0.45f) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++count;
                }
        ASSERT_GT(count, 300);
        EXPECT_NEAR(sx / count, 120.0, c.tolerance);
        EXPECT_NEAR(sy / count, 90.0, c.tolerance);
        // The target is 24 x 24 = 576, while the drawn square has 23 x 23 = 529 pixels. The margin
        // of 80 covers that gap and some softening at the edges, but not a doubled square.
        EXPECT_NEAR(count, 576.0, 80.0);
        // The places the square left and has yet to reach show the background.
        for (const auto& [x, y] : {std::pair{96u, 76u}, std::pair{144u, 104u}, std::pair{100u, 80u}, std::pair{140u, 100u}})
            EXPECT_LT(velorama::testing::luma(midpoint.at(x, y)), 0.15f) << x << "," << y;
    }
}

TEST_F(ConnectedFrameInterpolatorPictures, StillFramesAndPlainFadesBlendInPlace)
{
    auto pattern = [](uint32_t x, uint32_t y) {
        // The checks repeat every 20 pixels, which invites a false match, but the colours also
        // drift across the picture. A match 20 rows off would change blue by 20 / 200 = 0.1, ten
        // times the tolerance.
        const float checker = ((x / 10 + y / 10) % 2) ? 0.8f : 0.2f;
        return Rgba{checker * float(x) / width, 0.5f * checker, float(y) / height, 1};
    };
    {
        ConnectedFrameInterpolator::Frame frame;
        frame.masterTexture = halfSource(width, height, pattern);
        const Picture midpoint = interpolate(halfSource(width, height, pattern), frame, "still");
        ASSERT_EQ(midpoint.width, width);
        // The checks are fatal, so the test stops at the first wrong pixel instead of reporting
        // thousands.
        for (uint32_t y = 0; y < height; y += 3)
            for (uint32_t x = 0; x < width; x += 3)
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(midpoint.at(x, y)[size_t(k)], pattern(x, y)[size_t(k)], 0.01f) << x << "," << y;
    }
    {
        // Flat colours offer nothing to track, so the midpoint has to be the plain average: red
        // (0.9 + 0.1) / 2 = 0.5, green 0.2 and blue 0.5. A motion estimate that invents movement
        // here does no harm, as the colour is the same all over each frame.
        const Rgba red{0.9f, 0.1f, 0.2f, 1}, blue{0.1f, 0.3f, 0.8f, 1};
        ConnectedFrameInterpolator::Frame frame;
        frame.masterTexture = halfSource(width, height, [&](uint32_t, uint32_t) { return blue; });
        const Picture midpoint = interpolate(halfSource(width, height, [&](uint32_t, uint32_t) { return red; }), frame, "fade");
        ASSERT_EQ(midpoint.width, width);
        for (uint32_t y = 0; y < height; y += 7)
            for (uint32_t x = 0; x < width; x += 7)
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(midpoint.at(x, y)[size_t(k)], 0.5f * (red[size_t(k)] + blue[size_t(k)]), 0.01f) << x << "," << y;
    }
}

} // namespace
