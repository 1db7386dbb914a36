/*
 * Pins the stored spelling of the output settings, the strictness of the saved rendering record
 * and the heights the resolution controller arrives at. Enum values go to text and back, and near
 * misses must be refused. The record is encoded to JSON, parsed again, and then broken one key at
 * a time. The controller tests read its observable height, reason and preference, count the
 * notifications and swap in a translated string table.
 */
#include "output/AdaptiveRenderResolutionController.h"
#include "output/OutputSettingsEnums.h"
#include "output/SavedRendering.h"

#include "platform/Localization.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace velorama;

namespace {

// Each enum has its own decoding function, so it is passed in, while rawValue is overloaded and
// found by type. Two values sharing one text could not both come back as themselves, so duplicates
// fail here too.
template <class E, size_t N, class From>
void expectRawValuesRoundTrip(const std::array<E, N>& all, From fromRaw)
{
    for (E value : all) {
        SCOPED_TRACE(rawValue(value));
        EXPECT_EQ(fromRaw(rawValue(value)), value);
    }
}

TEST(OutputSettingsEnums, RawValuesAreExactCaseNames)
{
    expectRawValuesRoundTrip(allInternalRenderResolutionPreferences, internalRenderResolutionPreferenceFromRawValue);
    expectRawValuesRoundTrip(allOutputReconstructionPreferences, outputReconstructionPreferenceFromRawValue);
    expectRawValuesRoundTrip(allOutputRenderStrategies, outputRenderStrategyFromRawValue);
    expectRawValuesRoundTrip(allFluidDetailPreferences, fluidDetailPreferenceFromRawValue);
    expectRawValuesRoundTrip(allOutputScalingModes, outputScalingModeFromRawValue);
    EXPECT_STREQ(rawValue(InternalRenderResolutionPreference::p2160), "p2160");
    EXPECT_STREQ(rawValue(OutputReconstructionPreference::metalFXSpatial), "metalFXSpatial");
    EXPECT_STREQ(rawValue(OutputRenderStrategy::hybrid30to60), "hybrid30to60");
    EXPECT_STREQ(rawValue(FluidDetailPreference::performance), "performance");
    EXPECT_EQ(static_cast<int>(OutputScalingMode::stretch), 2); // the presenting shader's mode number

    // Decoding is exact: a different case, a trailing space or a missing letter is a miss, and a
    // miss gives nullopt and not a default.
    for (const char* stored : {"P2160", "1080", "p1080 ", "Automatic", "", "p480"}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(internalRenderResolutionPreferenceFromRawValue(stored), std::nullopt);
    }
    EXPECT_EQ(outputRenderStrategyFromRawValue("Fixed"), std::nullopt);
    EXPECT_EQ(fluidDetailPreferenceFromRawValue("medium"), std::nullopt);
}

TEST(SavedRendering, NeedsAllFourKeysAndRoundTrips)
{
    SavedRendering saved;
    saved.profile = RenderingProfile::superQuality;
    saved.scene.particles = RenderDetail::low;
    saved.scene.fluidGrid = "detailed";
    saved.frameRate = RenderingFrameRate::fps30;
    saved.protection.enabled = true;
    saved.protection.adjustFrameRate = false;

    const Json encoded = saved;
    EXPECT_EQ(encoded["profile"], "superQuality");
    EXPECT_EQ(encoded["frameRate"], "fps30");
    // Going through dump() and parse() tests the written text, not just the JSON tree in memory.
    EXPECT_EQ(Json::parse(encoded.dump()).get<SavedRendering>(), saved);

    for (const char* key : {"profile", "scene", "frameRate", "protection"}) {
        SCOPED_TRACE(key);
        Json missing = encoded;
        // Both loops start from a fresh copy of the good record, so just one key is wrong at a
        // time. A missing key must raise DecodingError; for a null value the kind of exception is
        // left open.
        missing.erase(key);
        EXPECT_THROW(missing.get<SavedRendering>(), DecodingError);
        Json nulled = encoded;
        nulled[key] = nullptr;
        EXPECT_ANY_THROW(nulled.get<SavedRendering>());
    }
    Json badProfile = encoded;
    badProfile["profile"] = "SuperQuality";
    EXPECT_ANY_THROW(badProfile.get<SavedRendering>());
    Json badProtection = encoded;
    // The strictness reaches into the nested object: one missing switch there fails the whole
    // record.
    badProtection["protection"].erase("adjustDetail");
    EXPECT_ANY_THROW(badProtection.get<SavedRendering>());
}

TEST(AdaptiveRenderResolutionController, TargetHeightIsTheOutputHeightCappedByThePreference)
{
    using P = InternalRenderResolutionPreference;
    // The result is the smaller of output height and preference, but at least 2: 2160 under p1800
    // gives 1800, 1080 under p1440 stays 1080, and −5 becomes 2. At 2160 lines automatic settles
    // on 1440.
    struct Case {
        int output;
        P preference;
        int expected;
    } cases[] = {
        {2160, P::automatic, 1440}, {2160, P::p1800, 1800}, {2160, P::native, 2160}, {2160, P::p720, 720},
        {1080, P::p1440, 1080},     {1, P::native, 2},      {-5, P::automatic, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.output) + " " + rawValue(c.preference));
        AdaptiveRenderResolutionController controller(c.output, c.preference);
        EXPECT_EQ(controller.currentHeight.get(), c.expected);
        EXPECT_EQ(controller.outputHeight(), std::max(c.output, 2));
    }
}

TEST(AdaptiveRenderResolutionController, ReasonNamesTheFixedHeightAndEqualPreferencesNotifyNobody)
{
    using P = InternalRenderResolutionPreference;
    EXPECT_EQ(AdaptiveRenderResolutionController(2160, P::automatic).lastChangeReason.get(),
              "Auto targets 75–90 FPS headroom");
    EXPECT_EQ(AdaptiveRenderResolutionController(2160, P::p1080).lastChangeReason.get(), "Fixed internal resolution");

    AdaptiveRenderResolutionController controller(2160, P::automatic);
    int notifications = 0;
    // Registering does not call an observer, because the count is exactly 3 after one change: one
    // call each for height, reason and preference.
    auto s1 = controller.currentHeight.observe([&](int) { ++notifications; });
    auto s2 = controller.lastChangeReason.observe([&](const std::string&) { ++notifications; });
    auto s3 = controller.preference.observe([&](P) { ++notifications; });

    controller.setPreference(P::p1080);
    EXPECT_EQ(controller.currentHeight.get(), 1080);
    EXPECT_EQ(controller.lastChangeReason.get(), "Fixed at 1080p internal");
    EXPECT_EQ(notifications, 3);
    controller.setPreference(P::p1080);
    EXPECT_EQ(notifications, 3);
    controller.setPreference(P::automatic);
    EXPECT_EQ(controller.lastChangeReason.get(), "Auto targets 75–90 FPS headroom");

    // The fixed text is one table entry, so a translation may place the height anywhere.
    velorama::testing::TempDir dir;
    velorama::testing::writeFile(dir / "de.json", R"({"Fixed at %@p internal": "Intern fest: %@p"})");
    loadStringTable(dir / "de.json");
    // A preference different from the current one is needed here; setting an equal one changes
    // nothing and would leave the old text standing.
    controller.setPreference(P::p720);
    EXPECT_EQ(controller.lastChangeReason.get(), "Intern fest: 720p");
    // The table outlives this test's objects, so it is cleared to give later tests the built-in
    // texts again.
    clearStringTable();
}

} // namespace
