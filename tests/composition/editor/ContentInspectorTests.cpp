// The content inspector over the real composition controller and session:
// what it shows for each kind of layer and the named changes its controls make.

#include "InspectorRig.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace velorama {
namespace {

using testing::InspectorRig;

// The first built-in world, in picker order, with parameters in at least two sections.
const VisualSystemDescriptor& worldWithParameters()
{
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors()) {
        const auto& parameters = VisualSystemCatalog::parameterDescriptors(descriptor.id);
        // The particle universe is passed over because a generated layer without a world already
        // shows it, so choosing the returned world is a real change. At least two parameters are
        // required, which lets callers take front() of the list without an empty check.
        if (parameters.size() >= 2 && descriptor.id != VisualSystemID::particleUniverse()) return descriptor;
    }
    // Throwing ends the calling test at once; going on would leave it without a descriptor to bind
    // its reference to.
    throw std::runtime_error("no world with parameters");
}

class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ICU calls return without acting when handed a failing status, so the code has to start
        // as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        // The default locale is process-wide and is not put back afterwards. Setting it before
        // each test keeps expected texts such as "1.50×" and "2.1 MB" independent of the machine's
        // own decimal separator.
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

using ContentInspector = EnglishLocale;

TEST_F(ContentInspector, AGeneratedLayerWithoutAWorldShowsTheParticleUniverseAndChoosingOneSwitchesTheShow)
{
    // The image layer is here only to lend its media reference to the generated layer below.
    InspectorRig rig({testing::generatedLayer(std::nullopt), testing::mediaLayer(VisualLayerKind::image, "a.png", 0)});
    // The generated layer keeps a stale media reference, which the choice removes.
    rig.controller().openDocument([&] {
        // The document is copied, changed and opened as a whole instead of edited in place. The
        // undo list checked further down holds only the world change, so this setup must leave no
        // entry there.
        VisualDocument d = rig.controller().document();
        d.layers[0].media = rig.layer(1).media;
        return d;
    }());
    rig.window->frame();
    // Shown by its catalogue name, or by its identifier where the catalogue has retired it.
    const auto* particles = VisualSystemCatalog::descriptor(VisualSystemID::particleUniverse());
    EXPECT_TRUE(rig.shows(particles ? particles->displayName : VisualSystemID::particleUniverse().rawValue()));
    // Section headings belong to a chosen world's parameters, so none may show while the layer has
    // no world, even though the picker names one.
    for (const char* section : {"AUDIO REACTIVITY", "VISUAL", "EFFECTS"}) EXPECT_FALSE(rig.shows(section)) << section;

    const VisualSystemDescriptor& world = worldWithParameters();
    rig.window->click(rig.window->centre("System"));
    // The picker's entries exist only once a frame has been drawn after the click. The ASSERT then
    // stops the test before centre() is asked for an entry that is not there.
    rig.window->frame();
    ASSERT_TRUE(rig.window->drawn(world.displayName));
    rig.window->click(rig.window->centre(world.displayName));
    rig.window->frame();

    // One choice sets the world, drops the media and replaces the parameters, yet it has to be
    // undone in a single step.
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Change Visual System"}));
    EXPECT_EQ(rig.layer().visualSystemID, world.id);
    EXPECT_FALSE(rig.layer().media);
    EXPECT_EQ(rig.layer().visualParameters, VisualSystemCatalog::defaultParameters(world.id));
    // The running session has to follow the document; otherwise the inspector would name one world
    // while the show plays another.
    EXPECT_EQ(rig.session.session->state().activeVisualSystemID, world.id);
    // Its sections now show, each only with parameters of its own.
    for (const auto& parameter : VisualSystemCatalog::parameterDescriptors(world.id))
        EXPECT_TRUE(rig.window->drawn(parameter.title)) << parameter.title;
}

