/*
 * Runs the onboarding view against a session and checks how its steps (source, response, live set)
 * start and end a calibration, restore the session and report completion. Most tests use the
 * Introduction fixture, where a rig supplies audio sources that wait to be released or failed, a
 * clock moved by hand and an executor pumped by hand. Input goes into a drawn frame, the executor
 * is then pumped, and the model, session and probe are read. Two tests stand apart: one attaches a
 * real output to the previews, the other connects through a PulseAudio test server.
 */
#include "ui/help/VeloramaOnboardingView.h"

#include "../PreviewOutputRig.h"

#include "audio/AudioSourceFailure.h"
#include "audio/AudioSourceManager.h"
#include "audio/CaptureTestSupport.h"
#include "model/catalog/WorldCollection.h"
#include "session/SessionRig.h"
#include "support/PulseTestServer.h"
#include "support/SdlKeyEvents.h"
#include "support/TempDir.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <backends/imgui_impl_sdl.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace velorama;
using namespace velorama::ui;
using velorama::testing::ImGuiTestWindow;
using velorama::testing::LayoutAudit;
using velorama::testing::SessionRig;

namespace {

// The world the session switches to while calibrating. Tests compare the active world with it to
// see a calibration begin and end.
const VisualSystemID glacierRun("local.tolvik.velorama.visual.glacier-run");

// The rig, window and probe live for the whole test, while the view is made by open() and may be
// dropped and opened again. The rig is declared first and so destroyed last, after the view that
// refers to its session.
class Introduction : public ::testing::Test {
protected:
    Introduction()
    {
        window = std::make_unique<ImGuiTestWindow>(980, 780);
        DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        DirectTheme::applyStyle(ImGui::GetStyle());
        probe = std::make_unique<WidgetProbe>();
        rig.startAndPerform();
        // Start away from the calibration world, so its coming and going shows.
        for (const auto& world : WorldCollection::defaultOrder())
            if (world != glacierRun) {
                rig.session->selectVisualSystem(world);
                break;
            }
        rig.executor.pump();
    }
    // The view goes first, and the pump then runs whatever its departure queued while the rig is
    // still whole.
    ~Introduction() override
    {
        view.reset();
        rig.executor.pump();
    }

    // May be called repeatedly in one test, each call replacing the view. It clears dismissed but
    // not completions, so a test that opens several times resets that count itself.
    void open(bool startsWithCalibration = false)
    {
        VeloramaOnboardingModel::Services services{*rig.session};
        services.defaults = rig.defaults.get();
        services.systemReduceMotion = false;
        // With recordsPrivacy off the service is left as it was constructed, and the desktop
        // settings program is really started.
        if (recordsPrivacy) services.openPrivacySettings = [this](AudioSourceKind kind) { privacy.push_back(kind); };
        view = std::make_unique<VeloramaOnboardingView>(services, VeloramaOnboardingView::Surfaces{nullptr,
                                                        window->sdlWindow(), nullptr},
                                                        [this] { ++completions; }, startsWithCalibration);
        dismissed = false;
        // Tests drop the view and may still draw, hence the check for null. A false return from
        // draw() means the view wants to close; the flag stays set until the next open().
        widgets = [this] {
            if (view && !view->draw(view->size())) dismissed = true;
        };
        frame();
    }

    // Pumping after the draw runs the work that handling input has queued, so checks can follow
    // directly.
    void frame()
    {
        window->frame(widgets);
        rig.executor.pump();
    }
    // Key down and key up each get their own frame and pump, so the press is fully handled before
    // the release arrives.
    void press(SDL_Keycode key)
    {
        SDL_Event down = velorama::testing::keyDown(window->sdlWindow(), key);
        ImGui_ImplSDL2_ProcessEvent(&down);
        frame();
        SDL_Event up = velorama::testing::keyUp(window->sdlWindow(), key);
        ImGui_ImplSDL2_ProcessEvent(&up);
        frame();
    }
    // Uses the rectangle from an earlier frame, so the control must have been drawn already. After
    // a change of step, call frame() first. A failed assertion ends click() but not the test.
    void click(const char* identifier)
    {
        const auto rect = probe->rect(identifier);
        ASSERT_TRUE(rect) << identifier;
        window->click(rect->center(), widgets);
        rig.executor.pump();
    }
    VeloramaOnboardingModel& model() { return view->model(); }
    const PerformanceSessionState& state() { return rig.session->state(); }

