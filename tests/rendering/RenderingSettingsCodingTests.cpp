/*
 * Pins down how the rendering settings types travel to and from JSON: which keys must be there,
 * which may be absent, and which spellings and number types count. Strict decoding through
 * get<T>() throws a DecodingError for the whole value, while
 * decodeReadableDisplayRenderingSettings keeps the good fields and lists the bad ones. Most tests
 * start from the same seven-key JSON object, change a copy and look at the result. Equality and
 * hashing are tested alongside, because the round trips rely on equality and an unordered_set
 * relies on both.
 */
#include "model/performance/RenderSceneSettings.h"
#include "rendering/DisplayRenderingSettings.h"
#include "rendering/RenderingProtection.h"
#include "rendering/RenderingSettingsEnums.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace velorama {
namespace {

// Holds the same values as a default constructed DisplayRenderingSettings, so a changed default in
// the struct needs a change here too. Tests work on copies of it.
const Json kRequiredOnly = Json::parse(R"({"resolution":"suggested","fourKQuality":1,"motion":"suggested",
    "hdrEnabled":true,"hdrStrength":0.2,"protectPerformance":true,"fillPicture":false})");

TEST(RenderingSettingsCoding, RequiredKeysOnlyDecodeToDefaultsAndEncodeBackToTheSameSevenKeys)
{
    const auto settings = kRequiredOnly.get<DisplayRenderingSettings>();
    EXPECT_EQ(settings, DisplayRenderingSettings{});
    // Optional fields that were not in the input must be left out on encoding; writing them as
    // null would add keys and break this comparison.
    EXPECT_EQ(Json(settings), kRequiredOnly);
}

TEST(RenderingSettingsCoding, EveryFieldRoundTrips)
{
    DisplayRenderingSettings s;
    s.richness = 5;   // out of range values are stored as given
    s.qualityLevel = -2;
    s.customMode = true;
    // Four different details make a decoder that reads one key into another's field fail the
    // comparison. The 0 and the false are present values and must not come back as absent.
    s.fineTuning = EffectsOverrides{"not-a-fluid", RenderDetail::low, RenderDetail::medium, RenderDetail::high,
                                    RenderDetail::full, 2048, 0, false};
    s.connection = DisplayConnection::airPlay;
    s.automaticEffects = false;
    s.renderResolution = DisplayRenderResolution::p1440;
    s.resolution = DisplayRenderResolution::p2160;
    s.fourKQuality = 7;
    s.motion = DisplayMotionRendering::hybrid;
    s.hdrEnabled = false;
    s.hdrStrength = 0.75;
    s.protectPerformance = false;
    s.fillPicture = true;
    const Json encoded = s;
    // Seven required keys plus seven optional ones: richness, qualityLevel, customMode,
    // fineTuning, connection, automaticEffects and renderResolution. The nested fineTuning object
    // counts as one.
    EXPECT_EQ(encoded.size(), 14u);
    EXPECT_EQ(encoded.get<DisplayRenderingSettings>(), s);
    // Going through text as well catches a value that survives inside a Json object but not when
    // written out and parsed.
    EXPECT_EQ(Json::parse(encoded.dump()).get<DisplayRenderingSettings>(), s);
}