TEST_F(ContentInspector, AParameterDragIsOneAdjustVisualAndAttheDefaultReadsAsAPercentage)
{
    const VisualSystemDescriptor& world = worldWithParameters();
    InspectorRig rig({testing::generatedLayer(world.id)});
    // The session is put on the layer's own world first, because the drag below is checked both in
    // the session's manual parameters and in the layer.
    rig.session.session->selectVisualSystem(world.id);
    rig.window->frame();
    const VisualParameterDescriptor& parameter = VisualSystemCatalog::parameterDescriptors(world.id).front();
    // The row shows the stored value times its display multiplier times 100: a default of 0.5 with
    // a multiplier of 1 reads as 50 percent.
    EXPECT_EQ(rig.valueOf(parameter.title),
              editor::editorValueText(parameter.defaultValue * parameter.displayMultiplier * 100, "%"));

    rig.window->press(rig.window->along(parameter.title, 0.2f));
    // The press and these three moves give several values, but they belong to one edit that closes
    // at the release, hence a single undo name.
    for (float f : {0.3f, 0.5f, 0.7f}) rig.window->moveTo(rig.window->along(parameter.title, f));
    rig.window->release();
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Adjust Visual"}));
    const auto stored = rig.session.session->manualVisualParameters().find(parameter.id);
    ASSERT_NE(stored, rig.session.session->manualVisualParameters().end());
    // The pointer's place along the row only approximates the value, so 0.05 is allowed. The
    // comparison between layer and session after it is tight, because both must hold the same
    // number.
    EXPECT_NEAR(stored->second, 0.7, 0.05);
    EXPECT_NEAR(rig.layer().visualParameters.at(parameter.id), stored->second, 1e-12);
}

TEST_F(ContentInspector, ABuiltInVisualRefusesEveryDraggedValueAndStaysUnchanged)
{
    const VisualSystemDescriptor& world = worldWithParameters();
    // The origin is the only difference in setup from the editable case above; it is what makes
    // the controller refuse the edits.
    InspectorRig rig({testing::generatedLayer(world.id)}, VisualDocumentOrigin::builtIn);
    rig.session.session->selectVisualSystem(world.id);
    rig.window->frame();
    const VisualDocument before = rig.controller().document();
    const VisualParameterDescriptor& parameter = VisualSystemCatalog::parameterDescriptors(world.id).front();
    const std::string refusal = "Semantic event: STANDARD VISUAL EDIT REJECTED " + world.id.rawValue();
    // Counting from here leaves out refusals logged during setup, so the difference belongs to the
    // drag alone.
    const int refusedBefore = rig.session.count(refusal);

    rig.window->press(rig.window->along(parameter.title, 0.1f));
    for (float f : {0.4f, 0.6f, 0.9f}) rig.window->moveTo(rig.window->along(parameter.title, f));
    rig.window->release();
    // Four values are offered: one by the press at 0.1 and one by each of the three moves.
    EXPECT_EQ(rig.session.count(refusal) - refusedBefore, 4) << "one line per value";
    EXPECT_EQ(rig.controller().document(), before);
    EXPECT_TRUE(rig.undoNames().empty());
    // A refused drag must not leave a transaction open, or a later edit could be drawn into it.
    EXPECT_FALSE(rig.controller().hasOpenEditTransaction());
}