    SessionRig rig;
    std::unique_ptr<ImGuiTestWindow> window;
    std::unique_ptr<WidgetProbe> probe;
    std::unique_ptr<VeloramaOnboardingView> view;
    std::function<void()> widgets;
    bool dismissed = false;
    int completions = 0;
    bool recordsPrivacy = true;
    std::vector<AudioSourceKind> privacy;
};

} // namespace

TEST_F(Introduction, KeyOneConnectsSystemAudioAndTheResponseStepCalibratesUntilContinue)
{
    const VisualSystemID before = state().activeVisualSystemID;
    // Calibration changes both the world and auto mode. Unless the test starts on another world
    // with auto mode on, neither the change nor the restoring could be seen.
    ASSERT_NE(before, glacierRun);
    ASSERT_TRUE(state().autoModeEnabled);
    open();
    EXPECT_EQ(view->size().y, 640.0f);
    // Counted before the key press, so one more source proves that "1" started a connection, and
    // an unchanged count later proves that "2" did not.
    const size_t made = rig.made.size();

    press(SDLK_1);
    ASSERT_EQ(model().connectingSource(), AudioSourceKind::systemAudio);
    ASSERT_EQ(rig.made.size(), made + 1);
    EXPECT_EQ(rig.latestSource()->descriptor().id, "system-audio");
    // Meanwhile "2", Escape and the footer do nothing.
    press(SDLK_2);
    EXPECT_EQ(rig.made.size(), made + 1);
    EXPECT_EQ(model().connectingSource(), AudioSourceKind::systemAudio);
    press(SDLK_ESCAPE);
    EXPECT_FALSE(dismissed);
    click("onboarding.footer");
    EXPECT_EQ(model().step(), OnboardingStep::source);

    // The source has been held in its starting state. Releasing it lets the start succeed, the
    // pump delivers the result, and the frame draws the response step.
    rig.latestSource()->release();
    rig.executor.pump();
    frame();
    EXPECT_EQ(model().step(), OnboardingStep::response);
    EXPECT_EQ(view->size().y, 780.0f);
    EXPECT_TRUE(rig.session->isCalibrating());
    EXPECT_EQ(state().activeVisualSystemID, glacierRun);
    EXPECT_FALSE(state().autoModeEnabled);

    // Continue ends the calibration and gives back the world and auto mode from before it. It
    // leads to the live set, so nothing has been completed yet.
    click("onboarding.footer");
    frame();
    EXPECT_EQ(model().step(), OnboardingStep::liveSet);
    EXPECT_FALSE(rig.session->isCalibrating());
    EXPECT_EQ(state().activeVisualSystemID, before);
    EXPECT_TRUE(state().autoModeEnabled);
    EXPECT_EQ(completions, 0);
}

TEST_F(Introduction, ARefusedSourceShowsTheBannerLogsItAndOffersTheDesktopSettings)
{
    open();
    press(SDLK_2);
    ASSERT_EQ(model().connectingSource(), AudioSourceKind::microphone);
    // The refusal reaches the model through the executor, so the pump has to come before the
    // checks. The model then stays on the source step and remembers which kind failed, which the
    // privacy button needs to pick its panel.
    rig.latestSource()->fail(AudioSourceFailure::permissionDenied());
    rig.executor.pump();
    frame();
    const std::string text = AudioSourceFailure::permissionDenied().errorDescription();
    EXPECT_EQ(model().errorMessage(), text);
    EXPECT_EQ(model().failedSourceKind(), AudioSourceKind::microphone);
    EXPECT_FALSE(model().connectingSource());
    EXPECT_EQ(model().step(), OnboardingStep::source);
    EXPECT_TRUE(rig.recorded("Failure: Audio onboarding: " + text)) << ::testing::PrintToString(rig.records());
    EXPECT_FALSE(rig.session->isCalibrating());

    click("onboarding.privacy");
    // Stops here if nothing was recorded, since the next line reads the first entry.
    ASSERT_EQ(privacy.size(), 1u);
    EXPECT_EQ(privacy[0], AudioSourceKind::microphone);

    // Choosing a card again clears the banner at once.
    press(SDLK_1);
    EXPECT_FALSE(model().errorMessage());
    EXPECT_FALSE(probe->rect("onboarding.privacy"));
}

