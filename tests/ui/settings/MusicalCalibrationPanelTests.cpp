/*
 * Checks the musical calibration panel twice over: its model alone, and the drawn panel inside an
 * ImGui test window. A host object owns the bound values and a set of actions that stay open until
 * the test finishes them, so the busy state can be examined midway. The model queues its actions
 * on the main executor, so a test must pump before an action counts as called, then finish it
 * before busy clears. The view fixture hands the model fresh inputs on every frame and finds
 * widgets by identifier through a probe.
 */
#include "ui/settings/MusicalCalibrationPanel.h"
#include "ui/settings/MusicalCalibrationPanelModel.h"

#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/LayoutAudit.h"
#include "ui/SceneMotionSlider.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace velorama;
using namespace velorama::ui;
using velorama::testing::ImGuiTestWindow;
using velorama::testing::LayoutAudit;
using Model = MusicalCalibrationPanelModel;

namespace {

// The two non-finite inputs for the readouts, which must show dashes instead of converting such a
// value to a whole number.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A measurement fed a steady level for its whole 20 seconds, so it ends with a suggestion.
void measureSteadyMusic(LiveAudioCalibration& measurement, float level)
{
    // Starting at zero makes the loop's times equal to the seconds elapsed in the measurement.
    measurement.start(0.0);
    // The limit lies 0.1 beyond the duration because repeated additions of 0.08 may not land
    // exactly on the end. With 20 seconds, the last sample falls near 20.08, so the measurement is
    // sure to complete.
    for (double t = 0.08; t <= LiveAudioCalibration::kDuration + 0.1; t += 0.08) measurement.ingest(level, 0.0, t);
}

// An action the test holds open: it counts its calls and keeps the last `done`.
struct HeldAction {
    int calls = 0;
    // Set while a call is open and null once it has been finished.
    std::function<void()> done;
    AsyncAction action()
    {
        // The closure keeps a pointer to this object, so a held action must not move or go away
        // while a model can still call it.
        return [this](std::function<void()> finish) {
            ++calls;
            done = std::move(finish);
        };
    }
    void finish()
    {
        // The callback is taken out and the member cleared before it runs. If it started the
        // action again, the new callback would be stored here, and clearing afterwards would lose
        // it. A second finish without a new call does nothing.
        auto finishing = std::move(done);
        done = nullptr;
        if (finishing) finishing();
    }
};

// The host's side: the bound values and the actions.
struct Host {
    LiveAudioCalibration measurement;
    double gain = 0.0, response = 0.5;
    bool boost = false;
    // Copied by value into the inputs, unlike the bindings below, so a change reaches the model
    // only when new inputs are set.
    bool referencePlaying = false;
    HeldAction measure, play, pause, stop;
    int applied = 0;

    // The inputs point back into this host, through both the measurement pointer and the closures,
    // so the host must outlive a model that uses them.
    MusicalCalibrationPanelInputs inputs()
    {
        MusicalCalibrationPanelInputs in;
        in.measurement = &measurement;
        in.gain = {[this] { return gain; }, [this](double v) { gain = v; }};
        in.response = {[this] { return response; }, [this](double v) { response = v; }};
        in.boost = {[this] { return boost; }, [this](bool v) { boost = v; }};
        in.sourceName = "System Audio";
        in.guidance = "Play music on this computer.";
        in.referencePlaying = referencePlaying;
        in.referenceProgress = 0.5;
        in.measure = measure.action();
        in.applyGain = [this] { ++applied; };
        in.playReference = play.action();
        in.pauseReference = pause.action();
        in.stopReference = stop.action();
        return in;
    }
};

} // namespace

