// The music response section over the real composition controller: sources
// read and chosen, strengths read, and strength drags gathered into one named
// step each, with the undo names read back.

#include "EditorWindow.h"
#include "composition/editor/MusicResponseRules.h"
#include "composition/editor/SavedLookMusicResponseControls.h"
#include "session/CompositionController.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace velorama {
namespace {

using editor::MusicResponseSource;
using testing::EditorWindow;

// The name must not be empty: MusicRig takes an empty name to mean that no layer was passed.
VisualLayer layerOf(VisualLayerKind kind)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.name = kind == VisualLayerKind::animatedImage ? "loop.gif" : "photo.png";
    layer.kind = kind;
    return layer;
}

// Enabled and with a non-zero amount, so a row reading 0% for such a mapping does so because of
// its source and not for lack of strength.
ModulationMapping mappingOn(const Uuid& layer, const char* property, ModulationSource source)
{
    ModulationMapping m;
    m.id = Uuid::random();
    m.source = std::move(source);
    m.target = ModulationTarget::layerProperty(layer, property);
    m.amount = 0.12;
    m.maximum = 1;
    m.isEnabled = true;
    return m;
}

// Runs the section against a live controller. Each frame draws the first layer of the controller's
// document, so an edit shows in the probe after the next frame. The clock and draw callbacks
// capture this, so a rig has to stay at its address for as long as it lives.
struct MusicRig {
    explicit MusicRig(VisualLayerKind kind = VisualLayerKind::image, std::vector<ModulationMapping> mappings = {},
                      VisualLayer shown = {})
    {
        // Fixes the locale so that texts such as "0%" do not vary with the machine running the
        // tests.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // A layer passed with a name wins over kind. Tests that pass mappings need this, because
        // the mappings must carry the id of the layer that is drawn.
        layer = shown.name.empty() ? layerOf(kind) : shown;
        VisualDocument document;
        document.id = Uuid::random();
        document.name = "Show";
        document.layers = {layer};
        document.modulation = std::move(mappings);
        // Each reading moves the clock on by one, first 1001, then 1002, so nothing depends on
        // real time.
        controller = std::make_unique<CompositionController>(document, [this] { return ++time; });
        window = std::make_unique<EditorWindow>([this] {
            // The window exists before the section does, and outlives it in the destructor. A
            // frame drawn at either time has nothing to draw.
            if (!music) return;
            // Drawn from a copy, because an edit made during draw can change the document's layers
            // while the section is still reading this one.
            const VisualLayer shown = controller->document().layers.front();
            music->draw(shown);
        }, 800, 700);
        controls = std::make_unique<editor::EditorControls>();
        music = std::make_unique<editor::SavedLookMusicResponseControls>(*controller, *controls);
        // The first frame fills the probe. Before it there would be no rows to find or click.
        window->frame();
    }
    ~MusicRig()
    {
        // The section was built on the controls, so it goes first. With music null, the draw
        // callback returns early for the rest of the teardown.
        music.reset();
        controls.reset();
    }

