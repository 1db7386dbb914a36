// The renderer's media composite: which layers are stacked, in which order,
// into which textures, and what the output shows (llvmpipe, read back).

#include "output/OutputMediaLayerHost.h"
#include "output/RendererTestSupport.h"
#include "output/VisualLayerOutput.h"
#include "platform/gpu/BlitCommandEncoder.h"
#include "platform/gpu/Commands.h"
#include "support/PictureFiles.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>

namespace velorama::testing {
namespace {

namespace fs = std::filesystem;

// Checks the layer stack in two ways: by inspecting the passes recorded for a frame, and by
// rendering a large output and probing its pixels. The first group of tests passes a layer list to
// composite(), which updates the media host, records the composite into a fresh command buffer and
// returns it uncommitted, so pass labels, load actions and shader bytes can be read without
// running the GPU work. The second group, in the derived fixture, renders whole frames until the
// pictures have loaded and then reads the output back. Both share the fixture's document, renderer
// and temporary media folder, and a renderer has to be made before either helper is called.
class MediaCompositeTest : public RendererTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, then the world gets a plain green. The pixel tests
        // rely on it: green stands for the world, while the pictures use red and blue.
        RendererTest::SetUp();
        colors[world("geometry").rawValue()] = {0.0f, 0.6f, 0.0f, 1.0f};
        fs::create_directories(mediaRoot());
    }

    fs::path mediaRoot() const { return dir.path() / "Media"; }

    static VisualLayer worldLayer()
    {
        VisualLayer layer;
        // Rasters, media resources and modulated properties are all looked up by this id. Two
        // calls therefore give unrelated layers, while a copied VisualLayer still counts as the
        // same layer with changed settings.
        layer.id = Uuid::random();
        return layer;
    }
    // The default path names a file that no test writes, which is enough where only passes and
    // texture sizes matter. The raster size then follows from the declared 200 × 200 alone, so a
    // test that supplies a real picture of another shape must set these numbers too.
    static VisualLayer imageLayer(const std::string& path = "none.png")
    {
        VisualLayer layer;
        layer.id = Uuid::random();
        layer.kind = VisualLayerKind::image;
        layer.media = MediaReference{};
        layer.media->relativePath = path;
        layer.media->pixelWidth = 200;
        layer.media->pixelHeight = 200;
        return layer;
    }

    // The composite of `layers` over a world picture, with the frame's passes.
    struct Result {
        // The very world texture when nothing had to be composited, otherwise one of the
        // renderer's overlay composite textures. Tests compare the pointers, not the contents.
        std::shared_ptr<gpu::Texture> texture;
        std::shared_ptr<gpu::CommandBuffer> buffer;
    };
    // Replaces the document's layers, so every call describes a complete stack. The host has to
    // see the new list before compositeLayers records from it, and both get the same modulated
    // properties so that they agree on the frame. Renderer state such as rasters carries over from
    // one call to the next, which the caching and release tests depend on.
    Result composite(const std::vector<VisualLayer>& layers, const ModulationOutput& modulation = {})
    {
        document.layers = layers;
        renderer->mediaHost().updateLayers(document, mediaRoot(), modulation.layerProperties, {}, clock.now());
        renderer->hideMediaLayerNodes();
        auto buffer = renderer->queue()->makeCommandBuffer("composite test");
        auto texture = renderer->compositeLayers(worldTexture, document, modulation.layerProperties, *buffer);
        return {texture, buffer};
    }
    static std::vector<std::string> labels(const gpu::CommandBuffer& buffer)
    {
        std::vector<std::string> out;
        for (const auto& p : buffer.passes()) out.push_back(p.label);
        return out;
    }
    // Block `index` of every layer draw of the composite passes, in order.
    static std::vector<Float4> compositeBlock(const gpu::CommandBuffer& buffer, uint32_t index)
    {
        // Values of all composite passes end up in one flat list, so an index counts draws across
        // pass boundaries: with one draw in the first pass, entry 1 is the first draw of the
        // second.
        std::vector<Float4> out;
        for (const auto& p : buffer.passes()) {
            if (p.label != "Velorama layer composite") continue;
            for (const auto& c : p.commands)
                if (auto* b = std::get_if<gpu::command::SetBytes>(&c); b && b->index == index) {
                    Float4 value;
                    // The command holds just an offset into the buffer's shared byte arena. The
                    // first four floats of the block are copied out, so a block read this way must
                    // be at least 16 bytes long.
                    std::memcpy(&value, buffer.bytesArena().data() + b->arenaOffset, sizeof value);
                    out.push_back(value);
                }
        }
        return out;
    }
    // As the tests read it, x is the layer's horizontal position and z its horizontal scale, both
    // as fractions: a world at half size gives z = 0.5.
    static std::vector<Float4> compositeGeometry(const gpu::CommandBuffer& buffer) { return compositeBlock(buffer, 1); }
    // As the tests read it, x is the opacity, y is 1 when the world image is the source, and w is
    // 1 when the target's own blending combines the layer, 0 when the shader reads the composite
    // so far.
    static std::vector<Float4> compositeLayerBlock(const gpu::CommandBuffer& buffer) { return compositeBlock(buffer, 4); }

