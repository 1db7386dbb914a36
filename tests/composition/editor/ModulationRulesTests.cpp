// The modulation inspector's rules apart from drawing: listing, new mappings,
// target options, source choices shown, OSC paths, MIDI steppers and seeds.

#include "composition/editor/ModulationMappingRules.h"
#include "model/catalog/ModulationSourceChoiceTitle.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace velorama::editor {
namespace {

// Every field except the id and the target keeps its default, so the listing result can depend on
// nothing but the target. The random id keeps mappings apart even when two share a target.
ModulationMapping mappingTo(ModulationTarget target)
{
    ModulationMapping mapping;
    mapping.id = Uuid::random();
    mapping.target = std::move(target);
    return mapping;
}

// A built-in world with parameters.
VisualSystemID worldWithParameters()
{
    // Takes the first catalog entry with at least two parameters instead of a fixed world, so the
    // tests follow the catalog when its contents change.
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors())
        if (VisualSystemCatalog::parameterDescriptors(descriptor.id).size() >= 2) return descriptor.id;
    // Throwing makes the calling test fail at once; no made-up id can slip into the later
    // expectations.
    throw std::runtime_error("no world with parameters");
}

TEST(ModulationListing, LayerPropertiesByLayerWorldWideMappingsOnTheGeneratedLayerOnly)
{
    VisualDocument document;
    VisualLayer generated = VisualLayer::makeGenerated(worldWithParameters(), "World");
    VisualLayer a;
    a.id = Uuid::random();
    a.kind = VisualLayerKind::image;
    // The copy carries over a's id, so b needs its own on the next line. Without it, mappings
    // aimed at a would also match b.
    VisualLayer b = a;
    b.id = Uuid::random();
    document.layers = {generated, a, b};
    // The order is mixed on purpose: layer a owns positions 0 and 4, the world-wide mappings sit
    // at 1 and 3, and b owns 2. The results must be positions in this list, in rising order.
    document.modulation = {mappingTo(ModulationTarget::layerProperty(a.id, "opacity")),
                           mappingTo(ModulationTarget::visualParameter("glow")),
                           mappingTo(ModulationTarget::layerProperty(b.id, "scale")),
                           mappingTo(ModulationTarget::globalIntensity()),
                           mappingTo(ModulationTarget::layerProperty(a.id, "scaleX"))};
    // One vector serves all three calls, so the function has to replace its contents. If it
    // appended, the second call would give {0, 4, 1, 3} instead of {1, 3}.
    std::vector<size_t> positions;
    modulationMappingsOfLayer(document, a.id, &document.layers[1], positions);
    EXPECT_EQ(positions, (std::vector<size_t>{0, 4}));
    modulationMappingsOfLayer(document, generated.id, &document.layers[0], positions);
    EXPECT_EQ(positions, (std::vector<size_t>{1, 3}));
    // A layer that is not in the document: only property mappings naming it.
    modulationMappingsOfLayer(document, b.id, nullptr, positions);
    // With a null layer the id alone decides: position 2 names b, while the world-wide mappings at
    // 1 and 3 stay out.
    EXPECT_EQ(positions, (std::vector<size_t>{2}));
}

TEST(NewModulationMapping, GlowOnTheGeneratedLayerScaleOtherwiseFromTheBass)
{
    VisualLayer image;
    image.id = Uuid::random();
    image.kind = VisualLayerKind::image;
    const ModulationMapping mapping = newModulationMapping(image.id, &image);
    EXPECT_EQ(mapping.source, ModulationSource::audioBand("bass"));
    EXPECT_EQ(mapping.target, ModulationTarget::layerProperty(image.id, "scale"));
    // Both arrays run in the order amount, offset, minimum, maximum, attack, release. The
    // comparison is exact, so a default reached through rounding arithmetic could fail here.
    EXPECT_EQ((std::array{mapping.amount, mapping.offset, mapping.minimum, mapping.maximum, mapping.attackSeconds,
                          mapping.releaseSeconds}),
              (std::array{0.65, 0.35, 0.0, 1.0, 0.02, 0.18}));
    EXPECT_EQ(mapping.curve, ModulationCurve::linear);
    EXPECT_EQ(mapping.combineMode, ModulationCombineMode::override);
    EXPECT_TRUE(mapping.isEnabled);
    EXPECT_FALSE(mapping.isInverted);
    // A second call for the same layer must bring a new id, since two mappings on one layer have
    // to stay distinguishable.
    EXPECT_NE(mapping.id, newModulationMapping(image.id, &image).id);

    const VisualLayer generated = VisualLayer::makeGenerated(VisualSystemID::geometry(), "World");
    EXPECT_EQ(newModulationMapping(generated.id, &generated).target, ModulationTarget::visualParameter("glow"));
    // A null layer takes the same branch as an image, and the target still names the id that was
    // passed in, not a nil one.
    const Uuid missing = Uuid::random();
    EXPECT_EQ(newModulationMapping(missing, nullptr).target, ModulationTarget::layerProperty(missing, "scale"));
}