    bool shows(const std::string& text) const
    {
        // Needs an exact match on a text entry: "Bass" does not match a longer label that contains
        // it.
        for (const auto& entry : window->probe->entries())
            if (entry.isText && entry.identifier == text) return true;
        return false;
    }
    // Finds a value by its place: the text entry right after the first one equal to the title.
    // With "Size Pulse" followed by "0%" the result is "0%". It relies on the section drawing a
    // row's title before its value.
    std::string valueOf(const std::string& title) const
    {
        bool seenTitle = false;
        for (const auto& entry : window->probe->entries()) {
            if (!entry.isText) continue;
            // Tested before the title comparison, so the title entry itself is never returned as
            // its own value.
            if (seenTitle) return entry.identifier;
            if (entry.identifier == title) seenTitle = true;
        }
        // Reached when the title is absent or is the last text. A readable marker makes the failed
        // comparison explain itself.
        return "(no row)";
    }
    // A point left of (0) or right of (1) the slider: the value held at its end.
    ImVec2 beyond(const std::string& row, bool right)
    {
        const auto rect = window->probe->rect(row);
        // ASSERT cannot be used in a function that returns a value, so the missing row is reported
        // here and the return below avoids reading an empty optional.
        EXPECT_TRUE(rect) << row;
        return rect ? ImVec2{right ? rect->max.x + 40 : rect->min.x - 40, rect->center().y} : ImVec2{-1, -1};
    }
    // Presses inside the row and ends beyond one of its ends.
    void dragTo(const std::string& row, bool right)
    {
        // The press lands mid-row to grab the slider. The stop at 0.8 or 0.2 makes it a real drag,
        // and the last move overshoots by 40 pixels so the value rests exactly on its end.
        window->press(window->along(row, 0.5f));
        window->moveTo(window->along(row, right ? 0.8f : 0.2f));
        window->moveTo(beyond(row, right));
        window->release();
    }
    void choose(const std::string& entry)
    {
        window->click(window->centre("Source"));
        // The popup's entries have no place until a frame has drawn them, so this has to come
        // before the entry is looked up.
        window->frame();
        // A failed ASSERT leaves choose, not the calling test, which carries on with its own
        // checks.
        ASSERT_TRUE(window->drawn(entry)) << entry;
        window->click(window->centre(entry));
        window->frame();
    }
    std::vector<std::string> undoNames() const { return controller->undoNames(); }
    // Refers into the controller's current document, so read it again after an edit and do not
    // keep an element across one.
    const std::vector<ModulationMapping>& mappings() const { return controller->document().modulation; }

    double time = 1000;
    VisualLayer layer;
    // The order of these members matters: the section uses the controls and the controller, and
    // the window's callback uses the controller. Destruction runs in reverse, so the controller
    // goes last.
    std::unique_ptr<CompositionController> controller;
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<editor::EditorControls> controls;
    std::unique_ptr<editor::SavedLookMusicResponseControls> music;
};

TEST(MusicResponseRules, SourcesReadAndWriteTheirMusicSources)
{
    // The raw name and the band it writes are not the same word: "mids" writes the band "mid" and
    // "highs" writes "treble". Each row is checked in both directions.
    const struct {
        MusicResponseSource source;
        const char* raw;
        const char* label;
        ModulationSource writes;
    } cases[] = {{MusicResponseSource::fullMix, "fullMix", "Full Mix", ModulationSource::audioFeature("music")},
                 {MusicResponseSource::bass, "bass", "Bass", ModulationSource::audioBand("bass")},
                 {MusicResponseSource::mids, "mids", "Mids", ModulationSource::audioBand("mid")},
                 {MusicResponseSource::highs, "highs", "Highs", ModulationSource::audioBand("treble")},
                 {MusicResponseSource::beat, "beat", "Beat", ModulationSource::beatPulse()}};
    for (const auto& c : cases) {
        EXPECT_EQ(editor::rawValue(c.source), c.raw);
        EXPECT_EQ(editor::musicResponseSourceFromRaw(c.raw), c.source);
        EXPECT_EQ(editor::label(c.source), c.label);
        EXPECT_EQ(editor::modulationSource(c.source), c.writes);
        EXPECT_EQ(editor::musicResponseSourceFor(c.writes), c.source) << c.raw;
    }
    // Matching is exact, including case. "mid" and "treble" are band names, not raw source names,
    // so they are refused as well.
    for (const char* other : {"", "Bass", "full mix", "mid", "treble"})
        EXPECT_FALSE(editor::musicResponseSourceFromRaw(other)) << other;
    // Sources outside the table fall back to Full Mix. The last case shows that the kind counts as
    // well as the name: "bass" as an audio feature is not the Bass band.
    for (const ModulationSource& other :
         {ModulationSource::audioFeature("energy"), ModulationSource::audioBand("sub"),
          ModulationSource::audioBand("highMid"), ModulationSource::beatPhase(), ModulationSource::lfo(1, 0),
          ModulationSource::osc("/velorama/value"), ModulationSource::audioFeature("bass")})
        EXPECT_EQ(editor::musicResponseSourceFor(other), MusicResponseSource::fullMix);
}

