// The output's telemetry: smoothing, the publication throttle, the
// render-output lines read back from the log, and the hand-over to the session.

#include "OutputControllerTestSupport.h"

#include "platform/Logger.h"

#include <gtest/gtest.h>

#include <regex>

using namespace velorama;
using namespace velorama::testing;

namespace {

constexpr const char* thermalReason = "Thermal protection · background preparation stopped; scene fidelity preserved";

// Render-output lines with the clock time they were written at.
struct LogCapture {
    explicit LogCapture(const Clock& clock)
    {
        setLogSink([this, &clock](LogLevel, std::string_view line) {
            if (line.find("[render-output]") != std::string_view::npos) lines.push_back({clock.now(), std::string(line)});
        });
    }
    ~LogCapture() { setLogSink(nullptr); }

    struct Line {
        double time;
        std::string text;
    };
    std::vector<Line> tagged(std::string_view tag) const
    {
        std::vector<Line> found;
        for (const auto& line : lines)
            if (line.text.find(std::string(tag) + " ") != std::string::npos) found.push_back(line);
        return found;
    }
    std::vector<Line> lines;
};

// The controller without a GPU: no renderer, no executor, no thermal reader.
struct TelemetryRig {
    TempDir dir;
    DefaultsStore defaults{dir / "defaults.json"};
    FakeScreens screens;
    ManualClock clock;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    ProfessionalOutputController output{ProfessionalOutputControllerServices{
        defaults, screens, clock, RenderingResolutionProfile::apple9AndAbove, nullptr, [] {}}};

    TelemetryRig()
    {
        screens.list = {fakeScreen("Stage", 1920, 1080)};
        output.setSession(session);
    }
    void frame(double cadence = 1.0 / 60.0, double render = 0.004, double gpu = 0.003)
    {
        output.publishTelemetry(render, cadence, gpu);
    }
};

} // namespace

TEST(OutputTelemetry, SmoothsEveryCallAndPublishesAtMostEveryQuarterSecond)
{
    TelemetryRig rig;
    std::vector<size_t> published;
    for (int i = 0; i < 4; ++i) {
        rig.frame(0.02, 0.01, 0.005);
        published.push_back(rig.session->telemetry.size());
        rig.clock.advance(0.1);
    }
    // The first publishes, the next two only smooth, the fourth (0.3 s on) publishes again.
    EXPECT_EQ(published, (std::vector<size_t>{1, 1, 1, 2}));

    double cadence = 1.0 / 60.0, render = 0, gpu = 0;
    for (int i = 0; i < 4; ++i) {
        cadence = 0.82 * cadence + 0.18 * 0.02;
        render = 0.82 * render + 0.18 * 0.01;
        gpu = 0.82 * gpu + 0.18 * 0.005;
    }
    EXPECT_DOUBLE_EQ(rig.output.telemetryCadenceDuration(), cadence);
    EXPECT_DOUBLE_EQ(rig.output.telemetryRenderDuration(), render);
    EXPECT_DOUBLE_EQ(rig.output.telemetryGPUDuration(), gpu);

    // The session gets the averages as they stood at the publication, in order.
    const auto& last = rig.session->telemetry.back();
    EXPECT_DOUBLE_EQ(last.frame, cadence);
    EXPECT_DOUBLE_EQ(last.render, render);
    EXPECT_DOUBLE_EQ(last.gpu, gpu);
    EXPECT_EQ(last.quality, VisualQualityTier::ultra);
    EXPECT_EQ(last.dropped, 0u);
}