TEST(MusicalCalibrationPanelModel, FormatsItsReadoutsAndShowsDashesForValuesThatAreNotFinite)
{
    struct Case {
        std::string shown, expected;
    };
    // Gain and percentages round to the nearest whole number: 0.125 is 12.5 percent and shows 13%.
    // The elapsed time drops its fraction instead, so half of 45 seconds, 22.5, shows 00:22. A
    // value that is not finite keeps its unit and the surrounding text.
    const Case cases[] = {
        {Model::gainText(-3.4), "-3 dB"},
        {Model::gainText(23.6), "24 dB"},
        {Model::gainText(notANumber), "-- dB"},
        {Model::suggestionText(-12), "Suggested gain: -12 dB"},
        {Model::suggestionText(0), "Suggested gain: 0 dB"},
        {Model::suggestionText(24), "Suggested gain: 24 dB"},
        {Model::suggestionText(inf), "Suggested gain: -- dB"},
        {Model::responseText(0.125), "13%"},
        {Model::responseText(0.754), "75%"},
        {Model::responseText(0.0), "0%"},
        {Model::responseText(1.0), "100%"},
        {Model::responseText(notANumber), "--%"},
        {Model::referenceTimeText(0.0), "00:00 / 00:45"},
        {Model::referenceTimeText(0.5), "00:22 / 00:45"},
        {Model::referenceTimeText(1.0), "00:45 / 00:45"},
        {Model::referenceTimeText(notANumber), "00:-- / 00:45"},
        {sceneMotionText(0.005), "Subtle \xC2\xB7 1%"},
        {sceneMotionText(0.004), "Subtle \xC2\xB7 0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);

    EXPECT_EQ(Model::assessmentTitle(AudioCalibrationAssessment::waiting), "Waiting for music");
    EXPECT_EQ(Model::assessmentTitle(AudioCalibrationAssessment::raiseGain), "Too quiet");
    EXPECT_EQ(Model::assessmentTitle(AudioCalibrationAssessment::balanced), "Good signal");
    EXPECT_EQ(Model::assessmentTitle(AudioCalibrationAssessment::lowerGain), "Too hot");
    const ImVec4 waiting = Model::assessmentColor(AudioCalibrationAssessment::waiting);
    EXPECT_FLOAT_EQ(waiting.w, SystemColor::secondaryText.w);
    // Too quiet and too hot are compared by their red channel alone, and the balanced colour only
    // needs a strong green, which leaves some freedom in the exact shades.
    EXPECT_FLOAT_EQ(Model::assessmentColor(AudioCalibrationAssessment::raiseGain).x,
                    Model::assessmentColor(AudioCalibrationAssessment::lowerGain).x);
    EXPECT_GT(Model::assessmentColor(AudioCalibrationAssessment::balanced).y, 0.7f);
}

TEST(MusicalCalibrationPanelModel, SwitchingCalibrationAudioClearsTheMeasurementAndOnlyMyMusicStopsTheReference)
{
    ManualClock clock;
    MainExecutor executor(clock);
    Host host;
    Model model(executor, host.inputs());
    measureSteadyMusic(host.measurement, 0.75f);
    // Without a suggestion at this point, the later check that switching clears it would pass for
    // nothing.
    ASSERT_TRUE(host.measurement.suggestedGain().has_value());

    model.setUsesReference(true);
    EXPECT_FALSE(host.measurement.suggestedGain().has_value());
    EXPECT_EQ(host.measurement.assessment(), AudioCalibrationAssessment::waiting);
    // Pumping first makes the zero counts below meaningful, since a wrongly queued play or stop
    // would have run by now.
    executor.pump();
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(host.play.calls + host.stop.calls, 0);

    // Back to "My Music": the stop runs in a later main-loop task, and busy lasts until it returns.
    measureSteadyMusic(host.measurement, 0.75f);
    model.setUsesReference(false);
    EXPECT_FALSE(host.measurement.suggestedGain().has_value());
    // Busy is set by the call itself, not when the queued task runs, so there is no gap in which
    // another action could be started.
    EXPECT_TRUE(model.isBusy());
    EXPECT_EQ(host.stop.calls, 0);
    executor.pump();
    EXPECT_EQ(host.stop.calls, 1);
    // The stop has been called but its callback is still held, so running the task is not enough
    // to end busy.
    EXPECT_TRUE(model.isBusy());
    host.stop.finish();
    EXPECT_FALSE(model.isBusy());

    // Choosing the mode already shown changes nothing.
    model.setUsesReference(false);
    executor.pump();
    // The count would reach 2 if choosing the current mode queued another stop.
    EXPECT_EQ(host.stop.calls, 1);
}

TEST(MusicalCalibrationPanelModel, AnActionThatReturnsAfterThePanelWentIsHarmless)
{
    MainExecutor executor;
    Host host;
    auto model = std::make_unique<Model>(executor, host.inputs());
    model->measure();
    executor.pump();
    ASSERT_EQ(host.measure.calls, 1);
    // The host still holds the completion callback when the model is destroyed, so calling it next
    // must not touch the dead model.
    model.reset();
    host.measure.finish();

    // The task still runs its action when the panel went before it started.
    model = std::make_unique<Model>(executor, host.inputs());
    model->measure();
    // Here the model goes while its task is still queued. The count of 2 below shows that the task
    // can reach the host's action without the model.
    model.reset();
    executor.pump();
    EXPECT_EQ(host.measure.calls, 2);
    host.measure.finish();
}

namespace {

// Opens the panel in a test window of a chosen size and drives it by clicking widgets where the
// last frame drew them.
class CalibrationPanelView : public ::testing::Test {
protected:
    void open(int width, int height)
    {
        // The window comes first because the font and style calls that follow need a current ImGui
        // context.
        window = std::make_unique<ImGuiTestWindow>(width, height);
        DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        DirectTheme::applyStyle(ImGui::GetStyle());
        probe = std::make_unique<WidgetProbe>();
        model = std::make_unique<Model>(executor, host.inputs());
        // Rebuilding the inputs per frame is how a changed host value reaches the model. The
        // closure dereferences the model, so no frame may be drawn after the model is reset.
        widgets = [this] {
            model->setInputs(host.inputs());
            // A plain filled rectangle stands in for the scene preview, which is enough to test
            // the space given to it.
            MusicalCalibrationPanel(*model, [](ImVec2 min, ImVec2 max) {
                ImGui::GetWindowDrawList()->AddRectFilled(min, max, IM_COL32(40, 70, 110, 255));
            });
        };
        window->frame(widgets);
        // ImGui sizes some items from the previous frame, so a second one lets the layout settle
        // before positions are read.
        window->frame(widgets);
    }

    void click(const char* identifier)
    {
        const auto rect = probe->rect(identifier);
        // A failed assertion leaves only this helper, not the calling test, which then carries on
        // without the click.
        ASSERT_TRUE(rect) << identifier;
        window->click(rect->center(), widgets);
    }

    // Presses the slider near its leading end and lets go.
    void clickNearStart(const char* identifier)
    {
        const auto rect = probe->rect(identifier);
        ASSERT_TRUE(rect) << identifier;
        // Four pixels inside the left edge still hits the slider but puts its value close to the
        // minimum.
        window->click({rect->min.x + 4.0f, rect->center().y}, widgets);
    }

    // Members are destroyed in reverse order, so the model goes before the host and executor it
    // uses, and the executor before its clock.
    ManualClock clock;
    MainExecutor executor{clock};
    Host host;
    std::unique_ptr<ImGuiTestWindow> window;
    std::unique_ptr<WidgetProbe> probe;
    std::unique_ptr<Model> model;
    std::function<void()> widgets;
};

} // namespace

TEST_F(CalibrationPanelView, WhileAnActionRunsOnlyThePickerTheTransportAndTheMeasureButtonAreDisabled)
{
    open(700, 1100);
    measureSteadyMusic(host.measurement, 0.75f);
    // The suggestion button exists only once a measurement has a result, so a frame must be drawn
    // before the probe can find it.
    window->frame(widgets);
    ASSERT_TRUE(probe->rect("calibration.applyGain"));

    click("calibration.measure");
    executor.pump();
    ASSERT_EQ(host.measure.calls, 1);
    ASSERT_TRUE(model->isBusy());

    // Disabled: a second measure, and the picker.
    click("calibration.measure");
    executor.pump();
    // Pumping after the click matters: a second measure that had slipped into the queue would be
    // counted here.
    EXPECT_EQ(host.measure.calls, 1);
    click("calibration.referenceTrack");
    EXPECT_FALSE(model->usesReference());
    // Enabled: the gain slider, the suggestion and the scene motion slider.
    host.gain = 10.0;
    clickNearStart("calibration.gain");
    EXPECT_LT(host.gain, 0.0);
    click("calibration.applyGain");
    EXPECT_EQ(host.applied, 1);
    clickNearStart("sceneMotion.slider");
    EXPECT_LT(host.response, 0.1);

    host.measure.finish();
    // Finishing the action clears busy at once, with no further pump.
    EXPECT_FALSE(model->isBusy());
    click("calibration.referenceTrack");
    EXPECT_TRUE(model->usesReference());
    // The transport belongs to the reference mode just chosen, so it has to be drawn before it can
    // be clicked.
    window->frame(widgets);

    // The transport: plays, then holds the panel busy until the play returns.
    click("calibration.transport");
    executor.pump();
    EXPECT_EQ(host.play.calls, 1);
    click("calibration.transport");
    executor.pump();
    // The sum stays at 1 because the second press neither plays again nor pauses while the first
    // play is open.
    EXPECT_EQ(host.play.calls + host.pause.calls, 1);
    click("calibration.myMusic");
    EXPECT_TRUE(model->usesReference());
    clickNearStart("calibration.gain");
    EXPECT_LT(host.gain, -11.0);
    host.play.finish();

    // Pressed while playing, it pauses.
    host.referencePlaying = true;
    // The playing flag travels with the inputs, so without this frame the press would still be
    // taken as play.
    window->frame(widgets);
    click("calibration.transport");
    executor.pump();
    EXPECT_EQ(host.pause.calls, 1);
    host.pause.finish();
    EXPECT_FALSE(model->isBusy());
}

TEST_F(CalibrationPanelView, SideBySideFromSevenHundredEightyFourPointsElseOneColumnAndNothingCrossesOrOverlaps)
{
    struct Case {
        int width, height;
        bool wide, reference;
    };
    // 783 and 784 sit on either side of the switch between the two arrangements.
    const Case cases[] = {
        {700, 1100, false, false}, {783, 1100, false, false}, {700, 1100, false, true},
        {784, 560, true, false},   {840, 560, true, false},    {940, 560, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.reference ? " reference" : " my music"));
        // Repeated per case because choosing the reference track clears the measurement. It runs
        // before the panel opens, so the suggestion is part of the layout from the first frame.
        measureSteadyMusic(host.measurement, 0.75f);
        open(c.width, c.height);
        if (c.reference) {
            click("calibration.referenceTrack");
            executor.pump();
        }
        ASSERT_EQ(model->usesReference(), c.reference);
        // The audit scrolls under the window's middle, which at 784 lies between the columns.
        if (c.width != 784) {
            LayoutAudit audit(*window, *probe);
            const auto problems = audit.run(widgets);
            EXPECT_TRUE(problems.empty()) << LayoutAudit::describe(problems);
        }

        window->frame(widgets);
        const auto preview = probe->rect("calibration.preview");
        const auto gain = probe->rect("calibration.gain");
        ASSERT_TRUE(preview && gain);
        // The controls' clip is the scrolling area's, in the wide arrangement.
        WidgetProbe::Rect clip{};
        // The clip rectangle is kept in the probe's entries, so the slider is looked up there by
        // its identifier.
        for (const auto& entry : probe->entries())
            if (entry.identifier == "calibration.gain") clip = entry.clip;
        if (c.wide) {
            // Clipping to the fixed area height shows that the controls scroll on their own beside
            // the preview; in one column the clip is more than 100 taller.
            EXPECT_NEAR(clip.height(), Model::controlsAreaHeight, 1.0f);
            EXPECT_NEAR(clip.min.x - preview->max.x, Model::columnSpacing, 1.0f);
            EXPECT_LE(gain->max.x, clip.min.x + Model::controlsAreaWidth - 8.0f);
            EXPECT_NEAR(preview->width(), Model::leftColumnWidth, 1.0f);
        } else {
            EXPECT_GT(clip.height(), Model::controlsAreaHeight + 100.0f);
            EXPECT_NEAR(gain->width(), float(c.width) - 0.0f, 20.0f);
            // The preview keeps 16:9 and stops at 260 high.
            EXPECT_NEAR(preview->height(), 260.0f, 1.0f);
            // At 260 high, 16:9 gives a width of about 462. Filling a 700 wide window would need
            // about 394 in height, so the cap is what decides the size here.
            EXPECT_NEAR(preview->width(), 260.0f * 16.0f / 9.0f, 1.5f);
        }
        // The old objects go before the next open, in reverse order of creation. Otherwise open
        // would build the new window while the previous one, with its probe and model, was still
        // alive.
        model.reset();
        probe.reset();
        window.reset();
    }
}