TEST_F(ContentInspector, MediaRowShowsTheFileAndItsInformationOrMissingMedia)
{
    // The name is made of printf conversions on purpose. Passed as a format string it would be
    // expanded or would read arguments that do not exist; it has to appear on screen letter for
    // letter.
    VisualLayer still = testing::mediaLayer(VisualLayerKind::image, "%s%n%s", 0);
    still.name = "%s%n%s";
    VisualLayer missing = testing::mediaLayer(VisualLayerKind::video, "gone.mp4", 10);
    missing.media.reset();
    InspectorRig rig({still, missing});
    EXPECT_TRUE(rig.shows("%s%n%s"));
    EXPECT_TRUE(rig.shows("1920 \u00D7 1080 \u2022 2.1 MB"));
    EXPECT_TRUE(rig.shows("MEDIA"));
    EXPECT_FALSE(rig.shows("PLAYBACK")) << "a still has no playback";
    rig.window->click(rig.window->centre("Relink Media\u2026"));
    // The button only hands the request to the port. No other call may be recorded, and the
    // inspector changes nothing itself.
    EXPECT_EQ(rig.port.calls, (std::vector<std::string>{"relinkMedia"}));

    // The inspector keeps a layer id and looks at the layer when it draws, so the switch shows
    // only after the next frame.
    rig.inspector->setLayerID(missing.id);
    rig.window->frame();
    EXPECT_TRUE(rig.shows("Missing media"));
    EXPECT_TRUE(rig.shows("PLAYBACK"));
    // Without media there is no clip to trim, so In and Out disappear while the playback section
    // and the relink button stay.
    EXPECT_FALSE(rig.window->drawn("In"));
    EXPECT_FALSE(rig.window->drawn("Out"));
    EXPECT_TRUE(rig.window->drawn("Relink Media\u2026"));

    // A layer that is gone draws nothing.
    rig.inspector->setLayerID(Uuid::random());
    rig.window->frame();
    EXPECT_FALSE(rig.window->drawn("Relink Media\u2026"));
    EXPECT_FALSE(rig.window->drawn("Reverse"));
}

TEST_F(ContentInspector, ReverseFlipsTheRateAsOneStepAndSpeedKeepsTheDirection)
{
    VisualLayer clip = testing::mediaLayer(VisualLayerKind::video, "clip.mp4", 10);
    // A rate of 0.05 lies under the smallest magnitude that a flip keeps. Reversing lifts it to
    // 0.1 before changing the sign, giving -0.1, and the second flip gives 0.1 and not the old
    // 0.05.
    clip.playbackRate = 0.05;
    InspectorRig rig({clip});
    rig.window->click(rig.window->centre("Reverse"));
    EXPECT_DOUBLE_EQ(rig.layer().playbackRate, -0.1);
    EXPECT_DOUBLE_EQ(rig.session.session->state().mediaPlaybackControls.at(clip.id).playbackRate, -0.1);
    rig.window->click(rig.window->centre("Reverse"));
    EXPECT_DOUBLE_EQ(rig.layer().playbackRate, 0.1);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Change Playback Direction", "Change Playback Direction"}));
    EXPECT_FALSE(rig.controller().hasOpenEditTransaction());

    // A rate of 2 is above that minimum, so the flip below changes only its sign, to -2.
    rig.controller().updateLayer(clip.id, "Edit Media", [](VisualLayer& l) { l.playbackRate = 2; });
    rig.window->frame();
    rig.window->click(rig.window->centre("Reverse"));
    EXPECT_DOUBLE_EQ(rig.layer().playbackRate, -2);

    // Speed on a reversed layer: the magnitude shows, the sign stays.
    rig.window->typeValue("Speed", "1.5");
    // The typed 1.5 replaces the magnitude of -2 and takes over its sign, while the row itself
    // shows no minus.
    EXPECT_DOUBLE_EQ(rig.layer().playbackRate, -1.5);
    EXPECT_EQ(rig.valueOf("Speed"), "1.50\u00D7");
    EXPECT_EQ(rig.undoNames().back(), "Change Playback Speed");
    EXPECT_FALSE(rig.controller().hasOpenEditTransaction());
}

