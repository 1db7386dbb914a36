// The Animate tab over the real composition controller: its listing, adding
// mappings, and every control of a mapping card with the undo names read back.

#include "EditorWindow.h"
#include "composition/editor/CompositionModulationInspector.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "session/CompositionController.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <deque>

namespace velorama {
namespace {

using testing::EditorWindow;

// Picks the first world in catalogue order with at least two parameters, so the tests depend on no
// particular world. It throws when there is none, because the cases using it would then have
// nothing to test.
VisualSystemID worldWithParameters()
{
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors())
        if (VisualSystemCatalog::parameterDescriptors(descriptor.id).size() >= 2) return descriptor.id;
    throw std::runtime_error("no world with parameters");
}

// Carries no media, since these tests look only at the layer's id, name and kind.
VisualLayer imageLayer(const char* name)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.name = name;
    layer.kind = VisualLayerKind::image;
    return layer;
}

// Drives a controller without a session, with a clock and a random source the test controls. The
// inspector starts on the first layer, so the layer list must not be empty.
struct ModulationRig {
    explicit ModulationRig(std::vector<VisualLayer> layers, std::vector<ModulationMapping> mappings = {})
    {
        UErrorCode status = U_ZERO_ERROR;
        // Numbers are checked with their comma grouping, as in "18,446,744,073,709,551,615", so
        // the locale must not depend on the machine. The default is process-wide and is not
        // restored afterwards.
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        VisualDocument document;
        document.id = Uuid::random();
        document.name = "Show";
        document.layers = std::move(layers);
        document.modulation = std::move(mappings);
        // The clock moves on by one at each reading, giving 1001, 1002 and so on, so no two
        // readings are equal. Random draws come from the front of the queue, and an empty queue
        // yields 12345, so tests that do not care need no setup.
        controller = std::make_unique<CompositionController>(
            document, [this] { return ++time; },
            [this] {
                if (draws.empty()) return uint64_t(12345);
                const uint64_t next = draws.front();
                draws.pop_front();
                return next;
            });
        window = std::make_unique<EditorWindow>([this] {
            if (inspector) inspector->draw();
        }, 460, 1400);
        inspector = std::make_unique<editor::CompositionModulationInspector>(*controller, document.layers.front().id);
        window->frame();
    }
    // Drops the inspector while the controller it refers to and the window that draws it still
    // exist.
    ~ModulationRig() { inspector.reset(); }

    // Counts entries of the newest frame, so an added or removed mapping shows only after another
    // frame.
    int cards() const
    {
        int count = 0;
        for (const auto& entry : window->probe->entries()) count += entry.identifier == "Mapping card";
        return count;
    }
    bool shows(const std::string& text) const
    {
        for (const auto& entry : window->probe->entries())
            if (entry.isText && entry.identifier == text) return true;
        return false;
    }
    // The first click opens the picker and the extra frame draws its entries, without which there
    // would be nothing to aim at. A missing entry fails the test but returns only from this
    // method, so the calling test carries on.
    void choose(const std::string& picker, const std::string& entry)
    {
        window->click(window->centre(picker));
        window->frame();
        ASSERT_TRUE(window->drawn(entry)) << entry;
        window->click(window->centre(entry));
        window->frame();
    }
    const ModulationMapping& mapping(size_t index = 0) const { return controller->document().modulation.at(index); }
    std::vector<std::string> undoNames() const { return controller->undoNames(); }

    // The clock and draw callbacks read these two members, so they are declared before the
    // controller and outlive it.
    double time = 1000;
    std::deque<uint64_t> draws;
    std::unique_ptr<CompositionController> controller;
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<editor::CompositionModulationInspector> inspector;
};

// Amount and maximum are 1 and the mapping is enabled; a test sets the other fields only where it
// needs them.
ModulationMapping mapping(ModulationSource source, ModulationTarget target)
{
    ModulationMapping m;
    m.id = Uuid::random();
    m.source = std::move(source);
    m.target = std::move(target);
    m.amount = 1;
    m.maximum = 1;
    m.isEnabled = true;
    return m;
}