TEST(ModulationTargetOptions, SixLayerPropertiesThenTheWorldsTargets)
{
    VisualLayer image;
    image.id = Uuid::random();
    image.kind = VisualLayerKind::image;
    const auto options = modulationTargetOptions(&image);
    // A fatal check, because the loop below indexes up to options[5].
    ASSERT_EQ(options.size(), 6u);
    const std::vector<std::string> ids{"layer.scale",   "layer.positionX", "layer.positionY",
                                       "layer.rotation", "layer.opacity",   "layer.playbackRate"};
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(options[i].id, ids[i]);
    // The option id and the stored property differ here: the list says "layer.rotation", while the
    // target holds "rotationDegrees".
    EXPECT_EQ(options[3].target, ModulationTarget::layerProperty(image.id, "rotationDegrees"));
    EXPECT_EQ(options[5].title, "Playback Speed");

    const VisualSystemID world = worldWithParameters();
    const VisualLayer generated = VisualLayer::makeGenerated(world, "World");
    const auto worldOptions = modulationTargetOptions(&generated);
    const auto& parameters = VisualSystemCatalog::parameterDescriptors(world);
    // Six layer properties, one global entry, then one entry per parameter. A world with two
    // parameters gives nine options, its own at indices 7 and 8.
    ASSERT_EQ(worldOptions.size(), 7 + parameters.size());
    EXPECT_EQ(worldOptions[6].id, "global.intensity");
    EXPECT_EQ(worldOptions[6].title, "Global Intensity");
    for (size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_EQ(worldOptions[7 + i].id, "visual." + parameters[i].id);
        EXPECT_EQ(worldOptions[7 + i].title, parameters[i].title);
    }

    // Without a layer: the placeholder layer, the nil identifier.
    const auto placeholder = modulationTargetOptions(nullptr);
    ASSERT_EQ(placeholder.size(), 6u);
    // A default-constructed Uuid is the nil identifier, the same value that placeholderLayerID
    // returns below.
    EXPECT_EQ(placeholder[0].target, ModulationTarget::layerProperty(Uuid{}, "scale"));
    EXPECT_EQ(placeholderLayerID().toString(), "00000000-0000-0000-0000-000000000000");

    // The way back from a target to an option id. The layer's own id plays no part, so random ones
    // do.
    EXPECT_EQ(modulationTargetOptionID(ModulationTarget::layerProperty(Uuid::random(), "rotationDegrees")),
              "layer.rotation");
    // "scaleX" is not among the six options offered, yet it still gets an id built from its
    // property name.
    EXPECT_EQ(modulationTargetOptionID(ModulationTarget::layerProperty(Uuid::random(), "scaleX")), "layer.scaleX");
    EXPECT_EQ(modulationTargetOptionID(ModulationTarget::visualParameter("glow")), "visual.glow");
    EXPECT_EQ(modulationTargetOptionID(ModulationTarget::globalIntensity()), "global.intensity");
}