TEST_F(Introduction, OpenPrivacySettingsStartsTheDesktopSettingsProgramFromThePath)
{
    // Has to be set before open(), which reads it once while building the services.
    recordsPrivacy = false;
    velorama::testing::TempDir bin;
    const auto program = bin / "gnome-control-center";
    std::ofstream(program) << "#!/bin/sh\necho \"[$*]\" >> \"" << (bin / "calls.log").string() << "\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    velorama::testing::ScopedEnv path("PATH", bin.path().string().c_str());
    open();
    press(SDLK_1);
    rig.latestSource()->fail(AudioSourceFailure::permissionDenied());
    rig.executor.pump();
    frame();
    click("onboarding.privacy");
    std::string calls;
    // Waits up to 500 times 20 ms, ten seconds, for the separate program to write its log, and
    // stops at the first text.
    for (int i = 0; i < 500 && calls.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A new stream for each round: inserting a missing or empty file sets the fail bit, and a
        // reused stream would then take no more text.
        std::stringstream read;
        read << std::ifstream(bin / "calls.log").rdbuf();
        calls = read.str();
    }
    EXPECT_EQ(calls, "[sound]\n");

    // Without any settings program nothing happens, and nothing breaks.
    velorama::testing::TempDir empty;
    velorama::testing::ScopedEnv nowhere("PATH", empty.path().string().c_str());
    click("onboarding.privacy");
    frame();
    EXPECT_FALSE(dismissed);
}

TEST_F(Introduction, EscapeEndsTheCalibrationAndALateConnectionChangesNothing)
{
    open();
    click("onboarding.footer");  // Continue Without Live Audio
    frame();
    ASSERT_EQ(model().step(), OnboardingStep::response);
    ASSERT_TRUE(rig.session->isCalibrating());
    // Escape works now because no source is connecting; during a connection it is ignored.
    press(SDLK_ESCAPE);
    EXPECT_TRUE(dismissed);
    // The session is checked once the view is gone and the executor has run, when the previous
    // world must be back.
    view.reset();
    rig.executor.pump();
    EXPECT_FALSE(rig.session->isCalibrating());
    EXPECT_NE(state().activeVisualSystemID, glacierRun);

    // Closed before a slow selection ends: its success begins nothing.
    open();
    press(SDLK_1);
    // Kept in a local so that the start can be completed after the view that asked for it is gone.
    auto source = rig.latestSource();
    ASSERT_TRUE(source && source->isStarting());
    view.reset();
    rig.executor.pump();
    // The success arrives with no view left to receive it, so neither the calibration nor auto
    // mode may change.
    source->release();
    rig.executor.pump();
    EXPECT_FALSE(rig.session->isCalibrating());
    EXPECT_TRUE(state().autoModeEnabled);
}