TEST(ModulationInspector, ALayerListsItsOwnMappingsAndTheGeneratedLayerTheWorldWideOnes)
{
    VisualLayer a = imageLayer("A");
    VisualLayer b = imageLayer("B");
    VisualLayer generated = VisualLayer::makeGenerated(worldWithParameters(), "World");
    // One mapping per layer: the first targets A's opacity, the third B's scale, and the second
    // targets a world parameter and names no layer, so it belongs to the generated layer.
    ModulationRig rig({a, generated, b},
                      {mapping(ModulationSource::audioBand("bass"), ModulationTarget::layerProperty(a.id, "opacity")),
                       mapping(ModulationSource::beatPulse(), ModulationTarget::visualParameter("glow")),
                       mapping(ModulationSource::lfo(1, 0), ModulationTarget::layerProperty(b.id, "scale"))});
    EXPECT_EQ(rig.cards(), 1);
    EXPECT_TRUE(rig.shows("Opacity"));
    EXPECT_TRUE(rig.shows("Bass"));
    // Switching the layer takes effect in what the probe sees only with the next frame.
    rig.inspector->setLayerID(generated.id);
    rig.window->frame();
    EXPECT_EQ(rig.cards(), 1);
    EXPECT_TRUE(rig.shows("Beat Pulse"));
    rig.inspector->setLayerID(b.id);
    rig.window->frame();
    EXPECT_EQ(rig.cards(), 1);
    EXPECT_TRUE(rig.shows("LFO"));
}

TEST(ModulationInspector, AnEmptyLayerShowsTheEmptyStateAndMappingAddsDefaultCards)
{
    VisualLayer image = imageLayer("Photo");
    VisualLayer generated = VisualLayer::makeGenerated(worldWithParameters(), "World");
    ModulationRig rig({image, generated});
    EXPECT_TRUE(rig.shows("MODULATION"));
    EXPECT_TRUE(rig.shows("No Modulation"));
    EXPECT_TRUE(rig.shows(
        "Add a mapping to make this layer respond to bands, beats, events, MIDI, OSC, LFOs, or random motion."));
    // Clicks twice to show that a second mapping with the same default source and target is
    // allowed and gets an id of its own.
    rig.window->click(rig.window->centre("Mapping"));
    rig.window->frame();
    rig.window->click(rig.window->centre("Mapping"));
    rig.window->frame();
    EXPECT_EQ(rig.cards(), 2);
    EXPECT_FALSE(rig.shows("No Modulation"));
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Add Modulation", "Add Modulation"}));
    ASSERT_EQ(rig.controller->document().modulation.size(), 2u);
    for (const ModulationMapping& m : rig.controller->document().modulation) {
        EXPECT_EQ(m.target, ModulationTarget::layerProperty(image.id, "scale"));
        EXPECT_EQ(m.source, ModulationSource::audioBand("bass"));
        EXPECT_DOUBLE_EQ(m.amount, 0.65);
        EXPECT_DOUBLE_EQ(m.offset, 0.35);
    }
    EXPECT_NE(rig.mapping(0).id, rig.mapping(1).id);
    EXPECT_TRUE(rig.shows("Scale"));
    EXPECT_TRUE(rig.shows("Linear"));
    EXPECT_TRUE(rig.shows("Override"));

    rig.inspector->setLayerID(generated.id);
    rig.window->frame();
    rig.window->click(rig.window->centre("Mapping"));
    // The default target depends on the layer: a generated layer gets the "glow" parameter where
    // an image gets its own scale.
    EXPECT_EQ(rig.mapping(2).target, ModulationTarget::visualParameter("glow"));
}

TEST(ModulationMappingCard, SourceChoicesWriteFreshValuesEachTime)
{
    VisualLayer image = imageLayer("Photo");
    // Starts with rate 3 and phase 0.4, values unlike the defaults, so that coming back to LFO by
    // way of MIDI CC shows 0.25 and 0 and not the old numbers.
    ModulationRig rig({image}, {mapping(ModulationSource::lfo(3, 0.4), ModulationTarget::layerProperty(image.id, "scale"))});
    rig.choose("Source", "MIDI CC");
    EXPECT_EQ(rig.mapping().source, ModulationSource::midiCC(std::nullopt, 1));
    rig.choose("Source", "LFO");
    EXPECT_EQ(rig.mapping().source, ModulationSource::lfo(0.25, 0));

    // Random draws a seed each time it is chosen; an injected 0 gives 1, the
    // largest draw the largest seed.
    rig.draws = {0, UINT64_MAX - 1};
    rig.choose("Source", "Random");
    EXPECT_EQ(rig.mapping().source, ModulationSource::random(1));
    // Leaves Random in between, so that choosing it again is a real change that takes the second
    // draw.
    rig.choose("Source", "Beat Pulse");
    rig.choose("Source", "Random");
    EXPECT_EQ(rig.mapping().source, ModulationSource::random(18446744073709551615u));
    EXPECT_TRUE(rig.shows("18,446,744,073,709,551,615"));
    const auto names = rig.undoNames();
    // Five choices were made: MIDI CC, LFO, Random, Beat Pulse and Random again, each one undo
    // step.
    EXPECT_EQ(names.size(), 5u);
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const std::string& n) { return n == "Edit Modulation"; }));

    // A draw of 41 becomes seed 42, and the button adds the sixth step without a change of source
    // kind.
    rig.draws = {41};
    rig.window->click(rig.window->centre("New"));
    EXPECT_EQ(rig.mapping().source, ModulationSource::random(42));
    EXPECT_EQ(rig.undoNames().size(), 6u);
}

