/*
 * Checks that gain, impact, auto level and response agree in three places: the tuning the
 * interface reads, the analyser's controls and the stored defaults. Stored values are put into the
 * harness before make(), which builds the manager that reads them at start-up. Gain is also kept
 * per source, so selecting a source can replace the current one; that is why a manual gain goes
 * through the manager, while the other settings are changed on its tuning. Tests that select a
 * source call release() on its latest entry before they read the result.
 */
#include "audio/AudioSourceManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velorama {
namespace {

using testing::ManagerHarness;

// This is 0.65 as a float widened to a double; a plain 0.65 would fail the exact comparisons
// below.
constexpr double kDefaultImpact = 0.6499999761581421;
// The prefix is followed by the source's id, so each source has its own entry.
const std::string kUsbGainKey = "calibratedAnalysisGain.pulse-source:usb";

class AnalysisTuning : public ::testing::Test {
protected:
    ManualClock clock;
    ManagerHarness h{clock};

    // Needs h.make() first, since it uses the manager. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void selectUsb()
    {
        h.select(testing::usbInterface());
        h.latest("pulse-source:usb")->release();
        ASSERT_EQ(h.manager->selectedSourceID(), "pulse-source:usb");
    }
};

TEST_F(AnalysisTuning, AFreshStoreGivesTheRecommendedSettings)
{
    auto& m = h.make();
    EXPECT_EQ(m.tuning().analysisGainDecibels(), 0.0);
    EXPECT_TRUE(m.tuning().usesRecommendedAnalysisGain());
    EXPECT_EQ(m.tuning().impact(), kDefaultImpact);
    EXPECT_TRUE(m.tuning().autoLevelEnabled());
    EXPECT_EQ(m.tuning().audioResponse(), AudioResponseSettings{});
    EXPECT_EQ(m.sourceState(), AudioSourceState::stopped());
    // No device has been added, so the list holds just the two built-in sources.
    ASSERT_EQ(m.sources().size(), 2u);
    EXPECT_EQ(m.sources()[0].id, "system-audio");
    EXPECT_EQ(m.sources()[1].id, "default-microphone");
    EXPECT_EQ(m.analyzer().controls(), AudioAnalysisControls{});
}

// A manual gain from before per-source gains moves to the last source; stored
// values out of range are brought into range as they are read, so the property
// the interface shows and the analyser's control agree.
TEST_F(AnalysisTuning, StartUpMigratesAManualGainAndClampsWhatItReads)
{
    struct Case {
        double stored;
        std::optional<double> existingCalibrated;
        double expectedGain;
        double expectedCalibrated;
    };
    // The range is -12 to 24 dB, so 40 becomes 24 and -30 becomes -12. In the last case the source
    // already has a gain of 3: the move does not overwrite it, yet the current gain is still the
    // global 7.
    for (const Case& c : {Case{7, std::nullopt, 7, 7}, Case{40, std::nullopt, 24, 24}, Case{-30, std::nullopt, -12, -12},
                          Case{7, 3.0, 7, 3}}) {
        SCOPED_TRACE(c.stored);
        // A new harness for each case, so that keys written by one case cannot affect the next.
        ManagerHarness local(clock);
        local.defaults.set("analysisGainDecibels", c.stored);
        local.defaults.set("lastSelectedAudioSourceID", "pulse-source:usb");
        if (c.existingCalibrated) local.defaults.set(kUsbGainKey, *c.existingCalibrated);
        auto& m = local.make();
        EXPECT_FALSE(m.tuning().usesRecommendedAnalysisGain());
        EXPECT_EQ(m.tuning().analysisGainDecibels(), c.expectedGain);
        // The analyser holds floats, so the expected value is narrowed the same way before the
        // exact comparison.
        EXPECT_EQ(m.analyzer().controls().gainDecibels, float(c.expectedGain));
        EXPECT_EQ(local.fileContents()[kUsbGainKey].get<double>(), c.expectedCalibrated);
    }

    // Impact out of range or of the wrong type.
    ManagerHarness local(clock);
    local.defaults.set("audioImpact", 3.0);
    local.defaults.set("audioUsesRecommendedAnalysisGain", true);
    local.defaults.set("analysisGainDecibels", 9.0);
    auto& m = local.make();
    EXPECT_EQ(m.tuning().impact(), 1.0);
    EXPECT_EQ(m.analyzer().controls().impact, 1.0f);
    EXPECT_EQ(m.tuning().analysisGainDecibels(), 0.0);  // the recommended gain wins
    // With the recommended setting on, the stored 9 is neither applied nor moved to a source.
    EXPECT_FALSE(local.defaults.contains(kUsbGainKey));
}

TEST_F(AnalysisTuning, AManualGainIsClampedStoredAndBecomesTheSourcesCalibratedGain)
{
    struct Case {
        double value;
        std::optional<double> stored;  // nothing: refused, nothing written
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity is refused like NaN and not clamped to 24, so a value must be checked for being
    // finite before it is brought into range.
    for (const Case& c : {Case{30, 24}, Case{-20, -12}, Case{3.5, 3.5}, Case{std::nan(""), std::nullopt},
                          Case{inf, std::nullopt}, Case{-inf, std::nullopt}}) {
        SCOPED_TRACE(c.value);
        ManagerHarness local(clock);
        auto& m = local.make();
        local.select(testing::usbInterface());
        local.latest("pulse-source:usb")->release();
        m.updateAnalysisGain(c.value);
        auto file = local.fileContents();
        // A refused value must leave no trace: the recommended flag stays on in memory and in the
        // file, and the source gets no entry of its own.
        if (!c.stored) {
            EXPECT_TRUE(m.tuning().usesRecommendedAnalysisGain());
            EXPECT_EQ(m.tuning().analysisGainDecibels(), 0.0);
            EXPECT_FALSE(file.contains(kUsbGainKey));
            EXPECT_TRUE(file["audioUsesRecommendedAnalysisGain"].get<bool>());
            continue;
        }
        EXPECT_EQ(m.tuning().analysisGainDecibels(), *c.stored);
        EXPECT_FALSE(m.tuning().usesRecommendedAnalysisGain());
        EXPECT_EQ(m.analyzer().controls().gainDecibels, float(*c.stored));
        EXPECT_EQ(file["analysisGainDecibels"].get<double>(), *c.stored);
        EXPECT_FALSE(file["audioUsesRecommendedAnalysisGain"].get<bool>());
        EXPECT_EQ(file[kUsbGainKey].get<double>(), *c.stored);
    }
}

TEST_F(AnalysisTuning, SelectingASourceAppliesItsCalibratedGain)
{
    h.defaults.set(kUsbGainKey, 30.0);
    auto& m = h.make();
    selectUsb();
    // The stored 30 is brought into range when it is applied, not only when a user sets it.
    EXPECT_EQ(m.tuning().analysisGainDecibels(), 24.0);
    EXPECT_FALSE(m.tuning().usesRecommendedAnalysisGain());
    EXPECT_EQ(m.analyzer().controls().gainDecibels, 24.0f);

    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release();
    // This source has no gain of its own, so selecting it returns to the recommended 0 dB and does
    // not carry over the 24 of the previous source.
    EXPECT_EQ(m.tuning().analysisGainDecibels(), 0.0);
    EXPECT_TRUE(m.tuning().usesRecommendedAnalysisGain());
    auto file = h.fileContents();
    EXPECT_EQ(file["analysisGainDecibels"].get<double>(), 0.0);
    EXPECT_TRUE(file["audioUsesRecommendedAnalysisGain"].get<bool>());
    EXPECT_EQ(file["lastSelectedAudioSourceID"].get<std::string>(), "system-audio");

    // A manual gain on one source comes back when it is selected again.
    m.updateAnalysisGain(5);
    selectUsb();
    // The 5 dB was stored for system audio only, so the USB source still has its own value.
    EXPECT_EQ(m.tuning().analysisGainDecibels(), 24.0);
    h.select(AudioSourceDescriptor::systemAudio());
    h.latest("system-audio")->release();
    EXPECT_EQ(m.tuning().analysisGainDecibels(), 5.0);
}

TEST_F(AnalysisTuning, WithoutACurrentSourceOnlyTheGlobalGainKeysAreWritten)
{
    auto& m = h.make();
    m.updateAnalysisGain(6);
    auto file = h.fileContents();
    // The two keys are the gain and the recommended flag; a per-source entry would make it three.
    EXPECT_EQ(file.size(), 2u) << file.dump();
    EXPECT_EQ(file["analysisGainDecibels"].get<double>(), 6.0);
}

TEST_F(AnalysisTuning, ImpactAutoLevelAndResponseApplyAtOnceAndPersist)
{
    auto& m = h.make();
    struct Case {
        double value;
        std::optional<double> stored;
    };
    // The order matters: NaN comes after 0.3, which is the previous value expected to stay.
    for (const Case& c : {Case{1.5, 1.0}, Case{-0.2, 0.0}, Case{0.3, 0.3}, Case{std::nan(""), std::nullopt}}) {
        SCOPED_TRACE(c.value);
        m.tuning().updateImpact(c.value);
        if (!c.stored) {
            EXPECT_EQ(m.tuning().impact(), 0.3);  // the previous value stays
            EXPECT_EQ(h.fileContents()["audioImpact"].get<double>(), 0.3);
            EXPECT_FALSE(std::isnan(m.analyzer().controls().impact));
            continue;
        }
        EXPECT_EQ(m.tuning().impact(), *c.stored);
        EXPECT_EQ(m.analyzer().controls().impact, float(*c.stored));
        EXPECT_EQ(h.fileContents()["audioImpact"].get<double>(), *c.stored);
    }

    m.tuning().updateAutoLevelEnabled(false);
    EXPECT_FALSE(m.analyzer().controls().autoLevelEnabled);
    EXPECT_FALSE(h.fileContents()["audioAutoLevelEnabled"].get<bool>());

    int responseChanges = 0;
    auto sub = m.tuning().observeAudioResponse([&](const AudioResponseSettings&) { ++responseChanges; });
    m.tuning().updateAudioResponse(2.0f, 1.3f, 1.5f);
    // The same values a second time must not notify the observer, so the count stays at one.
    m.tuning().updateAudioResponse(2.0f, 1.3f, 1.5f);
    EXPECT_EQ(responseChanges, 1);
    EXPECT_EQ(m.analyzer().controls().response, (AudioResponseSettings{2.0f, 1.3f, 1.5f}));
    m.tuning().updateAudioResponse(9.0f, NAN, 0.5f);
    // The expected value goes through the same sanitized() call. NaN is not equal to itself, so
    // this also shows that it was replaced.
    EXPECT_EQ(m.tuning().audioResponse(), (AudioResponseSettings{9.0f, NAN, 0.5f}.sanitized()));
    // The check below opens a second store on the same file, so pending writes have to be on disk
    // first.
    ASSERT_TRUE(h.defaults.flush());
    EXPECT_EQ(AudioResponseSettings::load(DefaultsStore(h.dir / "defaults.json")), m.tuning().audioResponse());
}

TEST_F(AnalysisTuning, ResetToDefaultsForgetsTheCurrentSourcesGainAndSurvivesARestart)
{
    h.defaults.set("lastSelectedAudioSourceID", "pulse-source:usb");
    h.defaults.set(kUsbGainKey, 8.0);
    h.defaults.set("calibratedAnalysisGain.system-audio", 4.0);
    auto& m = h.make();
    m.tuning().updateImpact(0.2);
    m.tuning().updateAutoLevelEnabled(false);
    m.tuning().updateAudioResponse(2, 1.3f, 1.5f);
    m.updateAnalysisGain(12);
    m.refreshSources();  // the stored source is in the list now

    m.resetToDefaults();
    auto file = h.fileContents();
    // Only the current source's gain is forgotten; the one stored for system audio is kept.
    EXPECT_FALSE(file.contains(kUsbGainKey));
    EXPECT_EQ(file["calibratedAnalysisGain.system-audio"].get<double>(), 4.0);
    EXPECT_EQ(file["audioImpact"].get<double>(), kDefaultImpact);
    EXPECT_EQ(m.analyzer().controls(), AudioAnalysisControls{});

    // The old manager is destroyed before another is made on the same store, so the values read
    // next can only come from what was saved.
    h.manager.reset();
    auto& fresh = h.make();
    EXPECT_EQ(fresh.tuning().analysisGainDecibels(), 0.0);
    EXPECT_TRUE(fresh.tuning().usesRecommendedAnalysisGain());
    EXPECT_EQ(fresh.tuning().impact(), kDefaultImpact);
    EXPECT_TRUE(fresh.tuning().autoLevelEnabled());
    EXPECT_EQ(fresh.tuning().audioResponse(), AudioResponseSettings{});

    // A stored id that is not in the list removes nothing.
    h.defaults.set("lastSelectedAudioSourceID", "pulse-source:gone");
    h.defaults.set("calibratedAnalysisGain.pulse-source:gone", 2.0);
    fresh.resetToDefaults();
    // The reset looks the stored id up in the source list, so the entry of a device that is not
    // listed survives.
    EXPECT_TRUE(h.fileContents().contains("calibratedAnalysisGain.pulse-source:gone"));
}

TEST_F(AnalysisTuning, ChangingTheGainRestartsARunningLiveCalibration)
{
    auto& m = h.make();
    selectUsb();
    h.track([&](auto done) { m.startLiveCalibration(done); });
    ASSERT_TRUE(m.liveCalibration().isMeasuring());
    // Moves the clock so that a restarted measurement has a different start time from the first
    // one.
    clock.advance(1.0);
    // Gives the measurement one level, so that the empty list below shows the restart dropped it.
    m.liveCalibration().ingest(0.5f, 0.0, clock.now());
    m.updateAnalysisGain(3);
    EXPECT_TRUE(m.liveCalibration().isMeasuring());
    // The start is now the time of the gain change, so levels measured under the old gain are not
    // mixed with new ones.
    EXPECT_EQ(m.liveCalibration().startedAt(), clock.now());
    EXPECT_TRUE(m.liveCalibration().levels().empty());

    // Selecting a source ends it.
    h.select(AudioSourceDescriptor::systemAudio());
    EXPECT_FALSE(m.liveCalibration().isMeasuring());
}

} // namespace
} // namespace velorama