    void makeMediaRenderer()
    {
        makeRenderer(world("geometry"));
        // A stand-alone texture takes the place of a rendered world. Nothing here draws into it,
        // so these tests may check which texture is returned and how it is used, but not its
        // colours.
        worldTexture = renderer->device().makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, outputWidth, outputHeight,
            gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "world"));
    }

    TempDir dir;
    std::shared_ptr<gpu::Texture> worldTexture;
};

TEST_F(MediaCompositeTest, TheWorldAloneOrNothingCostsNoPass)
{
    makeMediaRenderer();
    VisualLayer hiddenWorld = worldLayer();
    hiddenWorld.isVisible = false;
    VisualLayer hiddenImage = imageLayer();
    hiddenImage.isVisible = false;
    // With no visible layer the input texture comes straight back, not a cleared one.
    auto r = composite({hiddenWorld, hiddenImage});
    EXPECT_EQ(r.texture, worldTexture);
    EXPECT_TRUE(r.buffer->passes().empty());

    // This step creates a raster and a composite texture, so that the empty checks after the next
    // composite show a release and do not pass merely because nothing was ever made.
    r = composite({worldLayer(), imageLayer()});   // raster resources made
    EXPECT_EQ(renderer->layerRasters().rasters().size(), 1u);
    VisualLayer fill = worldLayer();
    fill.contentMode = VisualContentMode::fill;   // still the plain world
    r = composite({fill});
    EXPECT_EQ(r.texture, worldTexture);
    EXPECT_TRUE(r.buffer->passes().empty());
    EXPECT_TRUE(renderer->layerRasters().rasters().empty());
    EXPECT_TRUE(renderer->overlayCompositeTextures().empty());
}

