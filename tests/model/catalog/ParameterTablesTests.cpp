/*
 * Checks the parameter list that VisualSystemCatalog returns for each world, and the default and
 * resolved value maps built from it. The early tests sweep over many worlds and check rules of
 * shape; the later ones compare exact entries, so a deliberate change to a table value may need
 * the same change here. Overrides are then followed from raw input to final values, first through
 * the catalogue and then through the free functions that take a list directly. The closing tests
 * cover the section names and the descriptor record itself.
 */
#include "model/catalog/VisualSystemCatalog.h"

#include "CatalogWorlds.h"
#include "platform/Logger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace velorama {
namespace {

using V = VisualSystemID;
using S = VisualParameterSection;

// Keeps the order of the list, so comparing the result with expected names checks order and length
// as well as membership.
std::vector<std::string> ids(const std::vector<VisualParameterDescriptor>& list)
{
    std::vector<std::string> result;
    for (const auto& d : list) result.push_back(d.id);
    return result;
}

// The result refers into the list passed in and is valid only as long as that list. A missing
// identifier throws, which GoogleTest reports as a failure of the running test, so callers can
// read fields without checking first.
const VisualParameterDescriptor& find(const std::vector<VisualParameterDescriptor>& list, std::string_view id)
{
    for (const auto& d : list)
        if (d.id == id) return d;
    throw std::out_of_range(std::string(id));
}

// Tests for a lower-case first character followed by letters and digits only. "audioWarp" passes;
// "Glow", "glow_2" and an empty string do not. The casts are needed because the character
// functions are undefined for negative char values other than EOF.
bool isLowerCamelAscii(const std::string& id)
{
    if (id.empty() || !std::islower(static_cast<unsigned char>(id[0]))) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

TEST(ParameterTables, EveryWorldHasAWellFormedList)
{
    auto worlds = testing::everyWorld();
    // An empty identifier must get a usable list too, so it goes through the same checks as the
    // real worlds.
    worlds.push_back(VisualSystemID(""));
    for (const auto& world : worlds) {
        SCOPED_TRACE(world.rawValue());
        const auto& list = VisualSystemCatalog::parameterDescriptors(world);
        // A failed ASSERT leaves the whole test, so the worlds after this one are then not
        // checked. The EXPECT lines below let the sweep go on.
        ASSERT_FALSE(list.empty());
        std::unordered_set<std::string> seen;
        for (const auto& d : list) {
            SCOPED_TRACE(d.id);
            // insert reports false when the identifier is already in the set. Values are kept in a
            // map by identifier, so a repeat would make two controls share one value and leave the
            // map shorter than the list.
            EXPECT_TRUE(seen.insert(d.id).second) << "repeated parameter identifier";
            EXPECT_TRUE(isLowerCamelAscii(d.id));
            EXPECT_FALSE(d.title.empty());
            EXPECT_GE(d.defaultValue, 0.0);
            EXPECT_LE(d.defaultValue, 1.0);
            EXPECT_TRUE(d.displayMultiplier == 1.0 || d.displayMultiplier == 2.0);
        }
        const auto& defaults = VisualSystemCatalog::defaultParameters(world);
        // Equal sizes, together with the lookups below, prove that the map has an entry for each
        // descriptor and nothing else. at() throws if an identifier is missing.
        ASSERT_EQ(defaults.size(), list.size());
        for (const auto& d : list) EXPECT_EQ(defaults.at(d.id), d.defaultValue);
        // With no overrides, resolving must give back the defaults unchanged.
        EXPECT_EQ(VisualSystemCatalog::resolvedParameters(world, {}), defaults);
    }
}

TEST(ParameterTables, NamedWorldListsShareTheCommonFrame)
{
    // Every list built from the world tables opens with the three sensitivities
    // and scale and closes with glow and trails; only glow and trails defaults vary.
    for (const auto& world : testing::namedWorlds()) {
        SCOPED_TRACE(world.rawValue());
        const auto& list = VisualSystemCatalog::parameterDescriptors(world);
        // Six is the four opening entries plus the two closing ones. The check also keeps the
        // fixed index below 4 and size() - 2 within the list.
        ASSERT_GE(list.size(), 6u);
        const VisualParameterDescriptor head[] = {
            {"bassSensitivity", "Bass", 0.68, S::reactivity, 1},
            {"midSensitivity", "Mids", 0.42, S::reactivity, 1},
            {"highSensitivity", "Highs", 0.35, S::reactivity, 1},
            {"scale", "Scale", 0.5, S::visual, 2},
        };
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i], head[i]);
        // Counted from the end because lists differ in length: with 12 entries glow is at index 10
        // and trails at 11.
        const auto& glow = list[list.size() - 2];
        const auto& trails = list.back();
        EXPECT_EQ(glow.id, "glow");
        EXPECT_EQ(glow.title, "Glow");
        EXPECT_EQ(glow.section, S::effects);
        EXPECT_EQ(glow.displayMultiplier, 1.0);
        EXPECT_EQ(trails.id, "trails");
        EXPECT_EQ(trails.title, "Trails");
        EXPECT_EQ(trails.section, S::effects);
        EXPECT_EQ(trails.displayMultiplier, 1.0);
    }
}