TEST(MusicResponse, AFreshImageShowsFullMixAndFourRowsAtZeroAndAGifFive)
{
    for (const VisualLayerKind kind : {VisualLayerKind::image, VisualLayerKind::animatedImage}) {
        MusicRig rig(kind);
        EXPECT_TRUE(rig.shows("MUSIC RESPONSE"));
        EXPECT_TRUE(rig.shows("Full Mix"));
        for (const char* row : {"Size Pulse", "Opacity Pulse", "Motion", "Rotation"}) EXPECT_EQ(rig.valueOf(row), "0%");
        // Checks both directions at once: the row must be there for the animated image and missing
        // for the still one.
        EXPECT_EQ(rig.window->drawn("Speed Response"), kind == VisualLayerKind::animatedImage);
        if (kind == VisualLayerKind::animatedImage) {
            EXPECT_EQ(rig.valueOf("Speed Response"), "0%");
        }
        EXPECT_TRUE(rig.shows(editor::SavedLookMusicResponseControls::caption));
        // Drawing the section must not touch the history.
        EXPECT_TRUE(rig.undoNames().empty());
    }
}

TEST(MusicResponse, ASizePulseDragToFullAddsOneMappingWithThePresetAsOneStep)
{
    MusicRig rig;
    rig.dragTo("Size Pulse", true);
    ASSERT_EQ(rig.mappings().size(), 1u);
    const ModulationMapping& m = rig.mappings().front();
    EXPECT_EQ(m.source, ModulationSource::audioFeature("music"));
    EXPECT_EQ(m.target, ModulationTarget::layerProperty(rig.layer.id, "scale"));
    // At full strength the scale swings 0.12 to either side of 1, from 0.88 to 1.12, so the amount
    // is the whole span of 0.24 and the offset equals the minimum. The tolerance allows for
    // rounding when the values are worked out.
    EXPECT_NEAR(m.amount, 0.24, 1e-12);
    EXPECT_NEAR(m.offset, 0.88, 1e-12);
    EXPECT_NEAR(m.minimum, 0.88, 1e-12);
    EXPECT_NEAR(m.maximum, 1.12, 1e-12);
    EXPECT_DOUBLE_EQ(m.attackSeconds, 0.08);
    EXPECT_DOUBLE_EQ(m.releaseSeconds, 0.34);
    EXPECT_EQ(m.curve, ModulationCurve::smoothStep);
    EXPECT_EQ(m.combineMode, ModulationCombineMode::multiplicative);
    EXPECT_TRUE(m.isEnabled);
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Add Modulation"}));
    EXPECT_FALSE(rig.controller->hasOpenEditTransaction());
    // The probe holds the last frame drawn, so the new percentage can be read only after another
    // one.
    rig.window->frame();
    EXPECT_EQ(rig.valueOf("Size Pulse"), "100%");
    // A single undo removes the mapping, so the values passed through during the drag left no
    // steps of their own.
    rig.controller->undo();
    EXPECT_TRUE(rig.mappings().empty());
}