TEST_F(MediaCompositeTest, LayersTheTargetCanBlendShareOnePassAndScreenOrOverlayBeginTheNext)
{
    makeMediaRenderer();
    VisualLayer fill = worldLayer();
    fill.contentMode = VisualContentMode::fill;
    VisualLayer image = imageLayer();
    auto one = composite({fill, image});
    ASSERT_EQ(renderer->overlayCompositeTextures().size(), 1u);
    EXPECT_EQ(one.texture, renderer->overlayCompositeTextures()[0]);
    // The order matters for the indices used below: pass 0 is the raster, pass 2 the copy of the
    // world and pass 3 the layer composite.
    EXPECT_EQ(labels(*one.buffer), (std::vector<std::string>{"2-D scene", "Velorama media raster barrier",
                                                             "Velorama copy", "Velorama layer composite"}));
    // The reference points into the renderer's raster map, which later composites change, so it is
    // used only before the next call to composite().
    const auto& raster = renderer->layerRasters().rasters().at(image.id).texture;
    EXPECT_EQ(raster->label(), "Velorama media layer raster");
    // The fit takes the smaller of 64 / 200 and 36 / 200, which is 0.18, and 200 × 0.18 gives 36
    // pixels a side.
    EXPECT_EQ(raster->pixelFormat(), gpu::PixelFormat::bgra8Unorm_srgb);
    // The content box of a 200 × 200 picture fitted into the 64 × 36 output.
    EXPECT_EQ(raster->width(), 36u);
    EXPECT_EQ(raster->height(), 36u);
    EXPECT_EQ(renderer->overlayCompositeTextures()[0]->label(), "Velorama media composite 0");
    EXPECT_EQ(renderer->overlayCompositeTextures()[0]->pixelFormat(), gpu::PixelFormat::rgba16Float);
    // The raster pass clears to transparent black; the world is copied into
    // the composite texture, and the layer blended over its own area there.
    const auto& rasterPass = one.buffer->passes()[0];
    EXPECT_EQ(rasterPass.renderPass.colorAttachments[0].loadAction, gpu::LoadAction::clear);
    EXPECT_EQ(rasterPass.renderPass.colorAttachments[0].clearColor.alpha, 0.0);
    // Loading keeps the world that the copy pass has just put there; a clear would lose it.
    EXPECT_EQ(one.buffer->passes()[3].renderPass.colorAttachments[0].loadAction, gpu::LoadAction::load);
    const auto blocks = compositeLayerBlock(*one.buffer);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].x, 1.0f);   // the layer's own opacity is applied in its raster
    EXPECT_EQ(blocks[0].y, 0.0f);
    EXPECT_EQ(blocks[0].w, 1.0f);   // the target's blending finishes it

    // Two more normal layers join the same pass; a screen layer reads the
    // composite so far and begins a pass on the other texture.
    VisualLayer screen = imageLayer();
    screen.blendMode = VisualBlendMode::screen;
    auto two = composite({worldLayer(), image, imageLayer(), imageLayer()});
    const auto twoLabels = labels(*two.buffer);
    EXPECT_EQ(std::count(twoLabels.begin(), twoLabels.end(), "Velorama layer composite"), 1);
    EXPECT_EQ(two.texture, renderer->overlayCompositeTextures()[0]);
    // The image goes into texture 0, the screen layer reads that and writes texture 1, and the
    // last normal layer joins the pass on texture 1. That makes two composite passes for three
    // layers.
    auto three = composite({worldLayer(), image, screen, imageLayer()});
    ASSERT_EQ(renderer->overlayCompositeTextures().size(), 2u);
    EXPECT_EQ(three.texture, renderer->overlayCompositeTextures()[1]);
    EXPECT_EQ(renderer->overlayCompositeTextures()[1]->label(), "Velorama media composite 1");
    std::vector<std::shared_ptr<gpu::Texture>> targets;
    for (const auto& p : three.buffer->passes())
        if (p.label == "Velorama layer composite") targets.push_back(p.renderPass.colorAttachments[0].texture);
    // Comparing the whole list checks both the number of passes and their order: texture 0 first,
    // then texture 1.
    EXPECT_EQ(targets, renderer->overlayCompositeTextures());
    EXPECT_EQ(compositeLayerBlock(*three.buffer)[1].w, 0.0f);   // the screen layer reads texture 0
}