TEST(ParameterTables, WorldWithoutATableGetsTheSixCommonParameters)
{
    const std::vector<std::string> common = {"bassSensitivity", "midSensitivity", "highSensitivity", "scale", "glow", "trails"};
    // An empty identifier, an unknown one and six worlds with their own constants must all end up
    // with the same list.
    const VisualSystemID worlds[] = {VisualSystemID(""), VisualSystemID("local.tolvik.velorama.visual.nowhere"),
                                     V::dataCathedral(), V::microbialRave(), V::swarmDeity(), V::neonStampede(),
                                     V::rainCityOverdrive(), V::ghostMetro()};
    for (const auto& world : worlds) {
        SCOPED_TRACE(world.rawValue());
        const auto& list = VisualSystemCatalog::parameterDescriptors(world);
        EXPECT_EQ(ids(list), common);
        // Both arrays follow the order of the names in `common`, so index 3 is scale, with default
        // 0.5 and multiplier 2.
        const double defaults[] = {0.68, 0.42, 0.35, 0.5, 0.68, 0.64};
        const double multipliers[] = {1, 1, 1, 2, 1, 1};
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].defaultValue, defaults[i]);
            EXPECT_EQ(list[i].displayMultiplier, multipliers[i]);
        }
        // Comparing whole lists also covers titles and sections, which the loop above does not
        // look at.
        EXPECT_EQ(list, VisualSystemCatalog::parameterDescriptors(VisualSystemID("")));
    }
}

TEST(ParameterTables, WorkedWorlds)
{
    const auto& geometry = VisualSystemCatalog::parameterDescriptors(V::geometry());
    // The worlds' own parameters sit between the common ones: four opening entries, four of its
    // own, then glow and trails make ten.
    EXPECT_EQ(ids(geometry), (std::vector<std::string>{"bassSensitivity", "midSensitivity", "highSensitivity", "scale", "depth",
                                                        "complexity", "audioWarp", "rotationSpeed", "glow", "trails"}));
    EXPECT_EQ(find(geometry, "glow").defaultValue, 0.68);
    EXPECT_EQ(find(geometry, "trails").defaultValue, 0.64);

    const auto& crown = VisualSystemCatalog::parameterDescriptors(V::abyssalCrown());
    // Must stop the test on failure, because indexes 10 and 11 are read next. They are the last
    // two places, glow and trails.
    ASSERT_EQ(crown.size(), 12u);
    EXPECT_EQ(crown[10].defaultValue, 0.38);
    EXPECT_EQ(crown[11].defaultValue, 0.12);
    EXPECT_EQ(find(crown, "descent"), (VisualParameterDescriptor{"descent", "Swim Depth", 0.46, S::reactivity, 1}));

    const auto& odyssey = VisualSystemCatalog::defaultParameters(V::vectorOdyssey());
    EXPECT_EQ(odyssey.size(), 14u);
    // A default of zero still needs its own entry; at() would throw if zero were treated as unset.
    EXPECT_EQ(odyssey.at("dynamicSweep"), 0.0);

    // One identifier, different meaning per world.
    EXPECT_EQ(find(geometry, "depth").title, "Form Depth");
    EXPECT_EQ(find(VisualSystemCatalog::parameterDescriptors(V::laserCathedral()), "depth"),
              (VisualParameterDescriptor{"depth", "Depth", 0.78, S::visual, 1}));
    EXPECT_EQ(find(VisualSystemCatalog::parameterDescriptors(V::auroraLoom()), "pressureResponse").title, "Musical Pressure");
    EXPECT_EQ(find(VisualSystemCatalog::parameterDescriptors(V::luminousSilk()), "pressureResponse").title, "Pressure Response");
    EXPECT_EQ(find(VisualSystemCatalog::parameterDescriptors(V::umbraMembrane()), "fabricTension").title, "Membrane Tension");

    const auto& monolith = VisualSystemCatalog::parameterDescriptors(V::livingMonolith());
    EXPECT_EQ(find(monolith, "stairComplexity").title, "Plane Complexity");
    EXPECT_EQ(find(monolith, "runnerPresence").title, "Core Presence");
    EXPECT_EQ(find(monolith, "ascentSpeed"), (VisualParameterDescriptor{"ascentSpeed", "Ascent Speed", 0.54, S::reactivity, 2}));

    const auto& hyperdrive = VisualSystemCatalog::parameterDescriptors(V::hyperdrive());
    // These two worlds share one list, so a change to the parameters of either has to hold for
    // both.
    EXPECT_EQ(hyperdrive, VisualSystemCatalog::parameterDescriptors(V::particleUniverse()));
    ASSERT_EQ(hyperdrive.size(), 12u);
    // Index 4 is the first place after the common opening, and index 9 the last one before glow at
    // 10.
    EXPECT_EQ(hyperdrive[4], (VisualParameterDescriptor{"speed", "Speed", 0.5, S::visual, 2}));
    EXPECT_EQ(hyperdrive[9], (VisualParameterDescriptor{"density", "Density", 0.5, S::effects, 2}));

    EXPECT_EQ(find(VisualSystemCatalog::parameterDescriptors(V::feedbackBloom()), "trails").defaultValue, 0.82);
    for (const auto& world : {V::analogNightmare(), V::genesisEngine(), V::dataAscension()})
        EXPECT_EQ(VisualSystemCatalog::parameterDescriptors(world).size(), 14u) << world.rawValue();
    EXPECT_EQ(VisualSystemCatalog::parameterDescriptors(V::liquidSpectrum()).size(), 10u);
}

