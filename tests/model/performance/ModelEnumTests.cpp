/*
 * Pins the raw names, the order and the JSON form of the model enumerations, using lists written
 * out by hand. A shared helper walks an enumeration's array beside its expected names and checks
 * encoding, decoding, lookup and position. Further tests feed in values that must be refused, both
 * through JSON decoding, which throws, and through direct lookup, which returns an empty optional.
 * The last ones cover the position of an arc state on a 0 to 1 scale and the display titles of the
 * automatic styles.
 */
#include "model/performance/AutoStyle.h"
#include "model/performance/ListeningMode.h"
#include "model/audio/PerformanceArcState.h"
#include "model/catalog/PerformanceEvent.h"
#include "model/performance/VisualQualityTier.h"
#include "model/performance/VisualTransitionKind.h"
#include "model/performance/VisualizationFramingPreference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorama {
namespace {

// Every case codes as its name, round-trips, and is found by that name alone.
template <class E, size_t N>
void expectCodedByCaseName(const std::array<E, N>& all, std::optional<E> (*fromRaw)(std::string_view),
                           const std::vector<std::string>& names)
{
    // Has to be an ASSERT: the loop indexes names up to N, and a shorter list would be read past
    // its end.
    ASSERT_EQ(all.size(), names.size());
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(std::string(rawValue(all[i])), names[i]);
        EXPECT_EQ(Json(all[i]), Json(names[i]));
        EXPECT_EQ(Json(names[i]).get<E>(), all[i]);
        // Compares an optional with a plain value; an empty optional is unequal to any case, so a
        // failed lookup fails here without being dereferenced.
        EXPECT_EQ(fromRaw(names[i]), all[i]);
        // Ties the underlying value to the position in the array, so "drop", sixth in its list,
        // must have the value 5. Reordering or inserting a case fails here even if the names still
        // match.
        EXPECT_EQ(static_cast<size_t>(all[i]), i) << "case order";
    }
}

TEST(ModelEnumerations, CodeAsTheirCaseNamesInOrder)
{
    expectCodedByCaseName(allPerformanceArcStates, performanceArcStateFromRawValue,
                          {"calm", "groove", "lift", "build", "preDrop", "impact", "peak", "release"});
    expectCodedByCaseName(allVisualQualityTiers, visualQualityTierFromRawValue,
                          {"economy", "standard", "high", "ultra"});
    expectCodedByCaseName(allPerformanceEvents, performanceEventFromRawValue,
                          {"blackout", "freeze", "nextVisual", "previousVisual", "build", "drop", "breakdown", "flash"});
    expectCodedByCaseName(allAutoStyles, autoStyleFromRawValue, {"immersive", "fixedOrder"});
    expectCodedByCaseName(allListeningModes, listeningModeFromRawValue, {"homeListening", "dj"});
    expectCodedByCaseName(allVisualTransitionKinds, visualTransitionKindFromRawValue,
                          {"crossfade", "additiveDissolve", "blurDissolve"});
    expectCodedByCaseName(allVisualizationFramingPreferences, visualizationFramingPreferenceFromRawValue,
                          {"automatic", "fourByThree", "sixteenByNine"});
}

TEST(ModelEnumerations, UnknownRawValuesMakeNothingAndFailToDecode)
{
    struct Case {
        const char* json;
        // A function per row, since the type to decode differs between rows.
        std::function<void(const Json&)> decode;
    };
    const Case cases[] = {
        {R"("next")", [](const Json& j) { (void)j.get<PerformanceEvent>(); }},
        {R"("NextVisual")", [](const Json& j) { (void)j.get<PerformanceEvent>(); }},
        {R"("Ultra")", [](const Json& j) { (void)j.get<VisualQualityTier>(); }},
        {R"("ultra ")", [](const Json& j) { (void)j.get<VisualQualityTier>(); }},
        {"3", [](const Json& j) { (void)j.get<VisualQualityTier>(); }},
        {R"("16:9")", [](const Json& j) { (void)j.get<VisualizationFramingPreference>(); }},
        {R"("SixteenByNine")", [](const Json& j) { (void)j.get<VisualizationFramingPreference>(); }},
        {"null", [](const Json& j) { (void)j.get<AutoStyle>(); }},
        {R"("")", [](const Json& j) { (void)j.get<ListeningMode>(); }},
        {R"({"rawValue": "calm"})", [](const Json& j) { (void)j.get<PerformanceArcState>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The texts in the table are valid JSON, so parsing succeeds and the exception has to come
        // from the decode step.
        EXPECT_THROW(c.decode(Json::parse(c.json)), DecodingError);
    }
    EXPECT_EQ(visualizationFramingPreferenceFromRawValue("sixteenByNine"), VisualizationFramingPreference::sixteenByNine);
    EXPECT_FALSE(visualizationFramingPreferenceFromRawValue("SixteenByNine"));
    EXPECT_FALSE(visualizationFramingPreferenceFromRawValue("16:9"));
    EXPECT_FALSE(performanceEventFromRawValue("next"));
    EXPECT_FALSE(visualQualityTierFromRawValue("ULTRA"));
}

TEST(PerformanceArcState, NormalizedIndexRunsFromZeroToOne)
{
    // With eight states the divisor is the last index, 7, so build at index 3 gives 3/7, about
    // 0.43.
    for (size_t i = 0; i < allPerformanceArcStates.size(); ++i)
        EXPECT_FLOAT_EQ(normalizedIndex(allPerformanceArcStates[i]), float(i) / 7.0f);
    // The ends are compared exactly, without the tolerance used above.
    EXPECT_EQ(normalizedIndex(PerformanceArcState::calm), 0.0f);
    EXPECT_EQ(normalizedIndex(PerformanceArcState::release), 1.0f);
}

TEST(AutoStyle, Titles)
{
    // Titles are separate from raw values: immersive is stored as "immersive" but shown as
    // "Adaptive", so changing a title leaves stored data readable.
    EXPECT_EQ(localizedTitle(AutoStyle::immersive), "Adaptive");
    EXPECT_EQ(localizedTitle(AutoStyle::fixedOrder), "Ordered");
}

} // namespace
} // namespace velorama
