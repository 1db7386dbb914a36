/*
 * Gathers the fakes an output controller talks to in one fixture, so that a test changes a fake
 * and reads the effect from the controller, the session's records or a surface's fields. SetUp
 * leaves `output` empty: makeOutput has to run before surface(), which registers with the
 * controller that exists at that moment. Time moves only when a test advances the clock, and
 * finished GPU work reaches the controller when the executor is pumped. The controller is given
 * pointers to the fixture's thermal reader and executor, so it has to be destroyed before them.
 */
#pragma once

// The output controller on a headless GPU with the paint worlds of
// RendererTestSupport: a real defaults file, fake screens, a fake session, a
// thermal reader over a fake sysfs, a memory source the test fires, and
// surfaces in offscreen SDL windows. The ManualClock drives the scheduler and
// the frame loop; tests pump the executor.

#include "RendererTestSupport.h"

#include "output/ProfessionalOutputController.h"
#include "platform/DefaultsStore.h"
#include "rendering/ThermalStateReader.h"
#include "support/FakeScreens.h"
#include "support/TempDir.h"

#include <SDL.h>

#include <cstdlib>

namespace velorama::testing {

class FakeSession final : public ProfessionalOutputSession {
public:
    // Hands out the public member itself, so a test that edits `state` between ticks needs no
    // further call for a later read to see the change.
    const PerformanceSessionState& outputState() const override { return state; }
    const VisualDocument& outputDocument() const override { return document; }
    std::optional<std::filesystem::path> managedMediaRoot() const override { return std::nullopt; }
    struct Latency {
        double analysisHostTime = 0, frameStart = 0, completion = 0;
    };
    void traceLatency(double analysisHostTime, double frameStart, double completion) override
    {
        // The counter and the list grow together, one entry for each reported frame.
        ++latencies;
        latencyRecords.push_back({analysisHostTime, frameStart, completion});
    }
    struct Telemetry {
        double frame = 0, render = 0, gpu = 0;
        VisualQualityTier quality = VisualQualityTier::ultra;
        std::string reason;
        uint64_t dropped = 0;
    };
    void publishRenderTelemetry(double frame, double render, double gpu, VisualQualityTier quality,
                                const std::string& reason, uint64_t dropped) override
    {
        telemetry.push_back({frame, render, gpu, quality, reason, dropped});
    }

    PerformanceSessionState state;
    VisualDocument document;
    int latencies = 0;
    std::vector<Latency> latencyRecords;
    std::vector<Telemetry> telemetry;
};

// A surface in its own offscreen window; it accepts frames unless told not to.
class FakeSurface final : public OutputPresentationSurface {
public:
    FakeSurface(OutputPresentationRole role, const char* title) : role_(role)
    {
        window = SDL_CreateWindow(title, 0, 0, 64, 36, SDL_WINDOW_SHOWN);
    }
    ~FakeSurface() override
    {
        // SDL_CreateWindow returns null when it fails, hence the check. The window has to go while
        // the video subsystem is still up.
        if (window) SDL_DestroyWindow(window);
    }
    OutputPresentationRole role() const override { return role_; }
    bool isAcceptingFrames() const override { return accepting; }
    SDL_Window* hostWindow() const override { return window; }
    bool isHidden() const override { return hidden; }
    bool isReadyForFrame() const override { return ready; }
    bool present(const std::shared_ptr<gpu::Texture>& master, const std::shared_ptr<gpu::Texture>&,
                 gpu::CommandBuffer& buffer) override
    {
        // Counted before the answer is given, so a refused frame still raises `presented`. Tests
        // use this to tell a frame that was offered from one that was shown.
        ++presented;
        label = buffer.label();
        // Shares ownership of the texture, which therefore lives at least until the next present
        // or the end of the surface.
        lastMaster = master;
        return accepts;
    }