TEST(ModulationSourceChoice, TitlesAndTheChoiceASourceShowsAs)
{
    struct Case {
        ModulationSource source;
        const char* title;
    };
    // Several sources fold into one choice: flash and blackout both show as Drop, the "music"
    // feature as Energy, and the band name "ultra" as Bass. The numbers in the MIDI, LFO and
    // random sources do not affect the title.
    const Case cases[] = {
        {ModulationSource::semanticEvent(PerformanceEvent::flash), "Drop"},
        {ModulationSource::semanticEvent(PerformanceEvent::blackout), "Drop"},
        {ModulationSource::semanticEvent(PerformanceEvent::build), "Build"},
        {ModulationSource::semanticEvent(PerformanceEvent::breakdown), "Breakdown"},
        {ModulationSource::audioFeature("music"), "Energy"},
        {ModulationSource::audioFeature("rms"), "RMS"},
        {ModulationSource::audioBand("ultra"), "Bass"},
        {ModulationSource::audioBand("lowMid"), "Low Mid"},
        {ModulationSource::midiCC(3, 40), "MIDI CC"},
        {ModulationSource::osc("/x"), "OSC"},
        {ModulationSource::lfo(2, 0.5), "LFO"},
        {ModulationSource::random(7), "Random"},
        {ModulationSource::beatPhase(), "Beat Phase"},
        {ModulationSource::beatPulse(), "Beat Pulse"},
        {ModulationSource::barPhase(), "Bar Phase"},
    };
    // Goes from source to choice to title, so an error in either step shows up. EXPECT_STREQ
    // compares the characters, where EXPECT_EQ would compare pointers.
    for (const Case& c : cases) EXPECT_STREQ(modulationSourceChoiceTitle(modulationSourceChoiceForSource(c.source)), c.title);
    EXPECT_EQ(modulationSourceChoiceFromName("highMid"), ModulationSourceChoice::highMid);
    // The lookup is case-sensitive and returns an empty optional for a name it does not know.
    // "music" fails too, although a source with that feature name shows as Energy.
    EXPECT_FALSE(modulationSourceChoiceFromName("HighMid"));
    EXPECT_FALSE(modulationSourceChoiceFromName("music"));
    // Every choice reads back as itself once applied.
    for (ModulationSourceChoice choice : allModulationSourceChoices) {
        // A fresh mapping for each choice, so nothing set by the previous one can make the round
        // trip pass.
        ModulationMapping mapping;
        // The callback returns a fixed 5, which keeps the run repeatable.
        applyModulationSourceChoice(mapping, choice, [] { return uint64_t(5); });
        EXPECT_EQ(modulationSourceChoiceForSource(mapping.source), choice) << modulationSourceChoiceName(choice);
    }
}

TEST(ModulationSourceSettings, OSCPathsMIDISteppersAndSeeds)
{
    // A slash is added just when the first character is not one. An empty entry therefore becomes
    // "/", and the double slash in "//x" is kept.
    EXPECT_EQ(oscPathForCommit("foo"), "/foo");
    EXPECT_EQ(oscPathForCommit("/bar"), "/bar");
    EXPECT_EQ(oscPathForCommit(""), "/");
    EXPECT_EQ(oscPathForCommit("//x"), "//x");

    // The stepper runs one above the stored channel and uses 0 for no channel: stored 0 shows as 1
    // and stored 15 as 16. On the way back, 40 is clamped to the top channel, 15.
    EXPECT_EQ(midiChannelStepperValue(std::nullopt), 0);
    EXPECT_EQ(midiChannelStepperValue(0), 1);
    EXPECT_EQ(midiChannelStepperValue(15), 16);
    EXPECT_EQ(midiChannelForStepperValue(0), std::nullopt);
    EXPECT_EQ(midiChannelForStepperValue(1), uint8_t(0));
    EXPECT_EQ(midiChannelForStepperValue(16), uint8_t(15));
    EXPECT_EQ(midiChannelForStepperValue(40), uint8_t(15));

    EXPECT_EQ(modulationSeed(0), 1u);
    // UINT64_MAX - 1 must reach UINT64_MAX exactly, which rules out a detour through a signed or
    // floating-point type.
    EXPECT_EQ(modulationSeed(UINT64_MAX - 1), UINT64_MAX);

    // The ICU default locale belongs to the whole process, so it is saved here and put back at the
    // end. EXPECT failures do not leave the test, so the restore still runs after one.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(localizedSeedText(18446744073709551615u), "18,446,744,073,709,551,615");
    // This is 2^53 + 1, the first whole number a double cannot hold. Formatting through a double
    // would end in 992.
    EXPECT_EQ(localizedSeedText(9007199254740993u), "9,007,199,254,740,993");
    EXPECT_EQ(localizedSeedText(1), "1");
    // The same seed now groups with dots, so the locale has to be looked up on each call and not
    // kept from the first one.
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(localizedSeedText(18446744073709551615u), "18.446.744.073.709.551.615");
    icu::Locale::setDefault(previous, status);
}

} // namespace
} // namespace velorama::editor