TEST_F(ContentInspector, InAndOutTrimTheClipAndRestartIt)
{
    VisualLayer clip = testing::mediaLayer(VisualLayerKind::video, "clip.mp4", 10);
    InspectorRig rig({clip});
    rig.session.session->setMediaLayerPlaybackRate(clip.id, 1);   // the session's record of the playing clip
    rig.window->frame();
    EXPECT_EQ(rig.valueOf("In"), "0s");
    EXPECT_EQ(rig.valueOf("Out"), "10s");
    EXPECT_TRUE(rig.shows("1920 \u00D7 1080 \u2022 2.1 MB \u2022 00:10.0"));
    // The lookup uses at(), which throws when the session has no entry for the clip; the rate set
    // above creates that entry.
    auto restarts = [&] { return rig.session.session->state().mediaPlaybackControls.at(clip.id).restartSequence; };

    struct Case {
        const char* typed;
        std::optional<double> storedEnd;
    };
    // The cases build on one another. 8 is stored as an end, 10 equals the clip length and clears
    // it, and 9.9995 is close enough to the length to count as no trim.
    for (const Case& c : {Case{"8", 8.0}, Case{"10", std::nullopt}, Case{"9.9995", std::nullopt}}) {
        const auto before = restarts();
        rig.window->typeValue("Out", c.typed);
        EXPECT_EQ(rig.layer().endOffsetSeconds, c.storedEnd) << c.typed;
        // The clip restarts exactly once per typed value, even for the last case, where the stored
        // end was already empty.
        EXPECT_EQ(restarts(), before + 1) << c.typed;
        EXPECT_EQ(rig.undoNames().back(), "Trim Media");
    }
    rig.window->typeValue("In", "2.5");
    EXPECT_DOUBLE_EQ(rig.layer().startOffsetSeconds, 2.5);
    EXPECT_EQ(rig.valueOf("In"), "2.50s");

    // A start stored past the last 0.05 s reads where the clip can start.
    rig.controller().updateLayer(clip.id, "Edit Media", [](VisualLayer& l) {
        // With a 10 s clip the latest start is 10 - 0.05 = 9.95, so 9.99 is shown as 9.95s.
        l.startOffsetSeconds = 9.99;
        l.endOffsetSeconds.reset();
    });
    rig.window->frame();
    EXPECT_EQ(rig.valueOf("In"), "9.95s");
    EXPECT_EQ(rig.valueOf("Out"), "10s");
}

TEST_F(ContentInspector, TheClockFollowsTheSessionEveryTenthOfASecond)
{
    VisualLayer clip = testing::mediaLayer(VisualLayerKind::video, "clip.mp4", 10);
    InspectorRig rig({clip});
    EXPECT_STREQ(rig.inspector->clockText(), "00:00.0 / 00:10.0") << "no record: the clip start";
    rig.session.session->setMediaLayerPlaybackRate(clip.id, 1);
    rig.session.clock.advance(3.04);
    rig.window->frame();
    EXPECT_STREQ(rig.inspector->clockText(), "00:03.0 / 00:10.0");
    EXPECT_DOUBLE_EQ(rig.inspector->progressTotal(), 10);
    // The clip is now at 3.09, which would round to 3.1. Only 0.05 s have passed since the last
    // evaluation, so the text stays at 3.0.
    rig.session.clock.advance(0.05);
    rig.window->frame();
    EXPECT_STREQ(rig.inspector->clockText(), "00:03.0 / 00:10.0") << "within the tenth: not evaluated again";
    // The position becomes 3.04 + 0.05 + 0.08 = 3.17, and 0.13 s have passed since the last
    // evaluation. The text rounds to 3.2 while the progress value keeps the unrounded 3.17.
    rig.session.clock.advance(0.08);
    rig.window->frame();
    EXPECT_STREQ(rig.inspector->clockText(), "00:03.2 / 00:10.0");
    EXPECT_NEAR(rig.inspector->progressValue(), 3.17, 1e-9);

    // Pausing through the transport stops the clock.
    rig.window->click(rig.window->centre("Pause Clip"));
    EXPECT_TRUE(rig.session.session->state().mediaPlaybackControls.at(clip.id).isPaused);
    // The button's label follows the paused state in the session, so a new frame is needed before
    // it reads Play Clip.
    rig.window->frame();
    EXPECT_TRUE(rig.window->drawn("Play Clip"));
    EXPECT_FALSE(rig.window->drawn("Pause Clip"));
}

} // namespace
} // namespace velorama