TEST_F(MediaCompositeTest, AnUnchangedLayerIsNotRasterisedAgain)
{
    std::vector<uint8_t> red(40 * 40 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    ASSERT_TRUE(writePng(mediaRoot() / "red.png", 40, 40, red));
    makeMediaRenderer();
    VisualLayer layer = imageLayer("red.png");
    // The deadline uses real time because the picture is loaded asynchronously; the fixture's own
    // clock does not move by itself.
    const double giveUp = monotonicNow() + 20.0;
    // Counts the raster passes of one composite. The call itself brings the raster up to date, so
    // asking twice with the same layer gives different answers: 1 and then 0.
    auto rasterPasses = [&](const VisualLayer& l, const ModulationOutput& modulation = {}) {
        const auto r = composite({worldLayer(), l}, modulation);
        const auto all = labels(*r.buffer);
        return std::count(all.begin(), all.end(), "2-D scene");
    };
    auto arrived = [&] {
        const auto& resources = renderer->mediaHost().resources();
        // The count comes first because at() throws for a layer the host does not know yet, which
        // is the case before the first composite.
        return resources.count(layer.id) && resources.at(layer.id)->contentNode()->texture;
    };
    while (!arrived() && monotonicNow() < giveUp) {
        // Compositing comes before pumping, so a picture delivered by the pump ends the loop
        // before another raster is made. In the other order the raster pass expected just below
        // would already have been used up.
        composite({worldLayer(), layer});
        executor.pump();
    }
    ASSERT_TRUE(renderer->mediaHost().resources().at(layer.id)->contentNode()->texture);
    EXPECT_EQ(rasterPasses(layer), 1);   // the picture arrived since the last raster
    EXPECT_EQ(rasterPasses(layer), 0);

    // Moving, turning, scaling and fading only change the composite draw.
    VisualLayer moved = layer;
    moved.transform.positionX = 0.2;
    moved.transform.rotationDegrees = 30;
    moved.transform.scaleX = 0.4;
    moved.transform.opacity = 0.5;
    EXPECT_EQ(rasterPasses(moved), 0);
    ModulationOutput modulation;
    // Modulation reaches the layer by id and leaves the document's value alone, so this covers the
    // second route by which opacity can change.
    modulation.layerProperties[layer.id]["opacity"] = 0.3;
    EXPECT_EQ(rasterPasses(moved, modulation), 0);

    // Another anchor moves the content within its raster; a hidden layer's raster is released.
    VisualLayer anchored = moved;
    anchored.transform.anchorX = 0.0;
    EXPECT_EQ(rasterPasses(anchored), 1);
    VisualLayer hidden = anchored;
    hidden.isVisible = false;
    const VisualLayer other = imageLayer();
    composite({worldLayer(), hidden, other});
    // The world layer has no entry of its own, so the single raster left must belong to the other
    // image.
    EXPECT_EQ(renderer->layerRasters().rasters().size(), 1u);
    EXPECT_EQ(renderer->layerRasters().rasters().count(other.id), 1u);
}

TEST_F(MediaCompositeTest, AHiddenOrMovedWorldIsCompositedAsALayer)
{
    makeMediaRenderer();
    VisualLayer hidden = worldLayer();
    hidden.isVisible = false;
    auto r = composite({hidden, imageLayer()});
    // Stops the test here if there are no passes, since back() on an empty list is undefined.
    ASSERT_FALSE(r.buffer->passes().empty());
    const auto& last = r.buffer->passes().back();
    EXPECT_EQ(last.label, "Velorama layer composite");
    EXPECT_EQ(last.renderPass.colorAttachments[0].loadAction, gpu::LoadAction::clear);   // from transparent black
    EXPECT_EQ(last.renderPass.colorAttachments[0].clearColor.alpha, 0.0);
    EXPECT_EQ(r.texture, renderer->overlayCompositeTextures()[0]);

    VisualLayer half = worldLayer();
    half.transform.scaleX = half.transform.scaleY = 0.5;
    r = composite({half});
    // No raster and no copy: a world that is scaled is drawn straight from its texture into a
    // cleared target.
    EXPECT_EQ(labels(*r.buffer), (std::vector<std::string>{"Velorama layer composite"}));
    EXPECT_EQ(compositeLayerBlock(*r.buffer)[0].y, 1.0f);   // texture 1 is the world image
    EXPECT_EQ(compositeGeometry(*r.buffer)[0].z, 0.5f);

    // Screen at the bottom reads transparent black from a cleared texture.
    VisualLayer screened = half;
    screened.blendMode = VisualBlendMode::screen;
    r = composite({screened});
    EXPECT_EQ(labels(*r.buffer), (std::vector<std::string>{"Velorama layer composite", "Velorama layer composite"}));
    EXPECT_EQ(r.buffer->passes()[0].renderPass.colorAttachments[0].loadAction, gpu::LoadAction::clear);
    // The cleared texture 0 serves as the backdrop to read, so the result has to land in texture
    // 1; a texture is not read and written in the same pass.
    EXPECT_EQ(r.texture, renderer->overlayCompositeTextures()[1]);

    // A modulated opacity composites on that frame only.
    ModulationOutput modulation;
    VisualLayer plain = worldLayer();
    modulation.layerProperties[plain.id]["opacity"] = 0.5;
    r = composite({plain}, modulation);
    ASSERT_EQ(compositeLayerBlock(*r.buffer).size(), 1u);
    EXPECT_EQ(compositeLayerBlock(*r.buffer)[0].x, 0.5f);
    // The same layer without modulation is a plain world again, which shows that the opacity of
    // the previous frame is not remembered.
    r = composite({plain});
    EXPECT_EQ(r.texture, worldTexture);

    // A draw that cannot be encoded (another encoder holds the buffer) leaves
    // the stack where it was instead of moving on to an unwritten texture.
    for (VisualBlendMode mode : {VisualBlendMode::normal, VisualBlendMode::overlay}) {
        // The two modes cover both routes: normal is blended by the target, while overlay reads
        // the composite so far and needs a new pass.
        VisualLayer blended = half;
        blended.blendMode = mode;
        document.layers = {worldLayer(), blended};
        renderer->mediaHost().updateLayers(document, mediaRoot(), {}, {}, clock.now());
        // The composite() helper makes its own buffer, so its steps are written out here to let
        // the test open an encoder on the buffer first.
        auto buffer = renderer->queue()->makeCommandBuffer("busy");
        auto busy = buffer->makeBlitCommandEncoder("holding the buffer");
        EXPECT_EQ(renderer->compositeLayers(worldTexture, document, {}, *buffer), worldTexture);
        // The encoder stays open until compositeLayers has returned, because it is what blocks the
        // draws; it is ended before the buffer goes out of scope.
        busy.endEncoding();
    }
}

TEST_F(MediaCompositeTest, StackingFollowsTheStoredZIndexStably)
{
    makeMediaRenderer();
    // The horizontal position doubles as a name tag: it can be read back from each draw's geometry
    // and tells which layer was drawn when. Being off centre also keeps these worlds from counting
    // as plain, so each one gets a draw.
    auto placed = [](double x, int64_t z) {
        VisualLayer layer = worldLayer();
        layer.transform.positionX = x;
        layer.zIndex = z;
        return layer;
    };
    // Equal z keeps document order; a lower z later in the list goes first.
    auto r = composite({placed(0.1, 0), placed(0.2, 0), placed(0.3, -1)});
    const auto geometry = compositeGeometry(*r.buffer);
    ASSERT_EQ(geometry.size(), 3u);
    EXPECT_FLOAT_EQ(geometry[0].x, 0.3f);
    EXPECT_FLOAT_EQ(geometry[1].x, 0.1f);
    EXPECT_FLOAT_EQ(geometry[2].x, 0.2f);

    // A solo media layer hides everything else, the world included.
    VisualLayer solo = imageLayer();
    solo.isSolo = true;
    r = composite({worldLayer(), imageLayer(), solo});
    EXPECT_EQ(r.buffer->passes().back().renderPass.colorAttachments[0].loadAction, gpu::LoadAction::clear);
    EXPECT_EQ(compositeGeometry(*r.buffer).size(), 1u);
    // Layers hidden by the solo do not hold media resources either.
    EXPECT_EQ(renderer->mediaHost().resources().size(), 1u);
}

// The whole output at 1280 × 720 with a real picture.
class MediaPictureOutputTest : public MediaCompositeTest {
protected:
    void makeLargeRenderer()
    {
        renderer = std::make_unique<MasterOutputRenderer>(services(), 1280, 720, VisualQualityTier::ultra, 720, false,
                                                          OutputReconstructionPreference::automatic,
                                                          RenderSceneSettings{}, FluidFieldDetail::detailed,
                                                          world("geometry"));
        // The state passed with each frame has to name the scene this renderer was built with.
        state.activeVisualSystemID = renderer->sceneID();
    }
    // The result can be empty when the renderer gives no frame, so the loop in show() checks it
    // before use and tries again.
    std::optional<MasterOutputFrame> mediaFrame()
    {
        return renderer->renderFrame(state, document, mediaRoot(), true, VisualQualityTier::ultra, 720, false,
                                     FluidFieldDetail::detailed, OutputReconstructionPreference::automatic);
    }
    // Renders until every image layer has its picture, then one more frame read back.
    std::vector<uint8_t> show(int& width)
    {
        const double giveUp = monotonicNow() + 20.0;
        for (;;) {
            auto f = mediaFrame();
            if (f) {
                f->commandBuffer->commit();
                EXPECT_TRUE(f->commandBuffer->waitUntilCompleted(20.0));
            }
            executor.pump();
            // Scene time moves by one frame per turn, however long the turn really took; the
            // timeout is measured separately in real time.
            clock.advance(1.0 / 60.0);
            // An empty resource list counts as not ready, otherwise the check over all layers
            // would pass before the host had taken up any of them.
            bool ready = !renderer->mediaHost().resources().empty();
            for (const auto& [id, r] : renderer->mediaHost().resources()) ready = ready && r->contentNode()->texture;
            if (ready && f && monotonicNow() < giveUp) break;
            if (monotonicNow() > giveUp) {
                ADD_FAILURE() << "the picture never arrived";
                return {};
            }
        }
        // The picture may have arrived in the pump after the last frame was recorded, so that
        // frame may not contain it. This one is recorded with every picture present.
        auto f = mediaFrame();
        f->commandBuffer->commit();
        EXPECT_TRUE(f->commandBuffer->waitUntilCompleted(20.0));
        width = int(f->sdrTexture->width());
        return device->readPixels(*f->sdrTexture);
    }
    static std::array<int, 3> rgb(const std::vector<uint8_t>& bytes, int width, int x, int y)
    {
        // Rows follow each other without padding at four bytes a pixel. For x 320, y 360 at width
        // 1280 this is (360 × 1280 + 320) × 4 = 1844480.
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {bytes[i + 2], bytes[i + 1], bytes[i]};   // stored B, G, R
    }
};

TEST_F(MediaPictureOutputTest, ARedSquareLandsWhereItsLayerSaysBeforeAndAfterAResize)
{
    std::vector<uint8_t> red(200 * 200 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
    ASSERT_TRUE(writePng(mediaRoot() / "red.png", 200, 200, red));
    VisualLayer layer = imageLayer("red.png");
    // Positions are fractions of the output and mark the layer's centre: 0.25 × 1280 = 320. The
    // picture fits the height at 720 pixels, and half of that is 360, so it covers x 140 to 500.
    layer.transform.positionX = 0.25;
    layer.transform.scaleX = layer.transform.scaleY = 0.5;
    VisualLayer base = worldLayer();
    document.layers = {base, layer};
    makeLargeRenderer();

    int width = 0;
    auto pixels = show(width);
    ASSERT_EQ(width, 1280);
    const auto onLayer = rgb(pixels, width, 320, 360);
    const auto onWorld = rgb(pixels, width, 960, 360);
    // The limits are wide because the output is a finished picture with its post look applied, not
    // the raw layer colours.
    EXPECT_GT(onLayer[0], 180);
    EXPECT_LT(onLayer[1], 60);
    // The green world (its post look lifts every channel a little).
    EXPECT_GT(onWorld[1], 100);
    EXPECT_LT(onWorld[0], 100);
    // The square is 360 pixels a side: its edge lies between 140 and 500.
    EXPECT_GT(rgb(pixels, width, 150, 360)[0], 180);
    EXPECT_LT(rgb(pixels, width, 130, 360)[0], 100);

    // The document stays as it is, so the layer must follow the new size by itself: the centre
    // moves to 0.25 × 1920 = 480 and the side grows to 540, covering x 210 to 750.
    renderer->resize(1920, 1080, 1080);
    pixels = show(width);
    ASSERT_EQ(width, 1920);
    EXPECT_GT(rgb(pixels, width, 480, 540)[0], 180);
    EXPECT_LT(rgb(pixels, width, 1440, 540)[0], 100);
}

TEST_F(MediaPictureOutputTest, RotationCropAndBlendModesOfAPicture)
{
    // Left half red, right half blue; shown at half size in the middle:
    // x 460 … 820, y 180 … 540.
    std::vector<uint8_t> halves(200 * 200 * 3, 0);
    // The column decides which channel is set. Pixel 250 is column 50 and gets red at byte 750;
    // pixel 350 is column 150 and gets blue at byte 1052.
    for (size_t p = 0; p < 200 * 200; ++p) halves[p * 3 + ((p % 200) < 100 ? 0 : 2)] = 255;
    ASSERT_TRUE(writePng(mediaRoot() / "halves.png", 200, 200, halves));
    VisualLayer layer = imageLayer("halves.png");
    layer.transform.scaleX = layer.transform.scaleY = 0.5;
    document.layers = {worldLayer(), layer};
    makeLargeRenderer();

    // One point of the output with the condition its colour must meet; the text is printed when it
    // fails.
    struct Probe {
        int x, y;
        std::function<bool(std::array<int, 3>)> holds;
        const char* what;
    };
    auto red = [](std::array<int, 3> c) { return c[0] > 180 && c[1] < 100 && c[2] < 100; };
    auto blue = [](std::array<int, 3> c) { return c[2] > 180 && c[0] < 100; };
    auto green = [](std::array<int, 3> c) { return c[1] > 100 && c[0] < 100 && c[2] < 100; };
    struct Case {
        const char* name;
        std::function<void(VisualLayer&)> change;
        std::vector<Probe> probes;
    };
    // Upright, red covers x 460 to 640 and blue 640 to 820. After the quarter turn the seam is
    // horizontal at y 360, so the probe at 550, 360 lies on it and sees a mix. Cropping removes
    // the red half without moving or stretching the blue one. Adding red to the green world leaves
    // both channels bright, while multiplying leaves almost nothing, as neither colour has a
    // channel the other one fills.
    const Case cases[] = {
        {"upright", [](VisualLayer&) {}, {{550, 360, red, "red left"}, {730, 360, blue, "blue right"}}},
        {"a quarter turn clockwise", [](VisualLayer& l) { l.transform.rotationDegrees = 90; },
         {{640, 250, red, "red on top"}, {640, 470, blue, "blue below"}, {550, 360, [](auto c) { return c[0] > 120 && c[2] > 120; }, "both halves meet"}}},
        {"left half cropped", [](VisualLayer& l) { l.cropLeft = 0.5; },
         {{550, 360, green, "the world shows through"}, {730, 360, blue, "blue kept"}}},
        {"added", [](VisualLayer& l) { l.blendMode = VisualBlendMode::add; },
         {{550, 360, [](auto c) { return c[0] > 180 && c[1] > 100; }, "red plus green"}}},
        {"multiplied", [](VisualLayer& l) { l.blendMode = VisualBlendMode::multiply; },
         {{550, 360, [](auto c) { return c[0] < 100 && c[1] < 100; }, "red times green is dark"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the untouched layer, so changes do not add up. The id stays the
        // same, and so the picture already loaded can serve all the cases.
        VisualLayer changed = layer;
        c.change(changed);
        // Index 1 is the image; the world stays below it at index 0 as the backdrop for the crop
        // and blend cases.
        document.layers[1] = changed;
        int width = 0;
        const auto pixels = show(width);
        ASSERT_EQ(width, 1280);
        for (const Probe& probe : c.probes) {
            const auto colour = rgb(pixels, width, probe.x, probe.y);
            EXPECT_TRUE(probe.holds(colour)) << probe.what << ": " << colour[0] << "," << colour[1] << "," << colour[2];
        }
    }
}

TEST_F(MediaPictureOutputTest, ATurnedPhonePictureShowsUpright)
{
    // Stored on its side (red left, blue right) with EXIF orientation 6: upright it is red over blue.
    std::vector<uint8_t> stored(160 * 120 * 3, 0);
    for (size_t p = 0; p < 160 * 120; ++p) stored[p * 3 + ((p % 160) < 80 ? 0 : 2)] = 255;
    ASSERT_TRUE(writeFileBytes(mediaRoot() / "phone.jpg", jpegPictureBytes(160, 120, stored, 6)));
    VisualLayer layer = imageLayer("phone.jpg");
    // The reference gives the size as displayed, with the sides swapped against the stored 160 ×
    // 120. Fitted into 1280 × 720 it becomes 540 × 720 around the centre.
    layer.media->pixelWidth = 120;
    layer.media->pixelHeight = 160;
    document.layers = {worldLayer(), layer};
    makeLargeRenderer();
    int width = 0;
    const auto pixels = show(width);
    EXPECT_EQ(renderer->mediaHost().resources().at(layer.id)->naturalSize(), (ContentSize{120, 160}));
    // Both points lie on the vertical centre line, above and below the seam at y 360. Without the
    // turn that line would run along the seam between red and blue, and the two probes would not
    // differ.
    const auto top = rgb(pixels, width, 640, 200), bottom = rgb(pixels, width, 640, 520);
    EXPECT_GT(top[0], 180);
    EXPECT_LT(top[2], 100);
    EXPECT_GT(bottom[2], 180);
    EXPECT_LT(bottom[0], 100);
}

} // namespace
} // namespace velorama::testing
