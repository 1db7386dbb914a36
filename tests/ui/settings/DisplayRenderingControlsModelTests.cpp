// The advanced rendering controls' model over a recording binding: the
// suggested heights and labels by GPU tier, the texts of the strength and the
// effects quality, the four kinds of override, the engine-backed rows and the
// restore actions.

#include "rendering/RenderingPresets.h"
#include "ui/settings/DisplayRenderingControlsModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorama::testing {
namespace {

using ui::DisplayRenderingControlsModel;
using Resolution = DisplayRenderResolution;
using Profile = RenderingResolutionProfile;

// A binding that holds one value and records every write, with what happened
// before it.
struct Recorder {
    // The tests set this directly to arrange a starting state; such assignments bypass the setter
    // and so leave no trace in writes or events.
    DisplayRenderingSettings value;
    std::vector<DisplayRenderingSettings> writes;
    // The setter and both adjust actions append to this one list, which is what lets a test
    // compare their relative order.
    std::vector<std::string> events;

    // The closures capture this, so the recorder has to stay in place and outlive any model that
    // reads or writes through them.
    ui::DisplayRenderingControlsInputs inputs(Profile profile = Profile::apple9AndAbove, int height = 1080)
    {
        ui::DisplayRenderingControlsInputs in;
        in.settings.get = [this] { return value; };
        // The setter stores the value as well as logging it, so a later read through the binding
        // sees the edit and a second edit builds on the first.
        in.settings.set = [this](const DisplayRenderingSettings& s) {
            value = s;
            writes.push_back(s);
            events.push_back("write");
        };
        in.resolutionProfile = profile;
        in.detectedOutputHeight = height;
        in.adjustParticles = [this] { events.push_back("adjustParticles"); };
        in.adjustPreparation = [this] { events.push_back("adjustPreparation"); };
        return in;
    }
};

TEST(DisplayRenderingControlsModel, ResolutionLabelsAndSummaryFollowTheTierTheScreenAndTheChoices)
{
    // An empty internal resolution and one stored as suggested are different inputs, and the table
    // has rows for both.
    struct Case {
        const char* name;
        Profile profile;
        int detected;
        Resolution output;
        std::optional<Resolution> internal;
        const char* outputSuggested;
        const char* internalSuggested;
        const char* summary;
    };
    // The summary compares the two resolved heights: 1080 into 1600 is upsampled, 2160 into 1080
    // is downsampled, and equal heights are native. With a detected height of 0 both suggestions
    // come out as 2p, so the labels never show a zero height.
    const Case cases[] = {
        {"apple9 on 4K", Profile::apple9AndAbove, 2160, Resolution::suggested, std::nullopt, "4K · Suggested default",
         "1440p · Suggested default", "1440p → 4K · Upsampled"},
        {"below apple7 on 4K", Profile::belowApple7, 2160, Resolution::suggested, std::nullopt,
         "720p · Suggested default", "720p · Suggested default", "720p → 720p · Native"},
        {"apple8 on 1600", Profile::apple8, 1600, Resolution::suggested, std::nullopt, "1600p · Suggested default",
         "1080p · Suggested default", "1080p → 1600p · Upsampled"},
        {"apple7 on 900", Profile::apple7, 900, Resolution::suggested, std::nullopt, "900p · Suggested default",
         "720p · Suggested default", "720p → 900p · Upsampled"},
        {"1080 output, 4K internal", Profile::apple9AndAbove, 2160, Resolution::p1080, Resolution::p2160,
         "4K · Suggested default", "1080p · Suggested default", "4K → 1080p · Downsampled"},
        // The suggested internal option still names what choosing it would give.
        {"internal fixed at 720", Profile::apple9AndAbove, 2160, Resolution::suggested, Resolution::p720,
         "4K · Suggested default", "1440p · Suggested default", "720p → 4K · Upsampled"},
        {"internal chosen as suggested", Profile::apple8, 2160, Resolution::p1440, Resolution::suggested,
         "4K · Suggested default", "1080p · Suggested default", "1080p → 1440p · Upsampled"},
        {"no screen height", Profile::apple9AndAbove, 0, Resolution::suggested, std::nullopt,
         "2p · Suggested default", "2p · Suggested default", "2p → 2p · Native"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.value.resolution = c.output;
        recorder.value.renderResolution = c.internal;
        const DisplayRenderingControlsModel model(recorder.inputs(c.profile, c.detected));
        EXPECT_EQ(model.outputOptionLabel(Resolution::suggested), c.outputSuggested) << c.name;
        // This label depends on the chosen output as well as on the tier and screen. For
        // apple9AndAbove on a 2160 screen it is 1440p while the output is suggested, but 1080p
        // once the output is fixed at 1080.
        EXPECT_EQ(model.internalOptionLabel(Resolution::suggested), c.internalSuggested) << c.name;
        // The internal height comes first and the output height second, so swapping them would
        // turn the 4K to 1080p row into an upsampled one.
        EXPECT_EQ(model.scalingSummary(), c.summary) << c.name;
        // Fixed options carry neither the suffix nor any influence from the row's tier, screen or
        // choices.
        EXPECT_EQ(model.outputOptionLabel(Resolution::p2160), "4K") << c.name;
        EXPECT_EQ(model.internalOptionLabel(Resolution::p1440), "1440p") << c.name;
    }
}

TEST(DisplayRenderingControlsModel, ChoosingTheSuggestedInternalOptionStoresIt)
{
    Recorder recorder;
    // Starting from a fixed height means both a cleared field and a stored suggestion would differ
    // from the initial state, so the check below can tell them apart.
    recorder.value.renderResolution = Resolution::p720;
    const DisplayRenderingControlsModel model(recorder.inputs());
    model.setInternalResolution(Resolution::suggested);
    ASSERT_EQ(recorder.writes.size(), 1u);
    EXPECT_EQ(recorder.value.renderResolution, Resolution::suggested) << "stored, not cleared";
}

TEST(DisplayRenderingControlsModel, StrengthAndEffectsTexts)
{
    struct Case {
        double strength;
        const char* text;
    };
    // 0.555 reads 55%, so the fraction of a percent is dropped, not rounded up. The calibration
    // panel's response text rounds instead.
    for (const auto& c : {Case{0.555, "55%"}, Case{1.0, "100%"}, Case{0.0, "0%"}, Case{0.2, "20%"}}) {
        Recorder recorder;
        recorder.value.hdrStrength = c.strength;
        // HDR is off for these rows, which shows that the strength text does not depend on the
        // switch.
        recorder.value.hdrEnabled = false;
        EXPECT_EQ(DisplayRenderingControlsModel(recorder.inputs()).strengthText(), c.text) << c.strength;
    }

    struct Level {
        std::optional<int64_t> qualityLevel, richness;
        double slider;
        const char* title;
    };
    // An explicit quality level wins over richness: level 0 with richness 2 gives slider 0.
    // Without a level, richness 2 lands on position 3, and with neither value set the slider also
    // rests at 3.
    for (const auto& c : {Level{std::nullopt, 2, 3, "Maximum"}, Level{1, std::nullopt, 1, "High"},
                          Level{std::nullopt, std::nullopt, 3, "Maximum"}, Level{0, 2, 0, "Balanced"},
                          Level{2, std::nullopt, 2, "Very High"}}) {
        Recorder recorder;
        recorder.value.qualityLevel = c.qualityLevel;
        recorder.value.richness = c.richness;
        const DisplayRenderingControlsModel model(recorder.inputs());
        EXPECT_EQ(model.effectsQuality(), c.slider) << c.title;
        EXPECT_EQ(model.effectsTitle(), c.title);
    }
}

TEST(DisplayRenderingControlsModel, MovingTheEffectsSliderIsOneWriteOfThePreset)
{
    // Positions round to the nearest level with halves going up, so 2.5 becomes 3 and 0.49 becomes
    // 0. Anything past the end is held at the last level, as 7 becomes 3.
    for (const auto& [position, level] : std::vector<std::pair<double, int64_t>>{{2.5, 3}, {0.49, 0}, {1.5, 2}, {7, 3}}) {
        Recorder recorder;
        // Richness and the fine-tuning below start out set, so finding them empty afterwards
        // proves the write removed them.
        recorder.value.richness = 1;
        recorder.value.hdrEnabled = false;
        recorder.value.fineTuning = EffectsOverrides{.particles = RenderDetail::low};
        const DisplayRenderingControlsModel model(recorder.inputs());
        model.setEffectsQuality(position);
        // The level and the two cleared fields must arrive together; separate writes would expose
        // settings in which the new level still carries the old overrides.
        ASSERT_EQ(recorder.writes.size(), 1u) << position;
        EXPECT_EQ(recorder.value.qualityLevel, level) << position;
        EXPECT_EQ(recorder.value.richness, std::nullopt);
        EXPECT_EQ(recorder.value.fineTuning, std::nullopt);
        EXPECT_FALSE(recorder.value.hdrEnabled) << "the rest is kept";
        // The title is Custom whenever fine-tuning is present, so this fails if the overrides
        // outlive the move.
        EXPECT_NE(model.effectsTitle(), "Custom");
    }
}

TEST(DisplayRenderingControlsModel, AFirstEditOfEachKindOfOverrideHoldsOnlyThatField)
{
    struct Case {
        const char* name;
        // The edits take a const model: the setters change the settings through the binding, not
        // the model object.
        std::function<void(const DisplayRenderingControlsModel&)> edit;
        EffectsOverrides expected;
    };
    // The integer and Boolean rows use 0 and false on purpose. Those are real overrides and must
    // not be mistaken for an unset field.
    const Case cases[] = {
        {"text", [](const auto& m) { m.setFluid(FluidFieldDetail::detailed); }, EffectsOverrides{.fluid = "detailed"}},
        {"detail", [](const auto& m) { m.setGeometry(RenderDetail::medium); },
         EffectsOverrides{.geometry = RenderDetail::medium}},
        {"integer", [](const auto& m) { m.setShadows(0); }, EffectsOverrides{.shadows = 0}},
        {"Boolean", [](const auto& m) { m.setPreparation(false); }, EffectsOverrides{.prewarming = false}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        recorder.value.qualityLevel = 1;
        const DisplayRenderingControlsModel model(recorder.inputs());
        c.edit(model);
        ASSERT_EQ(recorder.writes.size(), 1u) << c.name;
        // Comparing the whole struct catches a setter that copies the preset's other values into
        // the overrides along with its own field.
        EXPECT_EQ(recorder.value.fineTuning, c.expected) << c.name;
        EXPECT_EQ(recorder.value.qualityLevel, 1) << c.name;
        EXPECT_EQ(model.effectsTitle(), "Custom") << c.name;
        // The slider reads the quality level, which an override leaves alone; only the title
        // reveals the customisation.
        EXPECT_EQ(model.effectsQuality(), 1.0) << c.name << ": the slider stays";

        // A second edit keeps the first; restoring the preset drops both and keeps the level.
        model.setSimulation(RenderDetail::low);
        // Dereferencing is valid here because the first edit already left fine-tuning present.
        EXPECT_EQ(recorder.value.fineTuning->simulation, RenderDetail::low) << c.name;
        model.restorePresetEffects();
        EXPECT_EQ(recorder.value.fineTuning, std::nullopt) << c.name;
        EXPECT_EQ(recorder.value.qualityLevel, 1) << c.name;
        EXPECT_EQ(model.effectsTitle(), "High") << c.name;
    }
}

TEST(DisplayRenderingControlsModel, OverridesReadTheirFallbackUntilSet)
{
    Recorder recorder;
    recorder.value.qualityLevel = 0;
    const DisplayRenderingControlsModel model(recorder.inputs());
    // Taken while fine-tuning is still empty, so it holds the plain values of level 0 for the
    // comparisons below.
    const auto preset = sceneSettings(recorder.value);
    EXPECT_EQ(model.fluid(), rawValue(fluidDetail(recorder.value)));
    EXPECT_EQ(model.simulation(), preset.simulation);
    // A preset may come without a sourced forest, in which case the texture row falls back to
    // 1024.
    EXPECT_EQ(model.textures(), preset.sourcedForest ? preset.sourcedForest->textureSize : 1024);

    // A present but empty fine-tuning still reads the fallbacks.
    recorder.value.fineTuning = EffectsOverrides{};
    EXPECT_EQ(model.geometry(), preset.geometry);
    // Presence alone decides the title, so an empty set of overrides already counts as Custom even
    // though each row checked still reads its preset value.
    EXPECT_EQ(model.effectsTitle(), "Custom");

    // The same model sees this assignment without being rebuilt, because it reads through the
    // binding at the time of the call.
    recorder.value.fineTuning = EffectsOverrides{.fluid = "enormous", .textures = 512};
    EXPECT_EQ(model.fluid(), "enormous") << "a stored value that names no grid selects no option";
    EXPECT_EQ(model.textures(), 512);
}

TEST(DisplayRenderingControlsModel, ParticlesAndPreparationShowTheEngineAndAdjustBeforeEachWrite)
{
    Recorder recorder;
    // The stored overrides and the active scene below disagree on both fields, so the two reads
    // show which source won.
    recorder.value.fineTuning = EffectsOverrides{.particles = RenderDetail::full, .prewarming = true};
    auto inputs = recorder.inputs();
    RenderSceneSettings active;
    active.particles = RenderDetail::low;
    active.prewarming = false;
    inputs.activeScene = active;
    const DisplayRenderingControlsModel model(inputs);
    EXPECT_EQ(model.particles(), RenderDetail::low);
    EXPECT_FALSE(model.preparation());

    model.setParticles(RenderDetail::medium);
    model.setPreparation(true);
    // One equality covers both the order and the count: an adjustment after its write, or an extra
    // write, would change the list.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"adjustParticles", "write", "adjustPreparation", "write"}));
    // The stored settings are checked directly, since the model's own rows answer from the active
    // scene, which still says low and false.
    EXPECT_EQ(recorder.value.fineTuning->particles, RenderDetail::medium);
    EXPECT_EQ(recorder.value.fineTuning->prewarming, true);

    // Without an active scene the rows read the settings.
    Recorder plain;
    plain.value.fineTuning = EffectsOverrides{.particles = RenderDetail::high, .prewarming = false};
    const DisplayRenderingControlsModel settingsOnly(plain.inputs());
    EXPECT_EQ(settingsOnly.particles(), RenderDetail::high);
    EXPECT_FALSE(settingsOnly.preparation());
}

TEST(DisplayRenderingControlsModel, RestoringSuggestedSettingsWritesTheDefaults)
{
    Recorder recorder;
    // Picture fields and effects fields are both changed, so a restore limited to one group would
    // fail the final comparison.
    recorder.value.resolution = Resolution::p720;
    recorder.value.motion = DisplayMotionRendering::hybrid;
    recorder.value.hdrEnabled = false;
    recorder.value.fillPicture = true;
    recorder.value.qualityLevel = 0;
    recorder.value.fineTuning = EffectsOverrides{.shadows = 0};
    const DisplayRenderingControlsModel model(recorder.inputs());
    model.restoreSuggestedSettings();
    ASSERT_EQ(recorder.writes.size(), 1u);
    // Equality with a default-constructed value also requires the optional fields, such as the
    // quality level and the fine-tuning, to be back at their defaults.
    EXPECT_EQ(recorder.value, DisplayRenderingSettings{});
}

TEST(DisplayRenderingControlsModel, PictureEditsChangeOnlyTheirField)
{
    Recorder recorder;
    recorder.value.qualityLevel = 2;
    // This copy is the baseline: the expected result is built from it by changing just the edited
    // fields, so a lost quality level would show up.
    const DisplayRenderingSettings before = recorder.value;
    const DisplayRenderingControlsModel model(recorder.inputs());
    model.setHdrStrength(0.37);
    // Out of range on purpose: 4.0 is stored as 1.0.
    model.setHdrStrength(4.0);
    model.setFillPicture(true);
    model.setMotion(DisplayMotionRendering::fps60);
    auto expected = before;
    expected.hdrStrength = 1.0;
    expected.fillPicture = true;
    expected.motion = DisplayMotionRendering::fps60;
    // The first write is inspected in the log because the second strength edit has since replaced
    // the value; it shows that 0.37 passes through unrounded.
    EXPECT_EQ(recorder.writes.front().hdrStrength, 0.37);
    EXPECT_EQ(recorder.value, expected);
}

} // namespace
} // namespace velorama::testing
