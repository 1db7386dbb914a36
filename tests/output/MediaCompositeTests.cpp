// The renderer's media composite: which layers are stacked, in which order,
// into which textures, and what the output shows (llvmpipe, read back).

#include "output/OutputMediaLayerHost.h"
#include "output/RendererTestSupport.h"
#include "output/VisualLayerOutput.h"
#include "platform/gpu/Commands.h"
#include "support/PictureFiles.h"
#include "support/PngWriter.h"
#include "support/TempDir.h"

namespace velorama::testing {
namespace {

namespace fs = std::filesystem;

class MediaCompositeTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        colors[world("geometry").rawValue()] = {0.0f, 0.6f, 0.0f, 1.0f};
        fs::create_directories(mediaRoot());
    }

    fs::path mediaRoot() const { return dir.path() / "Media"; }

    static VisualLayer worldLayer()
    {
        VisualLayer layer;
        layer.id = Uuid::random();
        return layer;
    }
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
        std::shared_ptr<gpu::Texture> texture;
        std::shared_ptr<gpu::CommandBuffer> buffer;
    };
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
    // The geometry block of every composite pass, in order.
    static std::vector<Float4> compositeGeometry(const gpu::CommandBuffer& buffer)
    {
        std::vector<Float4> out;
        for (const auto& p : buffer.passes())
            if (p.label == "Velorama layer composite") out.push_back(*bytesAt<Float4>(buffer, p, 1));
        return out;
    }
    static std::vector<Float4> compositeLayerBlock(const gpu::CommandBuffer& buffer)
    {
        std::vector<Float4> out;
        for (const auto& p : buffer.passes())
            if (p.label == "Velorama layer composite") out.push_back(*bytesAt<Float4>(buffer, p, 4));
        return out;
    }

    void makeMediaRenderer()
    {
        makeRenderer(world("geometry"));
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
    auto r = composite({hiddenWorld, hiddenImage});
    EXPECT_EQ(r.texture, worldTexture);
    EXPECT_TRUE(r.buffer->passes().empty());

    r = composite({worldLayer(), imageLayer()});   // raster resources made
    EXPECT_TRUE(renderer->overlayTexture());
    VisualLayer fill = worldLayer();
    fill.contentMode = VisualContentMode::fill;   // still the plain world
    r = composite({fill});
    EXPECT_EQ(r.texture, worldTexture);
    EXPECT_TRUE(r.buffer->passes().empty());
    EXPECT_FALSE(renderer->overlayTexture());
    EXPECT_TRUE(renderer->overlayCompositeTextures().empty());
    EXPECT_EQ(renderer->overlayRasterSize(), std::make_pair(0, 0));
}

TEST_F(MediaCompositeTest, LayersOverThePlainWorldPingPongBetweenCompositeTextures)
{
    makeMediaRenderer();
    VisualLayer fill = worldLayer();
    fill.contentMode = VisualContentMode::fill;
    auto one = composite({fill, imageLayer()});
    ASSERT_EQ(renderer->overlayCompositeTextures().size(), 1u);
    EXPECT_EQ(one.texture, renderer->overlayCompositeTextures()[0]);
    EXPECT_EQ(labels(*one.buffer),
              (std::vector<std::string>{"2-D scene", "Velorama media raster barrier", "Velorama layer composite"}));
    EXPECT_EQ(renderer->overlayTexture()->label(), "Velorama media layer raster");
    EXPECT_EQ(renderer->overlayTexture()->pixelFormat(), gpu::PixelFormat::bgra8Unorm_srgb);
    EXPECT_EQ(renderer->overlayCompositeTextures()[0]->label(), "Velorama media composite 0");
    EXPECT_EQ(renderer->overlayCompositeTextures()[0]->pixelFormat(), gpu::PixelFormat::rgba16Float);
    // The raster pass clears to transparent black over the raster's size.
    const auto& raster = one.buffer->passes()[0];
    EXPECT_EQ(raster.renderPass.colorAttachments[0].loadAction, gpu::LoadAction::clear);
    EXPECT_EQ(raster.renderPass.colorAttachments[0].clearColor.alpha, 0.0);
    // The layer's own opacity is already in its raster.
    EXPECT_EQ(compositeLayerBlock(*one.buffer)[0].x, 1.0f);
    EXPECT_EQ(compositeLayerBlock(*one.buffer)[0].y, 0.0f);

    auto two = composite({worldLayer(), imageLayer(), imageLayer()});
    ASSERT_EQ(renderer->overlayCompositeTextures().size(), 2u);
    EXPECT_EQ(two.texture, renderer->overlayCompositeTextures()[1]);
    EXPECT_EQ(renderer->overlayCompositeTextures()[1]->label(), "Velorama media composite 1");
}

