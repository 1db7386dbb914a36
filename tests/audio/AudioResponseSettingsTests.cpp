/*
 * Checks how the response settings are loaded, limited and saved, and the two calculations built
 * on them: the gate that accepts a low-frequency impact and the response curve. Stored JSON goes
 * through the same limits on loading as on saving, and a set that is not complete and numeric is
 * replaced as a whole by the defaults.
 */
#include "audio/AudioResponseSettings.h"
#include "platform/DefaultsStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {
AudioResponseSettings loadStored(const char* text)
{
    DefaultsStore defaults{""};
    defaults.set("musicalAudioResponseSettings", Json::parse(text));
    return AudioResponseSettings::load(defaults);
}
} // namespace

TEST(AudioResponseSettings, LoadsSanitisedOrFallsBackToTheDefaults)
{
    EXPECT_EQ(loadStored(R"({"bassResponse": 5, "kickSensitivity": 0.5, "kickStrength": 2})"),
              (AudioResponseSettings{3, 1, 2}));
    // One missing field discards the whole set: the valid bass response of 2 is not kept.
    EXPECT_EQ(loadStored(R"({"bassResponse": 2, "kickSensitivity": 1.5})"), AudioResponseSettings{});
    EXPECT_EQ(loadStored(R"({"bassResponse": "2", "kickSensitivity": 1.5, "kickStrength": 2})"),
              AudioResponseSettings{});
    EXPECT_EQ(loadStored(R"("not an object")"), AudioResponseSettings{});
    DefaultsStore empty{""};
    EXPECT_EQ(AudioResponseSettings::load(empty), AudioResponseSettings{});

    const float nan = std::nanf("");
    // Values that are not finite, infinity included, turn into the default 1 instead of the
    // nearest limit, while the finite 9 is clamped to 2.5.
    EXPECT_EQ((AudioResponseSettings{nan, INFINITY, 9}.sanitized()), (AudioResponseSettings{1, 1, 2.5f}));
    EXPECT_EQ((AudioResponseSettings{0, 1.2f, 1.5f}.sanitized()), (AudioResponseSettings{1, 1.2f, 1.5f}));
}

TEST(AudioResponseSettings, SavesTheSanitisedValuesUnderItsKey)
{
    velorama::testing::TempDir dir;
    const auto file = dir.path() / "defaults.json";
    {
        // The inner block ends this store's life before the file is opened again, so the second
        // store sees what reached the disk.
        DefaultsStore defaults{file};
        AudioResponseSettings{2.5f, 7.0f, 1.3f}.save(defaults);
    }
    DefaultsStore reread{file};
    EXPECT_EQ(*reread.value("musicalAudioResponseSettings"),
              Json::parse(R"({"bassResponse": 2.5, "kickSensitivity": 1.6, "kickStrength": 1.3})"));
    EXPECT_EQ(AudioResponseSettings::load(reread), (AudioResponseSettings{2.5f, 1.6f, 1.3f}));
    EXPECT_EQ(Json(AudioResponseSettings{}).dump(), R"({"bassResponse":1.0,"kickSensitivity":1.0,"kickStrength":1.0})");
}

TEST(AudioResponseSettings, ImpactGate)
{
    using P = AudioInputAnalysisProfile;
    struct Case {
        P profile;
        float sensitivity, low, broadband;
        bool accepted;
    };
    // Sensitivity scales the low level but not the ratio: 0.35 · 1.6 = 0.56 passes the level test,
    // while the ratio stays 0.35 / 0.4. The profiles have separate thresholds: the microphone
    // accepts 0.3 against 0.45, a ratio of 0.67 that direct input would refuse.
    const Case cases[] = {
        {P::direct, 1.0f, 0.5f, 0.4f, true},
        {P::direct, 1.0f, 0.5f, 0.7f, false},   // 0.5 / 0.7 < 0.72: not low-dominated
        {P::direct, 1.0f, 0.35f, 0.4f, false},  // L below 0.38
        {P::direct, 1.6f, 0.35f, 0.4f, true},   // L 0.56, sum 0.96, ratio 0.875
        {P::direct, 1.0f, 0.9f, 0.2f, false},   // broadband below 0.24
        {P::direct, 1.6f, 0.9f, 0.3f, true},    // L capped at 1
        {P::microphone, 1.0f, 0.25f, 0.45f, false},
        {P::microphone, 1.0f, 0.3f, 0.45f, true},
        {P::microphone, 1.0f, 0.2f, 1.0f, false},
        {P::microphone, 1.0f, 0.8f, 0.29f, false},
    };
    for (const Case& c : cases) {
        const AudioResponseSettings settings{1, c.sensitivity, 1};
        EXPECT_EQ(settings.acceptsLowFrequencyImpact(c.profile, c.low, c.broadband), c.accepted)
            << rawValue(c.profile) << " " << c.sensitivity << " " << c.low << " " << c.broadband;
    }
    // Bass response and kick strength play no part in the gate.
    EXPECT_FALSE((AudioResponseSettings{3, 1, 2.5f}.acceptsLowFrequencyImpact(P::direct, 0.35f, 0.4f)));
}

TEST(AudioResponseSettings, ResponseCurveLiftsTheMiddle)
{
    // The expected values fit f·x / (1 + (f − 1)·x): for x = 0.2 and f = 3 that is 0.6 / 1.4 =
    // 0.4286. The ends 0 and 1 stay fixed, and a factor of 1 changes nothing.
    EXPECT_NEAR(AudioResponseSettings::responseCurve(0.2f, 3), 0.4286f, 1e-4);
    EXPECT_FLOAT_EQ(AudioResponseSettings::responseCurve(0.5f, 3), 0.75f);
    for (float f : {1.0f, 2.0f, 3.0f}) {
        EXPECT_FLOAT_EQ(AudioResponseSettings::responseCurve(0, f), 0);
        EXPECT_FLOAT_EQ(AudioResponseSettings::responseCurve(1, f), 1);
    }
    EXPECT_FLOAT_EQ(AudioResponseSettings::responseCurve(0.37f, 1), 0.37f);
}