TEST(MusicResponse, ChoosingASourceRetargetsTheMusicMappingsAsOneStep)
{
    MusicRig rig;
    // Sets up two mappings through the controller instead of by dragging. The steps this records
    // are counted in before, so the test looks just at what the choice adds.
    rig.controller->setMusicResponseStrength(rig.layer.id, "scale", std::nullopt, 0.5);
    rig.controller->setMusicResponseStrength(rig.layer.id, "opacity", std::nullopt, 0.5);
    const size_t before = rig.undoNames().size();
    rig.window->frame();
    rig.choose("Bass");
    ASSERT_EQ(rig.mappings().size(), 2u);
    for (const auto& m : rig.mappings()) EXPECT_EQ(m.source, ModulationSource::audioBand("bass"));
    EXPECT_EQ(rig.undoNames().size(), before + 1);
    EXPECT_EQ(rig.undoNames().back(), "Choose Music Source");
    EXPECT_TRUE(rig.shows("Bass"));

    // A row moved afterwards takes the layer's source.
    rig.dragTo("Rotation", true);
    ASSERT_EQ(rig.mappings().size(), 3u);
    // The new mapping picks up Bass from the mappings already on the layer, not the default
    // source.
    EXPECT_EQ(rig.mappings().back().source, ModulationSource::audioBand("bass"));
    EXPECT_EQ(rig.mappings().back().target, ModulationTarget::layerProperty(rig.layer.id, "rotationDegrees"));
    // Rotation is added to the layer's own value, whereas the size preset is multiplicative.
    EXPECT_EQ(rig.mappings().back().combineMode, ModulationCombineMode::additive);
}

TEST(MusicResponse, ChoosingASourceWithoutMappingsRecordsAStepAndStillShowsFullMix)
{
    MusicRig rig;
    rig.choose("Highs");
    EXPECT_TRUE(rig.mappings().empty());
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Choose Music Source"}));
    // The chosen source is kept in the mappings alone. With none to change, Highs is not
    // remembered: the picker returns to Full Mix and the drag below writes the "music" feature.
    EXPECT_TRUE(rig.shows("Full Mix"));
    rig.dragTo("Motion", true);
    ASSERT_EQ(rig.mappings().size(), 1u);
    EXPECT_EQ(rig.mappings().front().source, ModulationSource::audioFeature("music"));
}

TEST(MusicResponse, BackToZeroDisablesAndUpAgainReenablesTheSameMapping)
{
    MusicRig rig(VisualLayerKind::animatedImage);
    rig.dragTo("Speed Response", true);
    ASSERT_EQ(rig.mappings().size(), 1u);
    const Uuid id = rig.mappings().front().id;
    rig.dragTo("Speed Response", false);
    ASSERT_EQ(rig.mappings().size(), 1u);
    // Dragging to zero switches the mapping off but keeps it, which is why the same id can come
    // back later.
    EXPECT_FALSE(rig.mappings().front().isEnabled);
    rig.window->frame();
    EXPECT_EQ(rig.valueOf("Speed Response"), "0%");
    // A short drag from the middle to 0.6 is enough: any strength above zero has to enable the
    // existing mapping and not add a second.
    rig.window->press(rig.window->along("Speed Response", 0.5f));
    rig.window->moveTo(rig.window->along("Speed Response", 0.6f));
    rig.window->release();
    ASSERT_EQ(rig.mappings().size(), 1u);
    EXPECT_EQ(rig.mappings().front().id, id);
    EXPECT_TRUE(rig.mappings().front().isEnabled);
    EXPECT_DOUBLE_EQ(rig.mappings().front().attackSeconds, 0.12);
    // The step's name follows what the drag did: the first created a mapping, the second switched
    // it off, the third changed it.
    EXPECT_EQ(rig.undoNames(),
              (std::vector<std::string>{"Add Modulation", "Disable Music Response", "Edit Music Response"}));
}