TEST_F(MediaCompositeTest, AHiddenOrMovedWorldIsCompositedAsALayer)
{
    makeMediaRenderer();
    VisualLayer hidden = worldLayer();
    hidden.isVisible = false;
    auto r = composite({hidden, imageLayer()});
    ASSERT_FALSE(r.buffer->passes().empty());
    EXPECT_EQ(r.buffer->passes()[0].label, "Velorama clear");
    EXPECT_EQ(r.texture, renderer->overlayCompositeTextures()[1]);

    VisualLayer half = worldLayer();
    half.transform.scaleX = half.transform.scaleY = 0.5;
    r = composite({half});
    EXPECT_EQ(labels(*r.buffer), (std::vector<std::string>{"Velorama clear", "Velorama layer composite"}));
    EXPECT_EQ(compositeLayerBlock(*r.buffer)[0].y, 1.0f);   // texture 1 is the world image
    EXPECT_EQ(compositeGeometry(*r.buffer)[0].z, 0.5f);

    // A modulated opacity composites on that frame only.
    ModulationOutput modulation;
    VisualLayer plain = worldLayer();
    modulation.layerProperties[plain.id]["opacity"] = 0.5;
    r = composite({plain}, modulation);
    ASSERT_EQ(compositeLayerBlock(*r.buffer).size(), 1u);
    EXPECT_EQ(compositeLayerBlock(*r.buffer)[0].x, 0.5f);
    r = composite({plain});
    EXPECT_EQ(r.texture, worldTexture);
}

TEST_F(MediaCompositeTest, StackingFollowsTheStoredZIndexStably)
{
    makeMediaRenderer();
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
    EXPECT_EQ(r.buffer->passes()[0].label, "Velorama clear");
    EXPECT_EQ(compositeGeometry(*r.buffer).size(), 1u);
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
        state.activeVisualSystemID = renderer->sceneID();
    }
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
            clock.advance(1.0 / 60.0);
            bool ready = !renderer->mediaHost().resources().empty();
            for (const auto& [id, r] : renderer->mediaHost().resources()) ready = ready && r->contentNode()->texture;
            if (ready && f && monotonicNow() < giveUp) break;
            if (monotonicNow() > giveUp) {
                ADD_FAILURE() << "the picture never arrived";
                return {};
            }
        }
        auto f = mediaFrame();
        f->commandBuffer->commit();
        EXPECT_TRUE(f->commandBuffer->waitUntilCompleted(20.0));
        width = int(f->sdrTexture->width());
        return device->readPixels(*f->sdrTexture);
    }
    static std::array<int, 3> rgb(const std::vector<uint8_t>& bytes, int width, int x, int y)
    {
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
    EXPECT_GT(onLayer[0], 180);
    EXPECT_LT(onLayer[1], 60);
    // The green world (its post look lifts every channel a little).
    EXPECT_GT(onWorld[1], 100);
    EXPECT_LT(onWorld[0], 100);
    // The square is 360 pixels a side: its edge lies between 140 and 500.
    EXPECT_GT(rgb(pixels, width, 150, 360)[0], 180);
    EXPECT_LT(rgb(pixels, width, 130, 360)[0], 100);

    renderer->resize(1920, 1080, 1080);
    pixels = show(width);
    ASSERT_EQ(width, 1920);
    EXPECT_GT(rgb(pixels, width, 480, 540)[0], 180);
    EXPECT_LT(rgb(pixels, width, 1440, 540)[0], 100);
}

} // namespace
} // namespace velorama::testing