TEST_F(Introduction, BoostReadsTrueOnlyForItsExactProfileAndStandardStoresOnes)
{
    open();
    auto& tuning = rig.session->audioSourceManager().tuning();
    struct Case {
        float bass, sensitivity, strength;
        bool boost;
    };
    // The first row is the boost profile. The next three each differ from it in one value
    // (strength 1.4, sensitivity 1.31, bass 1.9), so each value is shown to count, and a near
    // match is not enough.
    const Case cases[] = {{2.0f, 1.3f, 1.5f, true}, {2.0f, 1.3f, 1.4f, false}, {2.0f, 1.31f, 1.5f, false},
                          {1.9f, 1.3f, 1.5f, false}, {1.0f, 1.0f, 1.0f, false}};
    for (const auto& c : cases) {
        tuning.updateAudioResponse(c.bass, c.sensitivity, c.strength);
        EXPECT_EQ(model().boost(), c.boost) << c.bass << " " << c.sensitivity << " " << c.strength;
        EXPECT_EQ(model().panelInputs().boost.get(), c.boost);
    }
    // The panel's switch writes whole profiles: on stores 2.0, 1.3 and 1.5, off stores three ones,
    // whatever was set before.
    model().panelInputs().boost.set(true);
    EXPECT_EQ(tuning.audioResponse(), (AudioResponseSettings{2.0f, 1.3f, 1.5f}));
    model().panelInputs().boost.set(false);
    // The raw key is looked up first, so the ones loaded below are known to have been stored.
    const auto stored = rig.audioDefaults.value(std::string(AudioResponseSettings::kDefaultsKey));
    ASSERT_TRUE(stored) << "the response settings were not stored";
    EXPECT_EQ(AudioResponseSettings::load(rig.audioDefaults), (AudioResponseSettings{1.0f, 1.0f, 1.0f}));
}

TEST_F(Introduction, ApplyingTheSuggestionSetsTheGainAndMeasuresAgainAndWithoutOneDoesNothing)
{
    open();
    auto& manager = rig.session->audioSourceManager();
    auto& measurement = manager.liveCalibration();
    const double gain = manager.tuning().analysisGainDecibels();
    // Nothing has been measured, so there is no suggestion: the gain stays and no measurement
    // begins.
    model().applySuggestedGain();
    EXPECT_EQ(manager.tuning().analysisGainDecibels(), gain);
    EXPECT_FALSE(measurement.isMeasuring());

    // A quiet but steady signal: the measurement suggests raising the gain.
    measurement.start(rig.clock.now());
    // Feeds 260 readings 0.08 s apart, which spans 20.8 s. The times are passed in directly, so
    // the rig's clock does not have to move.
    for (int i = 1; i <= 260; ++i) measurement.ingest(0.2f, gain, rig.clock.now() + 0.08 * i);
    const auto suggestion = measurement.suggestedGain();
    ASSERT_TRUE(suggestion);
    // A suggestion equal to the present gain would make the check after applying it pass without
    // any change.
    ASSERT_NE(*suggestion, gain);
    model().panelInputs().applyGain();
    EXPECT_EQ(manager.tuning().analysisGainDecibels(), *suggestion);
    EXPECT_TRUE(measurement.isMeasuring()) << "a fresh measurement checks the new gain";
    EXPECT_EQ(measurement.progress(), 0.0);
}

TEST_F(Introduction, EnterVeloramaCompletesOnceAfterItsDepartureOrAtOnceWithReducedMotion)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        // open() passes false for the system's reduced motion, so this stored preference is what
        // differs between the two rounds. It is set before the view is made.
        rig.defaults->set(VeloramaOnboardingModel::reduceMotionPreferenceKey, reduced);
        completions = 0;
        open();
        // Three footer clicks lead from source to response, to the live set and into the
        // departure. The frames between them draw the next step, so each click finds the current
        // footer.
        click("onboarding.footer");
        frame();
        click("onboarding.footer");
        frame();
        ASSERT_EQ(model().step(), OnboardingStep::liveSet);
        click("onboarding.footer");
        // A second finish while departing must not lead to a second completion.
        model().finish();
        EXPECT_TRUE(model().isDeparting());
        if (!reduced) {
            EXPECT_EQ(completions, 0);
            // Brackets the departure on the rig's clock: nothing has completed after 0.37 s, and
            // completion has come by 0.39 s. With reduced motion it is already there without
            // moving the clock.
            rig.clock.advance(0.37);
            rig.executor.pump();
            EXPECT_EQ(completions, 0);
            rig.clock.advance(0.02);
            rig.executor.pump();
        }
        EXPECT_EQ(completions, 1);
        // A further second would bring out a completion still waiting on the clock.
        rig.clock.advance(1.0);
        rig.executor.pump();
        EXPECT_EQ(completions, 1);
        view.reset();
        rig.executor.pump();
    }
}