TEST(MusicResponse, MappingsFromOtherSourcesAndSwitchedOffOnesReadZero)
{
    VisualLayer layer = layerOf(VisualLayerKind::image);
    // Two things are tested by this mapping: being switched off must make its row read 0% despite
    // an amount of 0.35, and its "energy" source must still decide what the picker shows.
    ModulationMapping off = mappingOn(layer.id, "opacity", ModulationSource::audioFeature("energy"));
    off.amount = 0.35;
    off.isEnabled = false;
    MusicRig rig(VisualLayerKind::image,
                 {mappingOn(layer.id, "scale", ModulationSource::lfo(0.5, 0)), off}, layer);
    EXPECT_EQ(rig.valueOf("Size Pulse"), "0%");
    EXPECT_EQ(rig.valueOf("Opacity Pulse"), "0%");
    EXPECT_TRUE(rig.shows("Full Mix")) << "an energy mapping reads as the full mix";
    rig.dragTo("Size Pulse", true);
    // The LFO mapping on the same property is not a music mapping, so the drag adds a third entry
    // and does not take it over.
    ASSERT_EQ(rig.mappings().size(), 3u);
    EXPECT_EQ(rig.mappings()[0].source, ModulationSource::lfo(0.5, 0)) << "the LFO mapping is left alone";
    // The new mapping copies the layer's existing source as stored, "energy", even though that
    // mapping is off and the picker calls it Full Mix.
    EXPECT_EQ(rig.mappings()[2].source, ModulationSource::audioFeature("energy"));
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Add Modulation"}));
}

TEST(MusicResponse, ALockedLayersResponseStillChanges)
{
    VisualLayer layer = layerOf(VisualLayerKind::image);
    // The lock does not cover the music response: both the drag and the source choice below must
    // get through.
    layer.isLocked = true;
    MusicRig rig(VisualLayerKind::image, {}, layer);
    rig.dragTo("Opacity Pulse", true);
    ASSERT_EQ(rig.mappings().size(), 1u);
    rig.choose("Beat");
    EXPECT_EQ(rig.mappings().front().source, ModulationSource::beatPulse());
    EXPECT_EQ(rig.undoNames(), (std::vector<std::string>{"Add Modulation", "Choose Music Source"}));
}

TEST(MusicResponse, ALongDragIsOneStepAndKeepsTheEarlierHistory)
{
    MusicRig rig;
    // Fifty separately named steps, so the comparison at the end notices if the drag drops,
    // renames or merges an earlier one.
    for (int i = 0; i < 50; ++i)
        rig.controller->updateLayerAtIndex("Step " + std::to_string(i), 0,
                                           [i](VisualLayer& l) { l.transform.rotationDegrees = i; });
    const std::vector<std::string> earlier = rig.undoNames();
    ASSERT_EQ(earlier.size(), 50u);
    const ModulationMapping* seen = nullptr;
    int delivered = 0;
    // Starts below any amount the slider gives, so the first mapping counts as a change.
    double last = -1;
    rig.window->press(rig.window->along("Size Pulse", 0.02f));
    for (int i = 0; i < 300; ++i) {
        // Up and down the slider, every position a new value.
        const float f = i < 150 ? 0.05f + i * 0.006f : 0.95f - (i - 150) * 0.006f + 0.003f;
        rig.window->moveTo(rig.window->along("Size Pulse", f));
        // Fetched anew after every move, since an edit may have replaced the mapping the old
        // pointer referred to.
        seen = rig.mappings().empty() ? nullptr : &rig.mappings().front();
        if (seen && seen->amount != last) {
            ++delivered;
            last = seen->amount;
        }
    }
    rig.window->release();
    // Shows that the drag really delivered a stream of edits, so the single step below means
    // something. Up to ten of the 300 moves may leave the amount unchanged.
    EXPECT_GE(delivered, 290);
    ASSERT_EQ(rig.mappings().size(), 1u);
    std::vector<std::string> expected = earlier;
    expected.push_back("Add Modulation");
    EXPECT_EQ(rig.undoNames(), expected);
}

TEST(MusicResponse, ADragThatChangesNothingRecordsNothing)
{
    MusicRig rig;
    // Pressed at 0% and dragged off the left end without a mapping: nothing to disable.
    rig.window->press(rig.window->along("Motion", 0.0f));
    rig.window->moveTo(rig.beyond("Motion", false));
    rig.window->release();
    EXPECT_TRUE(rig.mappings().empty());
    EXPECT_TRUE(rig.undoNames().empty());
    // The press may open a transaction even when no value changes, so the release has to leave
    // none behind.
    EXPECT_FALSE(rig.controller->hasOpenEditTransaction());
}

} // namespace
} // namespace velorama