TEST(ModulationMappingCard, TargetsShowByOptionAndChoosingAPropertyPointsAtTheCardsLayer)
{
    VisualLayer image = imageLayer("Photo");
    VisualLayer other = imageLayer("Other");
    // The "scaleX" property is valid in a mapping but is not among the six the picker offers, so
    // none of their titles may be shown.
    ModulationMapping scaleX = mapping(ModulationSource::beatPhase(), ModulationTarget::layerProperty(image.id, "scaleX"));
    ModulationRig rig({image, other}, {scaleX});
    for (const char* title : {"Scale", "Position X", "Position Y", "Rotation", "Opacity", "Playback Speed"})
        EXPECT_FALSE(rig.shows(title)) << "scaleX shows no entry, not " << title;
    // Opens the picker by hand, because the check for an entry that must be absent has to happen
    // while the list is open.
    rig.window->click(rig.window->centre("Target"));
    rig.window->frame();
    EXPECT_FALSE(rig.window->drawn("Global Intensity")) << "an image layer offers only its six properties";
    rig.window->click(rig.window->centre("Rotation"));
    rig.window->frame();
    EXPECT_EQ(rig.mapping().target, ModulationTarget::layerProperty(image.id, "rotationDegrees"));
    EXPECT_TRUE(rig.shows("Rotation"));

    // A mapping of another layer listed here by the controller's change: pointed back.
    rig.controller->updateMapping(scaleX.id, "Edit Modulation", [&](ModulationMapping& m) {
        m.target = ModulationTarget::layerProperty(image.id, "opacity");
    });
    // The target was changed through the controller and not through the card, so a frame is drawn
    // for the card to pick it up before the next choice.
    rig.window->frame();
    rig.choose("Target", "Scale");
    EXPECT_EQ(rig.mapping().target, ModulationTarget::layerProperty(image.id, "scale"));
}

TEST(ModulationMappingCard, MIDIStepsStoreChannelsAndOSCPathsGetTheirSlash)
{
    VisualLayer image = imageLayer("Photo");
    ModulationRig rig({image}, {mapping(ModulationSource::beatPhase(), ModulationTarget::layerProperty(image.id, "scale"))});
    rig.choose("Source", "MIDI CC");
    EXPECT_TRUE(rig.shows("MIDI channel: Any"));
    EXPECT_TRUE(rig.shows("Controller: 1"));
    // Channels are stored from zero and shown from one: stepping up from Any stores 0 and shows 1,
    // and stepping down from 0 goes back to no channel.
    rig.window->click(rig.window->centre("MIDI channel up"));
    rig.window->frame();
    EXPECT_TRUE(rig.shows("MIDI channel: 1"));
    EXPECT_EQ(rig.mapping().source, ModulationSource::midiCC(uint8_t(0), 1));
    rig.window->click(rig.window->centre("MIDI channel down"));
    rig.window->frame();
    EXPECT_EQ(rig.mapping().source, ModulationSource::midiCC(std::nullopt, 1));
    rig.window->click(rig.window->centre("Controller up"));
    EXPECT_EQ(rig.mapping().source, ModulationSource::midiCC(std::nullopt, 2));
    // Taken as a baseline after the MIDI steps, so the final count covers only the OSC part.
    const auto steps = rig.undoNames().size();

    rig.choose("Source", "OSC");
    EXPECT_EQ(rig.mapping().source, ModulationSource::osc("/velorama/value"));
    // Replaces the whole path: 24 backspaces are more than the 15 characters of "/velorama/value",
    // the longest path cleared here. Clicking away from the field commits the typed text.
    const auto commitPath = [&](const std::string& text) {
        rig.window->click(rig.window->centre("OSC Path"));
        for (int i = 0; i < 24; ++i) rig.window->pressKey(ImGuiKey_Backspace);
        rig.window->type(text);
        rig.window->clickAway();
    };
    // A slash is put in front only where it is missing: "foo" becomes "/foo", "/bar" stays, and
    // empty text becomes "/".
    commitPath("foo");
    EXPECT_EQ(rig.mapping().source, ModulationSource::osc("/foo"));
    commitPath("/bar");
    EXPECT_EQ(rig.mapping().source, ModulationSource::osc("/bar"));
    commitPath("");
    EXPECT_EQ(rig.mapping().source, ModulationSource::osc("/"));
    // The four steps are the choice of OSC and the three committed paths.
    EXPECT_EQ(rig.undoNames().size(), steps + 4);
}