TEST(ParameterTables, FeedbackBloomHasTheHighestTrailsDefault)
{
    double highest = 0;
    VisualSystemID where;
    for (const auto& world : testing::namedWorlds()) {
        const double trails = VisualSystemCatalog::defaultParameters(world).at("trails");
        // The comparison is strict, so a later world with an equal value does not replace the one
        // found first. The comma keeps both assignments under the same condition.
        if (trails > highest) highest = trails, where = world;
    }
    EXPECT_EQ(where, V::feedbackBloom());
    EXPECT_EQ(highest, 0.82);
}

TEST(ParameterTables, GeneratedWorldsUseTheirCataloguesLists)
{
    // Holds the address of the catalogue's own list, not a copy. The check below compares
    // contents, so it does not demand that both sides are the same object.
    struct Case {
        VisualSystemID world;
        const std::vector<VisualParameterDescriptor>* list;
    };
    // Several worlds share a list here. The identifier in the last row is one that document
    // decoding turns into depth-point-cloud, and it must lead to the same list as that world.
    const Case cases[] = {
        {ProceduralWorldCatalog::rocheRun(), &ProceduralWorldCatalog::rocheRunParameterDescriptors()},
        {ProceduralWorldCatalog::summitfall(), &ProceduralWorldCatalog::summitfallParameterDescriptors()},
        {NewJourneyCatalog::glacierRun(), &NewJourneyCatalog::parameterDescriptors()},
        {NewJourneyCatalog::clockworkSky(), &NewJourneyCatalog::parameterDescriptors()},
        {ProceduralWorldCatalog::halationGarden(), &ProceduralWorldCatalog::parameterDescriptors()},
        {ProceduralWorldCatalog::depthPointCloud(), &ProceduralWorldCatalog::parameterDescriptors()},
        {ProceduralWorldCatalog::fiberNebula(), &ProceduralWorldCatalog::parameterDescriptors()},
        {VisualSystemID("local.tolvik.velorama.visual.reactive-attractor"), &ProceduralWorldCatalog::parameterDescriptors()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.world.rawValue());
        EXPECT_EQ(VisualSystemCatalog::parameterDescriptors(c.world), *c.list);
    }
}

