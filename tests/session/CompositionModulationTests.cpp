// The composition controller's mapping edits and music response: what each
// records in the history, the presets it writes and how strengths read back.

#include "session/CompositionController.h"

#include "model/catalog/MusicResponse.h"
#include "model/catalog/VisualSystemID.h"

#include <gtest/gtest.h>

#include <limits>

namespace velorama {
namespace {

// Gives a valid mapping with a fresh random id, so two calls never count as the same mapping. A
// test that needs a duplicate id copies the result instead. The amount of 0.5 matters to later
// checks, which read it back or divide it by a preset's full amount.
ModulationMapping mapping(ModulationSource source, ModulationTarget target, bool enabled = true)
{
    ModulationMapping m;
    m.id = Uuid::random();
    m.source = std::move(source);
    m.target = std::move(target);
    m.amount = 0.5;
    m.maximum = 1.0;
    m.isEnabled = enabled;
    return m;
}

// Owns a controller whose clock and random source are both fixed, so timestamps and seeds can be
// predicted. The member order matters: building the controller calls document(), which reads
// layer, and both lambdas use members through this. Those members must therefore be declared
// before controller, and a Rig has to stay where it was built.
struct Rig {
    // Goes up by one on each clock reading, so a later edit gets a strictly greater modifiedAt
    // without any waiting.
    double now = 1'800'000'000;
    std::vector<uint64_t> draws;  // handed out in order, then 0s
    Uuid layer = Uuid::random();
    CompositionController controller;

    explicit Rig(std::vector<ModulationMapping> mappings = {})
        : controller(document(std::move(mappings)), [this] { return now += 1; },
                     [this] {
                         // An empty queue is a valid state: the draw is then 0, which
                         // modulationSeed turns into seed 1.
                         if (draws.empty()) return uint64_t(0);
                         const uint64_t d = draws.front();
                         draws.erase(draws.begin());
                         return d;
                     })
    {
    }

    // Runs during construction, before controller exists, so it may use layer but not controller.
    // Tests also call it later to get documents to open.
    VisualDocument document(std::vector<ModulationMapping> mappings)
    {
        VisualDocument d = VisualDocument::makeGenerated(VisualSystemID::geometry(), "Mine");
        // With user origin, edits stay in this document. A built-in one would first be replaced by
        // a variation with another id.
        d.origin = VisualDocumentOrigin::user;
        // Pins the first layer to the known id, so that targets made by on() point at a layer that
        // is really in the document.
        d.layers[0].id = layer;
        d.modulation = std::move(mappings);
        return d;
    }