TEST(ModulationMappingCard, EachDragIsOneStepUnderItsName)
{
    VisualLayer image = imageLayer("Photo");
    ModulationMapping m = mapping(ModulationSource::lfo(0.25, 0.5), ModulationTarget::layerProperty(image.id, "scale"));
    // Starts at a value other than the one typed, so the edit to 1.5 is a real change.
    m.attackSeconds = 0.02;
    ModulationRig rig({image}, {m});
    rig.window->typeValue("Attack", "1.5");
    EXPECT_DOUBLE_EQ(rig.mapping().attackSeconds, 1.5);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Edit Modulation"}));

    // Presses at a fifth of the slider's width and lets go at half, with one move between; the
    // whole gesture must add one step.
    rig.window->press(rig.window->along("LFO Rate", 0.2f));
    rig.window->moveTo(rig.window->along("LFO Rate", 0.5f));
    rig.window->release();
    EXPECT_EQ(rig.undoNames().back(), "Edit LFO");
    EXPECT_EQ(rig.undoNames().size(), 2u);
    const auto* lfo = rig.mapping().source.as<ModulationSource::Lfo>();
    // The cast gives a pointer, so the test stops here if the source is no longer an LFO and the
    // checks below never follow a null pointer.
    ASSERT_TRUE(lfo);
    // The tolerance allows for the pointer position not landing on an exact value.
    EXPECT_NEAR(lfo->rate, 4, 0.3);
    EXPECT_DOUBLE_EQ(lfo->phase, 0.5) << "the other field kept";

    // Minimum above maximum is kept as set.
    rig.window->typeValue("Minimum", "3");
    // The card does not swap or clamp the pair: minimum 3 and maximum 1 are both stored.
    EXPECT_DOUBLE_EQ(rig.mapping().minimum, 3);
    EXPECT_DOUBLE_EQ(rig.mapping().maximum, 1);

    // A typed value abandoned with Escape writes nothing and records nothing.
    const auto before = rig.undoNames().size();
    // In ImGui a click with Ctrl held turns a slider into a text field. The key is let go again
    // before Escape, so that Escape arrives without a modifier.
    rig.window->ctrl = true;
    rig.window->click(rig.window->centre("Release"));
    rig.window->ctrl = false;
    rig.window->pressKey(ImGuiKey_Escape);
    rig.window->frame(2);
    EXPECT_EQ(rig.undoNames().size(), before);
    // Abandoning must also close the transaction, as one left open would be a state that the undo
    // names do not show.
    EXPECT_FALSE(rig.controller->hasOpenEditTransaction());
}

TEST(ModulationMappingCard, DeleteRemovesTheCardAndUndoBringsItBackWhole)
{
    VisualLayer image = imageLayer("Photo");
    ModulationMapping m = mapping(ModulationSource::osc("/x"), ModulationTarget::layerProperty(image.id, "opacity"));
    // These fields are not touched by the edit below, so the comparison after undo would reveal
    // one lost on the way.
    m.curve = ModulationCurve::exponential;
    m.isInverted = true;
    m.releaseSeconds = 2.5;
    ModulationRig rig({image}, {m});
    // A locked layer's mappings are edited like any other.
    rig.controller->setLayerLocked(image.id, true);
    rig.window->frame();
    rig.choose("Combine", "Additive");
    EXPECT_EQ(rig.mapping().combineMode, ModulationCombineMode::additive);
    // Copied after the Combine choice, because the reference returned by the rig points into the
    // list that the deletion changes.
    const ModulationMapping edited = rig.mapping();
    rig.window->click(rig.window->centre("Remove Mapping"));
    rig.window->frame();
    EXPECT_EQ(rig.cards(), 0);
    EXPECT_TRUE(rig.controller->document().modulation.empty());
    EXPECT_EQ(rig.undoNames().back(), "Delete Modulation");
    rig.controller->undo();
    rig.window->frame();
    EXPECT_EQ(rig.cards(), 1);
    EXPECT_EQ(rig.mapping(), edited);

    // Deleting an id already gone still records its step.
    const auto steps = rig.undoNames().size();
    // Called on the card directly, since an unknown id has no card and so no button to click. The
    // document stays as it was, yet the undo list grows by one.
    rig.inspector->card().deleteMapping(Uuid::random());
    EXPECT_EQ(rig.undoNames().size(), steps + 1);
    EXPECT_EQ(rig.undoNames().back(), "Delete Modulation");
}

} // namespace
} // namespace velorama