TEST(RenderingSettingsCoding, WrongTypesMissingKeysAndUnknownCasesFailAsAWhole)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> mutate;
    };
    // No value is coerced: 1 is not a bool and 1.5 is not an integer. An optional key such as
    // qualityLevel may be absent, but once present a wrong type fails the decode just as it does
    // for a required key.
    const Case cases[] = {
        {"missing fillPicture", [](Json& j) { j.erase("fillPicture"); }},
        {"missing hdrStrength", [](Json& j) { j.erase("hdrStrength"); }},
        {"fractional fourKQuality", [](Json& j) { j["fourKQuality"] = 1.5; }},
        {"string hdrStrength", [](Json& j) { j["hdrStrength"] = "0.2"; }},
        {"numeric bool", [](Json& j) { j["hdrEnabled"] = 1; }},
        {"null required", [](Json& j) { j["motion"] = nullptr; }},
        {"unknown motion", [](Json& j) { j["motion"] = "fps120"; }},
        {"letter case", [](Json& j) { j["resolution"] = "P1080"; }},
        {"fractional qualityLevel", [](Json& j) { j["qualityLevel"] = 2.7; }},
        {"fine tuning not an object", [](Json& j) { j["fineTuning"] = "custom"; }},
        {"unknown detail in fine tuning", [](Json& j) { j["fineTuning"] = {{"geometry", "ultra"}}; }},
        {"not an object", [](Json& j) { j = Json::array(); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one mutation cannot be the reason a later case
        // throws.
        Json j = kRequiredOnly;
        c.mutate(j);
        EXPECT_THROW(j.get<DisplayRenderingSettings>(), DecodingError) << c.name;
    }
}

TEST(RenderingSettingsCoding, ReadableFieldsAreKeptWhenOneValueIsUnreadable)
{
    Json j = kRequiredOnly;
    j["qualityLevel"] = 1;
    j["fillPicture"] = true;
    j["motion"] = "fps120";
    j["hdrStrength"] = "bright";
    // A missing required key is treated like an unreadable one: the field falls back to its
    // default and the key is reported.
    j.erase("protectPerformance");
    std::vector<std::string> unreadable;
    const auto s = decodeReadableDisplayRenderingSettings(j, unreadable);
    EXPECT_EQ(s.qualityLevel, 1);
    EXPECT_TRUE(s.fillPicture);
    EXPECT_EQ(s.motion, DisplayMotionRendering::suggested);
    EXPECT_DOUBLE_EQ(s.hdrStrength, 0.2);
    // Stops the test here if the count is wrong, since the next lines index the vector. They also
    // fix the order of the reports: motion, hdrStrength, protectPerformance.
    ASSERT_EQ(unreadable.size(), 3u);
    EXPECT_NE(unreadable[0].find("motion"), std::string::npos);
    EXPECT_NE(unreadable[1].find("hdrStrength"), std::string::npos);
    EXPECT_NE(unreadable[2].find("protectPerformance"), std::string::npos);
}

TEST(RenderingSettingsCoding, ReadableOverridesAreKeptOneByOne)
{
    Json j = kRequiredOnly;
    j["fineTuning"] = {{"geometry", "ultra"}, {"textures", 2048}, {"prewarming", false}};
    std::vector<std::string> unreadable;
    const auto s = decodeReadableDisplayRenderingSettings(j, unreadable);
    ASSERT_TRUE(s.fineTuning);
    // The bad entry becomes an absent override instead of discarding its neighbours, and the
    // report names it by its path from the root, fineTuning.geometry.
    EXPECT_FALSE(s.fineTuning->geometry);
    EXPECT_EQ(s.fineTuning->textures, 2048);
    EXPECT_EQ(s.fineTuning->prewarming, false);
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_NE(unreadable[0].find("fineTuning.geometry"), std::string::npos);
}

TEST(RenderingSettingsCoding, NonFiniteStrengthDoesNotEncode)
{
    DisplayRenderingSettings s;
    // JSON has no way to write NaN, so encoding refuses it with an exception, while
    // jsonDescription turns the same failure into a fixed text and does not throw.
    s.hdrStrength = std::nan("");
    EXPECT_THROW((void)Json(s), std::invalid_argument);
    EXPECT_EQ(jsonDescription(s), "unavailable");
}

TEST(RenderingSettingsCoding, SourcedWorldIsLenientOnMissingKeysOnly)
{
    const auto onlyDisabled = Json::parse(R"({"enabled":false})").get<SourcedWorldSettings>();
    // The two absent keys take their defaults, true and 1024. Leniency ends there: a present
    // textureSize of the wrong type still throws.
    EXPECT_EQ(onlyDisabled, (SourcedWorldSettings{false, true, 1024}));
    EXPECT_EQ(Json::object().get<SourcedWorldSettings>(), SourcedWorldSettings{});
    EXPECT_THROW(Json::parse(R"({"textureSize":"big"})").get<SourcedWorldSettings>(), DecodingError);
    EXPECT_THROW(Json::parse(R"({"textureSize":512.5})").get<SourcedWorldSettings>(), DecodingError);

    SourcedWorldSettings withoutSupport{true, std::nullopt, 512};
    EXPECT_FALSE(Json(withoutSupport).contains("supportingObjects"));
}

TEST(RenderingSettingsCoding, ForestKeepsAnAbsentSupportingObjectsAbsent)
{
    const Json j = Json::parse(R"({"enabled":true,"textureSize":512,"shadows":0,"wind":false,"fallingLeaves":true})");
    const auto forest = j.get<ForestRenderingSettings>();
    // Unlike SourcedWorldSettings, where a missing supportingObjects decodes to true, the forest
    // keeps it empty, so the input encodes back unchanged.
    EXPECT_FALSE(forest.supportingObjects.has_value());
    EXPECT_EQ(Json(forest), j);
    Json missingWind = j;
    missingWind.erase("wind");
    EXPECT_THROW(missingWind.get<ForestRenderingSettings>(), DecodingError);
}

TEST(RenderingSettingsCoding, SceneSettingsRoundTripAndCompareOptionalsByPresence)
{
    RenderSceneSettings s;
    s.frameInterpolation = true;
    s.fluidGrid = "detailed";
    s.particles = RenderDetail::medium;
    EXPECT_EQ(Json(s).get<RenderSceneSettings>(), s);

    RenderSceneSettings withoutForest = s;
    // A default RenderSceneSettings has a forest, so absence has to be made by hand. It must stay
    // absent after decoding and not turn into a default forest.
    withoutForest.sourcedForest.reset();
    EXPECT_NE(withoutForest, s);
    EXPECT_FALSE(Json(withoutForest).contains("sourcedForest"));
    EXPECT_EQ(Json(withoutForest).get<RenderSceneSettings>(), withoutForest);

    Json missingGeometry = Json(s);
    missingGeometry.erase("geometry");
    EXPECT_THROW(missingGeometry.get<RenderSceneSettings>(), DecodingError);
}

TEST(RenderingSettingsCoding, HashesSeparateWhatEqualitySeparates)
{
    RenderSceneSettings base;
    RenderSceneSettings noForest = base;
    noForest.sourcedForest.reset();
    // An absent flag and a flag set to false are different states, so both are put in the set
    // beside the default.
    RenderSceneSettings noSupport = base;
    noSupport.sourcedForest->supportingObjects.reset();
    RenderSceneSettings falseSupport = base;
    falseSupport.sourcedForest->supportingObjects = false;
    RenderSceneSettings lowParticles = base;
    lowParticles.particles = RenderDetail::low;
    const std::unordered_set<RenderSceneSettings> set{base, noForest, noSupport, falseSupport, lowParticles, base};
    // Six values go in and base is there twice, which leaves five. If equal values hashed
    // differently the second base could be counted again; a mere hash collision would do no harm,
    // as the set then asks equality.
    EXPECT_EQ(set.size(), 5u);
    EXPECT_EQ(std::hash<RenderSceneSettings>{}(base), std::hash<RenderSceneSettings>{}(RenderSceneSettings{}));
}

TEST(RenderingSettingsCoding, EffectsOverridesWriteOnlyPresentKeys)
{
    EffectsOverrides geometryOnly;
    geometryOnly.geometry = RenderDetail::high;
    const Json j = geometryOnly;
    EXPECT_EQ(j, Json::parse(R"({"geometry":"high"})"));
    EXPECT_EQ(j.get<EffectsOverrides>(), geometryOnly);
}

TEST(RenderingSettingsCoding, EnumerationsMatchRawValuesExactly)
{
    EXPECT_EQ(Json("superQuality").get<RenderingProfile>(), RenderingProfile::superQuality);
    // Fixes the position in the array as well as the name, though a number in JSON is not accepted
    // as an index, as the Json(4) case shows.
    EXPECT_EQ(allRenderingProfiles[4], RenderingProfile::superQuality);
    EXPECT_THROW(Json("SuperQuality").get<RenderingProfile>(), DecodingError);
    EXPECT_FALSE(renderingProfileFromRawValue("superquality"));
    EXPECT_THROW(Json(4).get<RenderingProfile>(), DecodingError);

    for (auto v : allRenderingProfiles) EXPECT_EQ(renderingProfileFromRawValue(rawValue(v)), v);
    for (auto v : allRenderingFrameRates) EXPECT_EQ(renderingFrameRateFromRawValue(rawValue(v)), v);
    for (auto v : allRenderingResolutionProfiles) EXPECT_EQ(renderingResolutionProfileFromRawValue(rawValue(v)), v);
    for (auto v : allDisplayRenderResolutions) EXPECT_EQ(Json(v).get<DisplayRenderResolution>(), v);
    for (auto v : allDisplayMotionRenderings) EXPECT_EQ(Json(v).get<DisplayMotionRendering>(), v);
    for (auto v : allDisplayConnections) EXPECT_EQ(Json(v).get<DisplayConnection>(), v);
    for (auto v : allRenderingWorkloadModes) EXPECT_EQ(Json(v).get<RenderingWorkloadMode>(), v);
    for (auto v : allLaptopPreviewRefreshes) EXPECT_EQ(Json(v).get<LaptopPreviewRefresh>(), v);
    for (auto v : allRenderDetails) EXPECT_EQ(Json(v).get<RenderDetail>(), v);
    // Literal spellings are needed because the loops above would still pass if a raw value were
    // renamed for reading and writing alike.
    EXPECT_STREQ(rawValue(DisplayRenderResolution::p1440), "p1440");
    EXPECT_STREQ(rawValue(RenderingWorkloadMode::sharedLaptop), "sharedLaptop");
}

TEST(RenderingSettingsCoding, DetailScales)
{
    // One scale for each detail, in the order of allRenderDetails. The loop runs to the size of
    // that array, so a new detail needs a new entry here.
    const float expected[] = {0.35f, 0.55f, 0.78f, 1.0f};
    for (size_t i = 0; i < allRenderDetails.size(); ++i)
        EXPECT_EQ(renderDetailScale(allRenderDetails[i]), expected[i]);
}

TEST(RenderingSettingsCoding, ProtectionRequiresAllFiveKeys)
{
    const RenderingProtection start;
    EXPECT_FALSE(start.enabled);
    EXPECT_TRUE(start.adjustResolution && start.adjustDetail && start.adjustTransitions && start.adjustFrameRate);
    // Neighbouring values differ, so a decoder that swaps two adjacent keys is noticed.
    RenderingProtection p{true, false, true, false, true};
    Json j = p;
    EXPECT_EQ(j.get<RenderingProtection>(), p);
    j.erase("adjustFrameRate");
    EXPECT_THROW(j.get<RenderingProtection>(), DecodingError);
}

} // namespace
} // namespace velorama