    // Reads through to the controller's current document, so tests call it again after an edit
    // instead of holding on to the list.
    const std::vector<ModulationMapping>& mappings() const { return controller.document().modulation; }
    ModulationTarget on(const std::string& property) const { return ModulationTarget::layerProperty(layer, property); }
};

TEST(MappingEdits, NamedEditsFindTheFirstMappingWithTheId)
{
    auto first = mapping(ModulationSource::beatPhase(), ModulationTarget::globalIntensity());
    // The copy shares the id, which makes a duplicate. The edits below must touch index 0 and
    // leave index 1 alone.
    auto twin = first;
    twin.amount = 0.9;
    Rig rig({first, twin});
    auto& c = rig.controller;

    // The spaces at both ends and in the middle check that the path is stored exactly as given,
    // with no trimming.
    c.setMappingOSCPath(first.id, "Edit Modulation", " /deck/1 fader ");
    EXPECT_EQ(rig.mappings()[0].source, ModulationSource::osc(" /deck/1 fader "));
    EXPECT_EQ(rig.mappings()[1].source, ModulationSource::beatPhase());
    c.disableMapping(first.id, "Edit Modulation");
    EXPECT_FALSE(rig.mappings()[0].isEnabled);
    EXPECT_TRUE(rig.mappings()[1].isEnabled);
    // The chosen kind comes with default parameters, here 0.25 and 0. The mapping was disabled
    // just above, and choosing a source works on it all the same.
    c.setMappingSourceChoice(first.id, "Edit Modulation", ModulationSourceChoice::lfo);
    EXPECT_EQ(rig.mappings()[0].source, ModulationSource::lfo(0.25, 0));
    EXPECT_EQ(c.undoNames(), (std::vector<std::string>(3, "Edit Modulation")));
    EXPECT_EQ(rig.mappings()[0].amount, 0.5);  // nothing else changes

    // A recorded change even when nothing changes; nothing for a missing id.
    c.disableMapping(first.id, "Edit Modulation");
    EXPECT_EQ(c.undoCount(), 4u);
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // five lambdas would have five different types and could not share one braced list.
    for (auto edit : {+[](CompositionController& c, const Uuid& id) { c.disableMapping(id, "x"); },
                      +[](CompositionController& c, const Uuid& id) { c.reseedRandomMapping(id, "x"); },
                      +[](CompositionController& c, const Uuid& id) { c.setMappingOSCPath(id, "x", "/p"); },
                      +[](CompositionController& c, const Uuid& id) { c.setMappingValue(id, &ModulationMapping::amount, 2); },
                      +[](CompositionController& c, const Uuid& id) { c.setMappingLFO(id, 1, 0); }}) {
        const VisualDocument before = c.document();
        edit(c, Uuid::random());
        EXPECT_EQ(c.document(), before);
        EXPECT_EQ(c.undoCount(), 4u);
        // The last two edits are live ones, which open a transaction when they find their mapping.
        // With an unknown id they must not leave one open.
        EXPECT_FALSE(c.hasOpenEditTransaction());
    }

    // Removal takes every mapping with the id and keeps the order of the rest.
    VisualDocument d = c.document();
    auto last = mapping(ModulationSource::audioBand("bass"), ModulationTarget::globalIntensity());
    // Puts the unrelated mapping between the two duplicates, giving first, last, twin. Removal
    // then has to skip over a survivor instead of cutting out one adjacent run.
    d.modulation.insert(d.modulation.begin() + 1, last);
    d.removeMapping(first.id);
    ASSERT_EQ(d.modulation.size(), 1u);
    EXPECT_EQ(d.modulation[0].id, last.id);
    d.removeMapping(first.id);
    EXPECT_EQ(d.modulation.size(), 1u);
}

TEST(MappingEdits, SourceChoicesAndSeeds)
{
    using C = ModulationSourceChoice;
    const std::vector<std::pair<C, ModulationSource>> expected{
        {C::sub, ModulationSource::audioBand("sub")},
        {C::highMid, ModulationSource::audioBand("highMid")},
        {C::rms, ModulationSource::audioFeature("rms")},
        {C::flux, ModulationSource::audioFeature("flux")},
        {C::beatPulse, ModulationSource::beatPulse()},
        {C::barPhase, ModulationSource::barPhase()},
        {C::breakdown, ModulationSource::semanticEvent(PerformanceEvent::breakdown)},
        {C::midi, ModulationSource::midiCC(std::nullopt, 1)},
        {C::osc, ModulationSource::osc("/velorama/value")},
        {C::random, ModulationSource::random(42)},
    };
    for (const auto& [choice, source] : expected) {
        ModulationMapping m = mapping(ModulationSource::beatPhase(), ModulationTarget::globalIntensity());
        const ModulationMapping before = m;
        // The fixed draw of 41 matters for the random choice alone: its seed is the draw plus one,
        // hence 42 in the table.
        applyModulationSourceChoice(m, choice, [] { return uint64_t(41); });
        EXPECT_EQ(m.source, source) << modulationSourceChoiceName(choice);
        // With the old source put back, comparing whole mappings proves that the choice changed no
        // other field, the id included.
        m.source = before.source;
        EXPECT_EQ(m, before);
    }
    EXPECT_EQ(allModulationSourceChoices.size(), 22u);
    EXPECT_EQ(allModulationSourceChoices[5], C::treble);
    EXPECT_EQ(allModulationSourceChoices[17], C::breakdown);

    // Seeds cover 1…2^64 − 1; a draw of 0 (or of the top value) never gives 0.
    constexpr uint64_t top = std::numeric_limits<uint64_t>::max();
    // The seed is the draw plus one, except that the top value would wrap to 0 and gives 1
    // instead. So 0 and top share seed 1, while top - 1 gives top.
    EXPECT_EQ(modulationSeed(0), 1u);
    EXPECT_EQ(modulationSeed(top), 1u);
    EXPECT_EQ(modulationSeed(top - 1), top);
    auto random = mapping(ModulationSource::random(7), ModulationTarget::globalIntensity());
    Rig rig({random});
    // Three draws for four reseeds: 0 gives 1, top gives 1, 5 gives 6, and the fourth finds the
    // queue empty, draws 0 and gives 1.
    rig.draws = {0, top, 5};
    for (uint64_t expectedSeed : {uint64_t(1), uint64_t(1), uint64_t(6), uint64_t(1)}) {
        rig.controller.reseedRandomMapping(random.id, "Edit Modulation");
        EXPECT_EQ(rig.mappings()[0].source, ModulationSource::random(expectedSeed));
    }
    // Choosing the random kind draws a new seed even though the mapping is random already. The
    // queue is still empty, so the seed is 1.
    rig.controller.setMappingSourceChoice(random.id, "Edit Modulation", C::random);
    EXPECT_EQ(rig.mappings()[0].source, ModulationSource::random(1));
}

TEST(MappingEdits, LiveEditsGatherIntoOneTransaction)
{
    auto m = mapping(ModulationSource::beatPhase(), ModulationTarget::globalIntensity());
    Rig rig({m});
    auto& c = rig.controller;
    int callbacks = 0;
    c.onDocumentChange = [&](const VisualDocument&) { ++callbacks; };
    const VisualDocument start = c.document();
    // The member pointer picks the field to write. This first live edit opens the transaction by
    // itself, with no beginEditTransaction before it.
    c.setMappingValue(m.id, &ModulationMapping::attackSeconds, 0.3);
    EXPECT_TRUE(c.hasOpenEditTransaction());
    c.setMappingLFO(m.id, 2.0, 0.5);
    // Listeners hear of each live edit at once, although the history stays empty until the commit.
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(c.undoCount(), 0u);
    EXPECT_EQ(rig.mappings()[0].attackSeconds, 0.3);
    EXPECT_EQ(rig.mappings()[0].source, ModulationSource::lfo(2.0, 0.5));
    EXPECT_GT(c.document().modifiedAt, start.modifiedAt);
    c.commitEditTransaction("Edit Modulation");
    ASSERT_EQ(c.undoCount(), 1u);
    // The single step holds the document from before the first live edit, so one undo takes back
    // both the attack time and the LFO.
    EXPECT_EQ(c.undoStack()[0], start);
    c.undo();
    EXPECT_EQ(c.document().modulation, start.modulation);

    // On a built-in visual the first live edit makes the variation first.
    VisualDocument builtIn = rig.document({m});
    // The layer and mapping ids are the same as before, so m.id still finds its mapping after the
    // built-in document is opened.
    builtIn.origin = VisualDocumentOrigin::builtIn;
    c.openDocument(builtIn);
    c.setMappingValue(m.id, &ModulationMapping::amount, 0.75);
    EXPECT_EQ(c.document().origin, VisualDocumentOrigin::user);
    EXPECT_NE(c.document().id, builtIn.id);
    c.commitEditTransaction("Edit Modulation");
    ASSERT_EQ(c.undoCount(), 1u);
    // The step's starting point is the new variation with its amount still at 0.5, not the
    // built-in. Undo therefore returns to the unedited variation.
    EXPECT_EQ(c.undoStack()[0].origin, VisualDocumentOrigin::user);
    EXPECT_EQ(c.undoStack()[0].modulation[0].amount, 0.5);
}

TEST(MusicResponse, StrengthWritesThePresetAndReadsBack)
{
    for (const auto property : musicResponseProperties) {
        // 0.0011 lies just above the range that counts as off, since 0.0005 is treated as off
        // further down. It shows that a very small strength is still written and read back.
        for (double s : {0.0011, 0.2, 0.5, 0.77, 1.0}) {
            SCOPED_TRACE(::testing::Message() << property << " " << s);
            // A fresh rig for each pair makes the call add a mapping. With a shared one, later
            // rounds would edit the existing mapping and record another name.
            Rig rig;
            const std::string p(property);
            // With no source given and no mapping to take one from, the new mapping listens to
            // "music".
            rig.controller.setMusicResponseStrength(rig.layer, p, std::nullopt, s);
            EXPECT_NEAR(rig.controller.musicResponseStrength(rig.layer, p), s, 1e-12);
            ASSERT_EQ(rig.mappings().size(), 1u);
            EXPECT_EQ(rig.mappings()[0].source, ModulationSource::audioFeature("music"));
            EXPECT_EQ(rig.controller.lastChangeName(), "Add Modulation");
            // At full swing the shaped value spans exactly the preset's range.
            const auto& m = rig.mappings()[0];
            EXPECT_NEAR(m.shapedValue(0.0), m.offset, 1e-12);
            // Reaching the maximum is checked at full strength only. For rotationDegrees that
            // means offset -4 plus amount 8, which is 4.
            if (s == 1.0) {
                EXPECT_NEAR(m.shapedValue(1.0), m.maximum, 1e-12);
            }
        }
    }

    Rig rig;
    auto& c = rig.controller;
    // Strength is capped at 1, so 1.7 writes the full preset. The call with 1.0 below confirms it
    // by leaving the mapping equal to this one.
    c.setMusicResponseStrength(rig.layer, "rotationDegrees", ModulationSource::beatPulse(), 1.7);
    // Copied, not referenced, so it can be compared with the mapping after later edits.
    ModulationMapping m = *c.musicResponseMapping(rig.layer, "rotationDegrees");
    EXPECT_EQ(m.source, ModulationSource::beatPulse());
    EXPECT_EQ(m.amount, 8.0);
    EXPECT_EQ(m.offset, -4.0);
    EXPECT_EQ(m.minimum, -4.0);
    EXPECT_EQ(m.maximum, 4.0);
    EXPECT_EQ(m.combineMode, ModulationCombineMode::additive);
    EXPECT_EQ(m.curve, ModulationCurve::smoothStep);
    EXPECT_EQ(m.attackSeconds, 0.08);
    EXPECT_EQ(m.releaseSeconds, 0.34);

    // Again on the same property: edited in place, the source kept, recorded
    // even when nothing changes.
    c.setMusicResponseStrength(rig.layer, "rotationDegrees", std::nullopt, 1.0);
    EXPECT_EQ(c.lastChangeName(), "Edit Music Response");
    ASSERT_EQ(rig.mappings().size(), 1u);
    EXPECT_EQ(rig.mappings()[0], m);
    EXPECT_EQ(c.undoCount(), 2u);

    // Tiny strengths disable an existing mapping, and do nothing without one.
    c.setMusicResponseStrength(rig.layer, "scale", std::nullopt, 0.0005);
    EXPECT_EQ(c.undoCount(), 2u);
    EXPECT_EQ(rig.mappings().size(), 1u);
    c.setMusicResponseStrength(rig.layer, "rotationDegrees", std::nullopt, 0.0005);
    EXPECT_EQ(c.lastChangeName(), "Disable Music Response");
    EXPECT_FALSE(rig.mappings()[0].isEnabled);
    // A disabled mapping reads back as 0 although it is still in the list.
    EXPECT_EQ(c.musicResponseStrength(rig.layer, "rotationDegrees"), 0.0);
    EXPECT_EQ(c.undoCount(), 3u);
    // And a new strength enables it again.
    c.setMusicResponseStrength(rig.layer, "rotationDegrees", std::nullopt, 0.5);
    EXPECT_TRUE(rig.mappings()[0].isEnabled);
    EXPECT_NEAR(c.musicResponseStrength(rig.layer, "rotationDegrees"), 0.5, 1e-12);
}

TEST(MusicResponse, TheLiveFormWritesTheSamePresetsAndLeavesTheStepToTheCommit)
{
    Rig rig;
    auto& c = rig.controller;
    // Nothing to disable: no write, no transaction.
    c.setMusicResponseStrengthLive(rig.layer, "scale", std::nullopt, 0.0);
    EXPECT_FALSE(c.hasOpenEditTransaction());
    // The first call adds the mapping and the next two edit it, so the list ends with one entry.
    // The last value, 1.4, is capped to 1, which is why the reference below uses 1.0.
    for (double s : {0.2, 0.7, 1.4}) c.setMusicResponseStrengthLive(rig.layer, "scale", std::nullopt, s);
    EXPECT_EQ(c.undoCount(), 0u);
    ASSERT_EQ(rig.mappings().size(), 1u);
    Rig reference;
    reference.controller.setMusicResponseStrength(reference.layer, "scale", std::nullopt, 1.0);
    ModulationMapping expected = reference.mappings()[0];
    // The two rigs have different random layer and mapping ids. Copying both over lets one
    // comparison cover all the other fields.
    expected.id = rig.mappings()[0].id;
    expected.target = rig.mappings()[0].target;
    EXPECT_EQ(rig.mappings()[0], expected);
    // The live form leaves naming to the caller, and the three calls become one step.
    c.commitEditTransaction("Add Modulation");
    EXPECT_EQ(c.undoNames(), (std::vector<std::string>{"Add Modulation"}));

    // The same value again writes nothing, so a commit records nothing.
    c.beginEditTransaction();
    c.setMusicResponseStrengthLive(rig.layer, "scale", ModulationSource::audioFeature("music"), 1.0);
    c.commitEditTransaction("Edit Music Response");
    EXPECT_EQ(c.undoCount(), 1u);

    // Down to nothing disables the mapping, kept in the list.
    c.setMusicResponseStrengthLive(rig.layer, "scale", std::nullopt, 0.0005);
    EXPECT_FALSE(rig.mappings()[0].isEnabled);
    c.commitEditTransaction("Disable Music Response");
    EXPECT_EQ(c.undoNames().back(), "Disable Music Response");
    c.undo();
    EXPECT_TRUE(rig.mappings()[0].isEnabled);
}

TEST(MusicResponse, SwitchingOnAndOff)
{
    {
        Rig rig;
        auto& c = rig.controller;
        c.setMusicResponseEnabled(rig.layer, "scale", true);
        ASSERT_EQ(rig.mappings().size(), 1u);
        // Switching on uses a starting amount below full strength here. The full amount for
        // "scale" is 0.24, so 0.1 reads back as about 0.417.
        EXPECT_EQ(rig.mappings()[0].amount, 0.1);
        EXPECT_EQ(rig.mappings()[0].combineMode, ModulationCombineMode::multiplicative);
        EXPECT_NEAR(c.musicResponseStrength(rig.layer, "scale"), 0.1 / 0.24, 1e-12);
        EXPECT_NEAR(c.musicResponseStrength(rig.layer, "scale"), 0.41667, 1e-5);
        c.setMusicResponseEnabled(rig.layer, "playbackRate", true);
        // The starting amount differs by property: "playbackRate" reads back as full strength
        // straight away.
        EXPECT_EQ(c.musicResponseStrength(rig.layer, "playbackRate"), 1.0);
        EXPECT_EQ(rig.mappings()[1].offset, 0.65);
        EXPECT_EQ(c.undoNames(), (std::vector<std::string>{"Add Modulation", "Add Modulation"}));
        c.setMusicResponseEnabled(rig.layer, "scale", false);
        EXPECT_EQ(c.lastChangeName(), "Disable Music Response");
        EXPECT_FALSE(rig.mappings()[0].isEnabled);
        EXPECT_TRUE(rig.mappings()[1].isEnabled);
    }
    {
        // Only "music" and "energy" mappings are switched off; a band mapping stays.
        Rig r;
        // Opening a document is not an edit and leaves the history empty, so the count of 0 below
        // shows that the switch recorded nothing.
        r.controller.openDocument(r.document({mapping(ModulationSource::audioBand("bass"), r.on("opacity"))}));
        r.controller.setMusicResponseEnabled(r.layer, "opacity", false);
        EXPECT_EQ(r.controller.undoCount(), 0u);
        EXPECT_TRUE(r.mappings()[0].isEnabled);
        // Reading the strength does count the band mapping, although the switch ignores it.
        EXPECT_EQ(r.controller.musicResponseStrength(r.layer, "opacity"), 1.0);  // 0.5 / 0.35, capped
        // Setting the strength to 0 is broader than the switch: it disables the band mapping that
        // switching off had left alone.
        r.controller.setMusicResponseStrength(r.layer, "opacity", std::nullopt, 0.0);
        EXPECT_FALSE(r.mappings()[0].isEnabled);
    }
    {
        // On: the first "energy" or "music" mapping is enabled as "music", the others stay.
        Rig rig;
        // All three share one property, so the choice rests on the source and on list order. The
        // LFO comes first and must be passed over, and energy must win over energy2.
        const auto lfo = mapping(ModulationSource::lfo(1, 0), rig.on("positionY"));
        const auto energy = mapping(ModulationSource::audioFeature("energy"), rig.on("positionY"), false);
        const auto energy2 = mapping(ModulationSource::audioFeature("energy"), rig.on("positionY"), false);
        rig.controller.openDocument(rig.document({lfo, energy, energy2}));
        rig.controller.setMusicResponseEnabled(rig.layer, "positionY", true);
        EXPECT_EQ(rig.controller.lastChangeName(), "Enable Music Response");
        // Enabling also rewrites the source from "energy" to "music", in the same step.
        EXPECT_EQ(rig.mappings()[1].source, ModulationSource::audioFeature("music"));
        EXPECT_TRUE(rig.mappings()[1].isEnabled);
        EXPECT_EQ(rig.mappings()[2], energy2);
        EXPECT_EQ(rig.mappings()[0], lfo);
        rig.controller.setMusicResponseEnabled(rig.layer, "positionY", false);
        EXPECT_FALSE(rig.mappings()[1].isEnabled);
        EXPECT_EQ(rig.mappings()[0], lfo);
    }
}

TEST(MusicResponse, TheLayersSource)
{
    Rig rig;
    auto& c = rig.controller;
    // With no mapping on the layer to read from, the answer falls back to "music".
    EXPECT_EQ(c.musicResponseSource(rig.layer), ModulationSource::audioFeature("music"));

    const Uuid otherLayer = Uuid::random();
    // Disabled on purpose: it still decides the layer's source, and it is still rewritten when a
    // new source is chosen.
    const auto pulse = mapping(ModulationSource::beatPulse(), rig.on("opacity"), false);
    const auto lfo = mapping(ModulationSource::lfo(1, 0), rig.on("scale"));
    // Same layer and a band source, but choosing a new source leaves "positionX" alone, as the
    // check on index 1 shows.
    const auto outside = mapping(ModulationSource::audioBand("mid"), rig.on("positionX"));
    const auto elsewhere = mapping(ModulationSource::audioBand("mid"), ModulationTarget::layerProperty(otherLayer, "scale"));
    const auto treble = mapping(ModulationSource::audioBand("treble"), rig.on("playbackRate"));
    // The checks below go by index, so keep this order: 0 to 2 must stay unchanged, 3 and 4 must
    // take the new source.
    c.openDocument(rig.document({lfo, outside, elsewhere, pulse, treble}));
    // "scale" comes first but reads an LFO; "opacity" has the first music mapping.
    EXPECT_EQ(c.musicResponseSource(rig.layer), ModulationSource::beatPulse());

    c.setMusicResponseSource(rig.layer, ModulationSource::audioBand("bass"));
    EXPECT_EQ(c.lastChangeName(), "Choose Music Source");
    EXPECT_EQ(rig.mappings()[0], lfo);
    EXPECT_EQ(rig.mappings()[1], outside);
    EXPECT_EQ(rig.mappings()[2], elsewhere);
    EXPECT_EQ(rig.mappings()[3].source, ModulationSource::audioBand("bass"));
    EXPECT_EQ(rig.mappings()[4].source, ModulationSource::audioBand("bass"));

    // Recorded even when nothing matches.
    c.setMusicResponseSource(Uuid::random(), ModulationSource::audioBand("mid"));
    EXPECT_EQ(c.undoCount(), 2u);
}

} // namespace
} // namespace velorama