// Opened this way, the footer on the response step completes the introduction, while in the normal
// run the same footer moves on to the live set and completes nothing.
TEST_F(Introduction, StartingWithCalibrationOpensOnResponseAndContinueFinishes)
{
    open(true);
    frame();
    EXPECT_EQ(model().step(), OnboardingStep::response);
    EXPECT_TRUE(rig.session->isCalibrating());
    click("onboarding.footer");
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(rig.session->isCalibrating());
}

TEST_F(Introduction, EveryStepFitsItsSizeWithoutCrossingOrOverlapping)
{
    open();
    for (const auto step : {OnboardingStep::source, OnboardingStep::response, OnboardingStep::liveSet}) {
        SCOPED_TRACE(VeloramaOnboardingModel::stepTitle(step));
        // The view opens on the source step, so that one is audited as it stands and the model is
        // moved to the other two.
        if (step != OnboardingStep::source) model().goToStep(step);
        rig.clock.advance(1.0);
        frame();
        LayoutAudit audit(*window, *probe);
        // The cards are buttons their texts lie on.
        audit.backgrounds = {"preview.box", "onboarding.systemAudio", "onboarding.audioInput"};
        // On the response step the wheel turns over the panel's controls.
        if (const auto gain = probe->rect("calibration.gain")) audit.scrollAt = gain->center();
        const auto problems = audit.run(widgets);
        EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
    }
}

// Builds its own window and output instead of using the fixture, whose view is given no output to
// present on.
TEST(IntroductionOnTheOutput, ThePreviewsNeverBecomeTheStageNorPauseTheWorkspacePreview)
{
    ImGuiTestWindow window(980, 780);
    DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    velorama::testing::PreviewOutputRig output(window);
    SessionRig rig;
    rig.startAndPerform();
    // Read before the view exists, as the values that must hold unchanged through each step.
    const auto stage = output.output->stageScreen();
    const bool stageSurface = output.output->hasVisibleStageSurface();
    const bool paused = output.output->isLaptopPreviewPaused();

    VeloramaOnboardingModel::Services services{*rig.session};
    services.systemReduceMotion = true;
    VeloramaOnboardingView view(services, {output.output, window.sdlWindow(), nullptr}, [] {}, false);
    // Asks the output anew at each call, since the set of surfaces may change with the step.
    const auto surfaces = [&] { return output.output->presentationSurfaces().surfaces(); };
    for (const auto step : {OnboardingStep::source, OnboardingStep::response, OnboardingStep::liveSet}) {
        SCOPED_TRACE(VeloramaOnboardingModel::stepTitle(step));
        view.model().goToStep(step);
        // Repeats drawing, pumping and stepping the output, so that surfaces given up or taken on
        // by the change of step have settled before they are counted.
        for (int i = 0; i < 3; ++i) {
            window.frame([&] { view.draw(view.size()); });
            rig.executor.pump();
            output.step();
        }
        ASSERT_EQ(surfaces().size(), 1u) << "one preview at a time: the background or the panel's";
        EXPECT_EQ(surfaces().front()->role(), OutputPresentationRole::preview);
        EXPECT_EQ(output.output->stageScreen().has_value(), stage.has_value());
        // Compared when both screens exist; a screen that appeared or vanished is already reported
        // by the check above.
        if (stage && output.output->stageScreen()) { EXPECT_EQ(output.output->stageScreen()->identity, stage->identity); }
        EXPECT_EQ(output.output->hasVisibleStageSurface(), stageSurface);
        EXPECT_EQ(output.output->isLaptopPreviewPaused(), paused);
    }
}

