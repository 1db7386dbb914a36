// The editor preview on the headless GL device: nothing without a program, no
// field step over a long gap, the fallback pass, and issues reported once per
// change.

#include "craft/renderer/CraftRenderer.h"

#include "craft/compiler/CraftCompiler.h"
#include "craft/renderer/CraftPhysicsFieldBank.h"
#include "CraftMediaRig.h"
#include "CraftRendererTestSupport.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

// A world that needs no shaders: its whole picture is a cleared target, so the tests can choose
// between a world that works and one that cannot be made.
class ClearWorld final : public GeneratedVisualBackend {
public:
    ClearWorld(const CraftBuiltInWorldRequest& r, const Clock& clock)
        : GeneratedVisualBackend(r.device, r.world, r.tier, clock)
    {
    }
    void encode(const VisualFrameInput&, const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commands,
                double, double) override
    {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
        // Ending the encoder at once is enough, since the clear and store actions take effect
        // without a draw.
        commands.makeRenderCommandEncoder(pass, "clear world").endEncoding();
    }

protected:
    void resetState(uint64_t) override {}
};

struct PreviewRig : testing::CraftMediaRig {
    // While set, the world factory below throws this text. It is read on each call, so a test can
    // switch the failure on and off between frames.
    std::optional<std::string> worldFailure;
    // The factory captures this, so the rig has to stay where it was built.
    std::unique_ptr<CraftRenderer> renderer = CraftRenderer::make(
        *device, CraftMediaServices{worker, clock, [this](const CraftBuiltInWorldRequest& r) -> std::unique_ptr<GeneratedVisualBackend> {
                                        if (worldFailure) throw std::runtime_error(*worldFailure);
                                        return std::make_unique<ClearWorld>(r, clock);
                                    }});
    std::shared_ptr<gpu::Texture> target = device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, 64, 36, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "drawable"));

    // Members are destroyed in reverse order, which would take the target before the renderer.
    // Resetting here lets the renderer go while the target, the failure text and the base rig
    // still exist.
    ~PreviewRig() { renderer.reset(); }

    void show(const CraftDocument& document)
    {
        renderer->setDocument(document);
        renderer->setProgram(craftCompiler::compile(document, 1));
    }

    // The step is the gap the renderer sees since the previous frame. The GPU wait comes before
    // the pump, so work that completion posts to the main loop can run within the same call.
    bool frame(double step = 1.0 / 60.0)
    {
        clock.advance(step);
        const bool drew = renderer->renderFrame(target);
        if (drew) { EXPECT_TRUE(renderer->lastCommandBuffer()->waitUntilCompleted(60.0)); }
        main.pump();
        return drew;
    }
};

TEST(CraftPreview, WithoutAProgramNothingIsDrawnAndTheFrameClockStands)
{
    PreviewRig rig;
    ASSERT_TRUE(rig.renderer);
    const double before = rig.renderer->lastFrameTime();
    EXPECT_FALSE(rig.frame());
    // frame() has advanced the clock even though nothing was drawn, so an unchanged time shows
    // that the refused frame did not take it.
    EXPECT_EQ(rig.renderer->lastFrameTime(), before);

    rig.show(CraftDocument::starter(CraftStarterTemplate::particleScene));
    EXPECT_TRUE(rig.frame());
    EXPECT_EQ(rig.renderer->lastFrameTime(), rig.clock.now());
    EXPECT_TRUE(rig.renderer->history().valid);
    rig.renderer->resizeHistory(32, 18);
    // The resized history has no picture yet, so it must not count as valid until a frame fills
    // it.
    EXPECT_FALSE(rig.renderer->history().valid);
    EXPECT_EQ(rig.renderer->history().texture->width(), 32u);
    rig.renderer->resizeHistory(std::nan(""), 18);   // refused
    EXPECT_EQ(rig.renderer->history().texture->width(), 32u);
}

TEST(CraftPreview, AGapOverAQuarterSecondStepsNoFieldAndABlankGraphDrawsTheFallback)
{
    PreviewRig rig;
    rig.show(CraftDocument::starter(CraftStarterTemplate::fluidScene));
    ASSERT_TRUE(rig.frame());
    ASSERT_TRUE(rig.frame(1.0 / 120.0));
    const int index = rig.renderer->physicsFields().currentIndex();
    ASSERT_TRUE(rig.frame(0.3));
    EXPECT_EQ(rig.renderer->physicsFields().currentIndex(), index) << "a 0.3 s gap stepped the fields";
    // A step of 1/120 s is exactly one field step and flips the index. The default 1/60 s would
    // run two and bring it back to where it was, hiding whether the fields moved.
    ASSERT_TRUE(rig.frame(1.0 / 120.0));
    EXPECT_NE(rig.renderer->physicsFields().currentIndex(), index);

    rig.show(CraftDocument::starter(CraftStarterTemplate::blank));
    ASSERT_TRUE(rig.frame());
    EXPECT_EQ(testing::passesLabelled(*rig.renderer->lastCommandBuffer(), "Craft Preview Fallback").size(), 1u);
}

TEST(CraftPreview, AnIssueIsReportedOnceAndItsEndOnce)
{
    PreviewRig rig;
    std::vector<std::optional<std::string>> reports;
    rig.renderer->setMediaPlaybackIssueCallback([&](const std::optional<std::string>& issue) { reports.push_back(issue); });
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::blank);
    CraftNode world = CraftNode::make(CraftNodeKind::builtInVisual);
    world.visualSystemRawID = VisualSystemID::geometry().rawValue();
    document.nodes.push_back(world);
    rig.show(document);
    // Set after show() but before the first frame, so the failure is met while drawing. Four
    // failing frames must still give a single report.
    rig.worldFailure = "no world today";
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(rig.frame());
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0]);
    EXPECT_NE(reports[0]->find("no world today"), std::string::npos);

    rig.worldFailure.reset();
    // Time passes with no frame drawn before the world is tried again, now without the failure.
    rig.clock.advance(2.5);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.frame());
    ASSERT_EQ(reports.size(), 2u);
    // The end of an issue is reported as an empty optional, once, although three frames were
    // drawn.
    EXPECT_FALSE(reports[1]);
}

} // namespace
} // namespace velorama
