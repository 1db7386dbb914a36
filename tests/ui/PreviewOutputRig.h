#pragma once

// The real output controller rendering the audio-lanes test world on the GL
// context of an ImGui test window, so the preview's ImGui image samples the
// output's own texture. The window is shown (the output presents only to
// visible surfaces); a manual clock drives the frame scheduler and `step`
// advances one display tick, lets the GPU finish and runs the completions.

#include "output/ProfessionalOutputController.h"
#include "output/ProfessionalOutputSession.h"
#include "output/StandardWorldBackends.h"
#include "visuals/framework/AudioLanesVisualBackend.h"
#include "output/VisualBackendFactory.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "support/TempDir.h"
#include "ui/ImGuiTestWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace velorama::testing {

class OneScreen final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override
    {
        Screen s;
        s.identity = "stage";
        s.name = "Stage";
        s.width = 1280;
        s.height = 720;
        s.refreshRate = 60;
        return {s};
    }
};

// Plays the audio-lanes world with its lanes driven, changing a little each frame.
class LanesShow final : public ProfessionalOutputSession {
public:
    LanesShow()
    {
        state.activeVisualSystemID = VisualSystemID("local.tolvik.velorama.visual.audio-lanes");
        state.sceneMotion = 0.25f;
        state.audio.activity = AudioActivityState::active;
        state.audio.energy = 1.0f;
    }
    const PerformanceSessionState& outputState() const override { return state; }
    const VisualDocument& outputDocument() const override { return document; }
    std::optional<std::filesystem::path> managedMediaRoot() const override { return std::nullopt; }
    void traceLatency(double, double, double) override {}
    void publishRenderTelemetry(double, double, double, VisualQualityTier, const std::string&, uint64_t) override {}
    PerformanceSessionState state;
    VisualDocument document;
};

struct PreviewOutputRig {
    // `craft`: the Craft runtime the output draws from, else the process's own.
    explicit PreviewOutputRig(ImGuiTestWindow& window, CraftLiveRuntime* craft = nullptr) : window(window)
    {
        gpu::setDefaultDevice(&window.device());
        SDL_ShowWindow(window.sdlWindow());
        installStandardPipelineSets(builders);
        // Worlds outside the table are 2-D scenes; here that kind is the audio-lanes world.
        factory.install(VisualBackendKind::scene2D, [](const VisualBackendRequest& r) {
            return std::make_unique<AudioLanesVisualBackend>(r.device, r.world, r.tier, r.clock);
        });
        MasterOutputRendererServices rendererServices{executor, clock};
        rendererServices.factory = &factory;
        rendererServices.craft = craft;
        rendererServices.pipelineSetBuilders = builders;
        ProfessionalOutputControllerServices services{defaults, screens, clock,
                                                      RenderingResolutionProfile::belowApple7};
        services.executor = &executor;
        services.renderer.emplace(rendererServices);
        output = std::make_shared<ProfessionalOutputController>(std::move(services));
        output->setSession(show);
        output->prepare();
    }
    ~PreviewOutputRig()
    {
        settle();
        // The controller's memory-pressure thread posts to this rig's executor:
        // whoever else shared the controller must have let go of it by now.
        EXPECT_EQ(output.use_count(), 1) << "the output outlives the executor, clock and defaults it was given";
        output.reset();
        gpu::setDefaultDevice(nullptr);
    }

    // One display tick with the lanes moved on.
    void step()
    {
        ++ticks;
        const float phase = float(ticks % 7) / 7.0f;
        show->state.musicalDynamics.bandDrive = {phase, 1.0f - phase, 0.5f, phase};
        show->state.audio.captureHostTime = clock.now();
        clock.advance(1.0 / 60.0);
        executor.pump();
        settle();
    }
    void settle()
    {
        if (output && output->renderer()) output->renderer()->queue()->waitUntilIdle(10.0);
        executor.pump();
    }

    ImGuiTestWindow& window;
    TempDir dir;
    DefaultsStore defaults{dir / "defaults.json"};
    ManualClock clock{1000.0};
    MainExecutor executor{clock};
    OneScreen screens;
    GeneratedVisualPipelineSetBuilders builders;
    VisualBackendFactory factory;
    std::shared_ptr<LanesShow> show = std::make_shared<LanesShow>();
    std::shared_ptr<ProfessionalOutputController> output;
    int ticks = 0;
};

} // namespace velorama::testing