// Goes through the audio server instead of the rig's held sources, so results arrive in their own
// time and the test waits for them with pumpUntil.
TEST(IntroductionOverPulseAudio, KeyOneConnectsSystemAudioAndTwoWaitsMeanwhile)
{
    // Declared first, so it is in place before the server and the stores are created and stays
    // until they are gone.
    velorama::testing::ScopedXdgHome xdg;
    velorama::testing::PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    velorama::testing::TempDir dir;
    DefaultsStore defaults(dir / "session.json");
    DefaultsStore standard(dir / "standard.json");
    LiveSetController liveSet(defaults, WorldCollection::defaultOrder());
    MainExecutor executor;
    velorama::testing::RecordingOutput recording;
    // Declared after the stores, live set, executor and output it is given, and therefore
    // destroyed before them.
    PerformanceSession session({liveSet, defaults, standard, executor, recording, {}, TraceConfiguration{}});
    session.start();
    // The session becomes ready through work on the executor, and the performance is begun after
    // that.
    ASSERT_TRUE(velorama::testing::pumpUntil(
        executor, [&] { return session.state().phase.is(PerformanceSessionPhase::Case::ready); }));
    session.beginPerformance();
    for (const auto& world : WorldCollection::defaultOrder())
        if (world != glacierRun) {
            session.selectVisualSystem(world);
            break;
        }
    executor.pump();
    const VisualSystemID before = session.state().activeVisualSystemID;

    ImGuiTestWindow window(980, 780);
    DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
    WidgetProbe probe;
    VeloramaOnboardingModel::Services services{session};
    services.systemReduceMotion = true;
    VeloramaOnboardingView view(services, {nullptr, window.sdlWindow(), nullptr}, [] {}, false);
    const auto frame = [&] {
        window.frame([&] { view.draw(view.size()); });
        executor.pump();
    };
    // Unlike frame(), this does not pump the executor. Whatever the connection posts there waits,
    // so "2" arrives while "1" is still connecting.
    const auto press = [&](SDL_Keycode key) {
        SDL_Event down = velorama::testing::keyDown(window.sdlWindow(), key);
        ImGui_ImplSDL2_ProcessEvent(&down);
        window.frame([&] { view.draw(view.size()); });
        SDL_Event up = velorama::testing::keyUp(window.sdlWindow(), key);
        ImGui_ImplSDL2_ProcessEvent(&up);
        window.frame([&] { view.draw(view.size()); });
    };
    frame();
    press(SDLK_1);
    ASSERT_EQ(view.model().connectingSource(), AudioSourceKind::systemAudio);
    press(SDLK_2);
    EXPECT_EQ(view.model().connectingSource(), AudioSourceKind::systemAudio);
    // Ends on an error as well as on success, so a failed connection is reported with its message
    // below and not as a timeout.
    ASSERT_TRUE(velorama::testing::pumpUntil(executor, [&] {
        frame();
        return view.model().step() == OnboardingStep::response || view.model().errorMessage().has_value();
    })) << "the connection never ended";
    ASSERT_FALSE(view.model().errorMessage()) << *view.model().errorMessage();
    EXPECT_EQ(session.audioSourceManager().selectedSourceID(), std::optional<std::string>("system-audio"));
    // The server's own view of the recording stream shows that the connection reached it and not
    // just the model.
    EXPECT_GE(server.streamsOfApplication("source-outputs"), 1) << "no recording stream on the server";
    // The step may change before the session has begun calibrating, so the test waits for that
    // separately.
    ASSERT_TRUE(velorama::testing::pumpUntil(executor, [&] { return session.isCalibrating(); }));
    EXPECT_EQ(session.state().activeVisualSystemID, glacierRun);
    EXPECT_FALSE(session.state().autoModeEnabled);

    view.model().continueFromResponse();
    ASSERT_TRUE(velorama::testing::pumpUntil(executor, [&] { return view.model().step() == OnboardingStep::liveSet; }));
    EXPECT_FALSE(session.isCalibrating());
    EXPECT_EQ(session.state().activeVisualSystemID, before);
    EXPECT_TRUE(session.state().autoModeEnabled);

    bool stopped = false;
    // Stopping reports back through the executor. Waiting for it lets the callback write to the
    // local flag while that flag still exists.
    session.audioSourceManager().stop([&] { stopped = true; });
    EXPECT_TRUE(velorama::testing::pumpUntil(executor, [&] { return stopped; }));
}