TEST(OutputTelemetry, LogLinesHaveTheirFormatAndPacing)
{
    TelemetryRig rig;
    LogCapture log(rig.clock);
    const std::regex performance(
        R"(submissionCadenceFPS=\d+ realFPS=\d+ generatedFPS=\d+ osPresentedFPS=\d+ target=(15|30|60) )"
        R"(gpuMs=\d+\.\d thermal=[0-3] reason=(Chosen settings|Thermal protection · background preparation stopped; scene fidelity preserved))");

    // 25 s of frames at a steady 1/60 s cadence, published every 0.25 s.
    for (int i = 0; i < 1500; ++i) {
        if (i == 900) rig.output.setThermalProtection(ThermalRenderingProtection{.level = 1});
        rig.frame();
        rig.clock.advance(1.0 / 60.0);
    }

    const auto lines = log.tagged("RENDER_PERFORMANCE");
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto text = lines[i].text.substr(lines[i].text.find("RENDER_PERFORMANCE ") + 19);
        EXPECT_TRUE(std::regex_match(text, performance)) << text;
        EXPECT_NE(text.find("submissionCadenceFPS=60 "), std::string::npos) << text;
        // The GPU average starts from 0 and has settled by the second line.
        if (i > 0) { EXPECT_NE(text.find("gpuMs=3.0 "), std::string::npos) << text; }
        if (i > 0) { EXPECT_GE(lines[i].time - lines[i - 1].time, 10.0); }
    }
    // Thermal protection from 15 s on: the line at 20 s gives its reason.
    EXPECT_NE(lines[2].text.find(thermalReason), std::string::npos);
    EXPECT_NE(lines[1].text.find("reason=Chosen settings"), std::string::npos);

    // The configuration is written once, then again only when the reason changed it.
    const auto configurations = log.tagged("RENDER_CONFIG");
    ASSERT_EQ(configurations.size(), 2u);
    const auto& first = configurations[0].text;
    const std::vector<std::string> order{"destination=local", " display=Stage", " requested=", " scene=",
                                         " output=1920x1080", " internal=Preparing renderer", " effectiveFPS=60",
                                         " effects=", " fluid=", " reason=Chosen settings"};
    size_t at = 0;
    for (const auto& piece : order) {
        const auto found = first.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " in " << first;
        at = found + piece.size();
    }
    EXPECT_NE(configurations[1].text.find(std::string("reason=") + thermalReason), std::string::npos);
    EXPECT_NEAR(configurations[1].time, 15.0 + 1000.0, 0.3);

    // The session's text: target and reason, two parts without a renderer.
    EXPECT_EQ(rig.session->telemetry.front().reason, rig.output.frameRateTargetLabel() + " · Chosen settings");
    EXPECT_EQ(rig.session->telemetry.back().reason, rig.output.frameRateTargetLabel() + " · " + thermalReason);
}

TEST(OutputTelemetry, FailureLineAndMissingSessionOrScreen)
{
    TelemetryRig rig;
    rig.screens.list.clear();
    rig.session.reset();
    LogCapture log(rig.clock);
    rig.output.recordGPUFrameResult(std::string("device lost"));
    rig.frame();

    auto failures = log.tagged("RENDER_FAILURE");
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.back().text.find("A GPU output frame failed: device lost"), std::string::npos);
    // The same error at the next publication is not written again.
    rig.clock.advance(0.3);
    rig.frame();
    EXPECT_EQ(log.tagged("RENDER_FAILURE").size(), failures.size());
    const auto configurations = log.tagged("RENDER_CONFIG");
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_NE(configurations[0].text.find(" display=unknown "), std::string::npos);
    EXPECT_NE(configurations[0].text.find(" scene=preparing "), std::string::npos);
    EXPECT_TRUE(rig.output.hasFrameTelemetry());
}

TEST(OutputTelemetry, FrameTelemetryFlagChangesOncePerStart)
{
    TelemetryRig rig;
    std::vector<bool> seen;
    auto subscription = rig.output.observeHasFrameTelemetry([&](const bool& value) { seen.push_back(value); });
    for (int i = 0; i < 5; ++i) {
        rig.frame();
        rig.clock.advance(0.3);
    }
    rig.output.stop();
    for (int i = 0; i < 3; ++i) {
        rig.frame();
        rig.clock.advance(0.3);
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(OutputControllerTest, TelemetryWithARendererAddsItsSizeToTheConstraintText)
{
    makeOutput();
    std::vector<bool> seen;
    auto subscription = output->observeHasFrameTelemetry([&](const bool& value) { seen.push_back(value); });
    output->prepare();
    ASSERT_NE(output->renderer(), nullptr);
    for (int i = 0; i < 3; ++i) {
        output->publishTelemetry(0.004, 1.0 / 60.0, 0.003);
        clock.advance(0.3);
    }
    ASSERT_FALSE(session->telemetry.empty());
    EXPECT_EQ(session->telemetry.back().reason,
              output->frameRateTargetLabel() + " · Chosen settings · " + output->rendererStatusText());
    // One change per prepare, not one per publication.
    EXPECT_EQ(seen, (std::vector<bool>{true}));
}