TEST(ParameterTables, OverridesAreClampedFilteredAndDropped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each entry is one case. 1.7 and -0.3 are clamped to 1 and 0, NaN and both infinities are
    // dropped, "lightning" is not in this world's list, and 0.25 passes through as it is.
    const VisualParameterValues overrides = {
        {"glow", 1.7}, {"trails", -0.3}, {"scale", nan}, {"complexity", inf}, {"lightning", 0.9},
        {"depth", 1.0}, {"audioWarp", -0.0}, {"rotationSpeed", 0.0}, {"bassSensitivity", 0.25},
        {"midSensitivity", -inf},
    };
    const auto resolved = VisualSystemCatalog::resolvedParameters(V::geometry(), overrides);
    // Starting from the defaults means that parameters with a dropped override are compared too:
    // scale, complexity and midSensitivity must keep their own values.
    auto expected = VisualSystemCatalog::defaultParameters(V::geometry());
    expected["glow"] = 1;
    expected["trails"] = 0;
    expected["depth"] = 1;
    expected["audioWarp"] = 0;
    expected["rotationSpeed"] = 0;
    expected["bassSensitivity"] = 0.25;
    EXPECT_EQ(resolved, expected);
    EXPECT_EQ(resolved.count("lightning"), 0u);
    // -0.0 equals 0.0, so the map comparison above cannot tell them apart; only the sign bit shows
    // that the negative zero was turned into a plain one.
    EXPECT_FALSE(std::signbit(resolved.at("audioWarp")));
    EXPECT_EQ(resolved.at("scale"), 0.5);
    // Infinity counts as no value at all. Clamping it would have given 1 instead of the default
    // 0.54.
    EXPECT_EQ(resolved.at("complexity"), 0.54);
}

TEST(ParameterTables, RepeatedIdentifierKeepsTheFirstAndDoesNotStopTheShow)
{
    std::vector<std::string> logged;
    // The sink writes to a local vector through a reference, so it must not stay installed after
    // this test ends. Each line is copied because the view need not outlive the call.
    setLogSink([&](LogLevel, std::string_view line) { logged.emplace_back(line); });
    // The two glow entries have different defaults, 0.3 and 0.9, so the result shows which of them
    // was used.
    const std::vector<VisualParameterDescriptor> list = {
        {"glow", "Glow", 0.3, S::effects, 1},
        {"scale", "Scale", 0.5, S::visual, 2},
        {"glow", "Glow again", 0.9, S::effects, 1},
    };
    const auto defaults = defaultParameterValues(list);
    const auto resolved = resolveParameterValues(list, {{"glow", 0.6}});
    // Done before the checks, because a failing ASSERT returns at once and would leave the sink
    // pointing at a destroyed vector.
    setLogSink(nullptr);

    EXPECT_EQ(defaults, (VisualParameterValues{{"glow", 0.3}, {"scale", 0.5}}));
    EXPECT_EQ(resolved, (VisualParameterValues{{"glow", 0.6}, {"scale", 0.5}}));
    // front() on an empty vector is undefined, so this has to stop the test.
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.front().find("\"glow\" twice"), std::string::npos);
}

TEST(ParameterRecords, SectionRawValues)
{
    for (auto section : allVisualParameterSections)
        EXPECT_EQ(visualParameterSectionFromRawValue(rawValue(section)), section);
    EXPECT_EQ(visualParameterSectionFromRawValue("visual"), S::visual);
    // Matching is exact: a capital, a missing letter, an empty string and a trailing space each
    // give no section.
    for (const char* raw : {"Visual", "effect", "", "reactivity "}) EXPECT_FALSE(visualParameterSectionFromRawValue(raw)) << raw;
    EXPECT_EQ(localizedHeading(S::reactivity), "Audio Reactivity");
    EXPECT_EQ(localizedHeading(S::visual), "Visual");
    EXPECT_EQ(localizedHeading(S::effects), "Effects");
}

TEST(ParameterRecords, DescriptorEqualityAndDisplay)
{
    const VisualParameterDescriptor scale{"scale", "Scale", 0.5, S::visual, 2};
    VisualParameterDescriptor single = scale;
    single.displayMultiplier = 1;
    EXPECT_NE(scale, single);
    // Different objects may in general share a hash. Expecting two values here pins down that the
    // multiplier takes part in the hash as it does in equality.
    EXPECT_NE(std::hash<VisualParameterDescriptor>{}(scale), std::hash<VisualParameterDescriptor>{}(single));
    // The stored value stays between 0 and 1 and the multiplier only affects what is shown: 0.5
    // with multiplier 2 reads as 100 percent, with multiplier 1 as 50.
    EXPECT_DOUBLE_EQ(scale.displayedPercent(scale.defaultValue), 100.0);
    EXPECT_DOUBLE_EQ(single.displayedPercent(single.defaultValue), 50.0);
}

} // namespace
} // namespace velorama