    SDL_Window* window = nullptr;
    std::string label;
    std::shared_ptr<gpu::Texture> lastMaster;
    bool accepting = true;
    bool hidden = false;
    // The answer present() gives once a frame has been rendered. `accepting` and `ready` are
    // separate: they answer the queries isAcceptingFrames and isReadyForFrame.
    bool accepts = true;
    bool ready = true;
    int presented = 0;

private:
    OutputPresentationRole role_;
};

// A memory-pressure source the test fires on the main thread.
class FiredMemorySource final : public MemoryPressureSource {
public:
    explicit FiredMemorySource(std::shared_ptr<EventHandler> slot) : slot_(std::move(slot)) {}
    // The controller owns the source, out of the test's reach, so the handler goes into a slot
    // that the fixture shares.
    void resume(EventHandler handler) override { *slot_ = std::move(handler); }
    // Empties the slot, so a test can check `*memoryHandler` before calling it.
    void cancel() override { *slot_ = nullptr; }

private:
    std::shared_ptr<EventHandler> slot_;
};

class OutputControllerTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // The final 0 keeps a driver already chosen in the environment. This has to come before
        // SDL_InitSubSystem, which picks the driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screens.list = {fakeScreen("stage", 128, 72)};
        setThermal("45000", false);
    }
    void TearDown() override
    {
        // The controller goes first, then the surfaces with their windows, and SDL's video
        // subsystem last, because each step needs what the later ones remove.
        output.reset();
        surfaces.clear();
        RendererTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Can be called again after output.reset() for a fresh controller on the same defaults, clock
    // and screens. Without a renderer, `output->renderer()` is null, which settle() allows for.
    void makeOutput(bool withRenderer = true)
    {
        ProfessionalOutputControllerServices s{*defaults, screens, clock, RenderingResolutionProfile::apple9AndAbove,
                                               &thermal, [this] { ++schedulerUpdates; }, &executor};
        if (withRenderer) {
            s.renderer.emplace(services());
            // Has to be set before the services are moved into the controller below.
            if (shaderFolder) s.renderer->shaders = shaderFolder;
        }
        auto slot = memoryHandler;
        // Captures the shared slot by value, so the factory and each source it makes keep the slot
        // alive without referring to the fixture.
        s.memoryPressureSource = [slot] { return std::make_unique<FiredMemorySource>(slot); };
        output = std::make_unique<ProfessionalOutputController>(std::move(s));
        output->setSession(session);
    }

    std::shared_ptr<FakeSurface> surface(OutputPresentationRole role, const char* title = "surface")
    {
        auto made = std::make_shared<FakeSurface>(role, title);
        surfaces.push_back(made);
        output->registerSurface(made);
        return made;
    }

    // One zone at `milliCelsius` with a passive trip at 90 °C and a critical one at 100 °C.
    void setThermal(const std::string& milliCelsius, bool lowPower)
    {
        // Lays the files out as Linux does under /sys, with temperatures in thousandths of a
        // degree: "45000" is 45 °C. Calling this again overwrites them, which is how a test heats
        // the machine midway.
        const auto zone = sys.path() / "class" / "thermal" / "thermal_zone0";
        writeFile(zone / "temp", milliCelsius + "\n");
        writeFile(zone / "mode", "enabled\n");
        writeFile(zone / "trip_point_0_type", "passive\n");
        writeFile(zone / "trip_point_0_temp", "90000\n");
        writeFile(zone / "trip_point_1_type", "critical\n");
        writeFile(zone / "trip_point_1_temp", "100000\n");
        writeFile(sys.path() / "firmware" / "acpi" / "platform_profile", lowPower ? "low-power\n" : "balanced\n");
    }

    // Every command buffer the GPU has finished completes, and its frame is finished.
    void settle()
    {
        // The wait comes before the pump, so that completions of work just finished are delivered
        // in the same call. It gives up after 20 seconds.
        if (output && output->renderer()) output->renderer()->queue()->waitUntilIdle(20.0);
        executor.pump();
    }

    TempDir dir;
    std::unique_ptr<DefaultsStore> defaults = std::make_unique<DefaultsStore>(dir / "defaults.json");
    TempDir sys;
    // Declared after `sys`, whose path its initialiser reads: members are initialised in the order
    // of declaration.
    ThermalStateReader thermal{clock, sys.path(), 0.0};
    FakeScreens screens;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<MemoryPressureSource::EventHandler> memoryHandler =
        std::make_shared<MemoryPressureSource::EventHandler>();
    int schedulerUpdates = 0;
    std::optional<std::filesystem::path> shaderFolder;   // the renderer's, when a test needs its own
    std::vector<std::shared_ptr<FakeSurface>> surfaces;
    std::unique_ptr<ProfessionalOutputController> output;
};

} // namespace velorama::testing
