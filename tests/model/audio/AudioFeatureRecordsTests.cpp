/*
 * Checks the small records that carry audio analysis results: what the shared silent snapshot
 * holds, how records compare, how enumerations convert to and from their case names, and how
 * structural features are picked from a snapshot. The tests build their own values, apart from the
 * silent snapshot, which is one process-wide object read by reference. Names convert in two ways
 * that fail differently: the free functions answer nullopt, while JSON decoding throws.
 */
#include "model/audio/AudioActivityState.h"
#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/audio/AudioRhythmEvent.h"
#include "model/audio/AudioStreamDiscontinuityKind.h"
#include "model/audio/AudioStructuralFeatures.h"

#include <gtest/gtest.h>

using namespace velorama;

TEST(AudioFeaturesSnapshot, SilentSnapshotHoldsTheSilentValues)
{
    // Bound by reference so that the address check at the end compares the shared object itself; a
    // copy would have its own address.
    const AudioFeaturesSnapshot& s = AudioFeaturesSnapshot::silent();
    EXPECT_TRUE(s.recentRhythmEvents.empty());
    EXPECT_FALSE(s.rhythmEvent.has_value());
    EXPECT_EQ(s.activity, AudioActivityState::silent);
    EXPECT_EQ(s.inputProfile, AudioInputAnalysisProfile::direct);
    EXPECT_FALSE(s.structural.isAvailable);
    EXPECT_EQ(s.structural.activity, AudioActivityState::silent);
    EXPECT_EQ(s.streamDiscontinuityKind, AudioStreamDiscontinuityKind::none);
    EXPECT_EQ(s.streamDiscontinuitySequence, 0u);
    EXPECT_EQ(s.rms + s.peak + s.sub + s.bass + s.lowMid + s.mid + s.highMid + s.treble, 0.0f);
    EXPECT_EQ(s.energy + s.energyTrend + s.onsetStrength + s.kickLikelihood, 0.0f);
    // The sizes are asserted first because the loops below would pass without checking anything on
    // empty vectors.
    ASSERT_EQ(s.spectrum.size(), 64u);
    ASSERT_EQ(s.waveform.size(), 128u);
    for (float v : s.spectrum) EXPECT_EQ(v, 0.0f);
    for (float v : s.waveform) EXPECT_EQ(v, 0.0f);
    EXPECT_GT(s.timestamp, 0.0);
    // Created once: the same instance and instant on every use.
    EXPECT_EQ(&AudioFeaturesSnapshot::silent(), &s);
}

TEST(AudioFeatureRecords, EqualityComparesEveryField)
{
    StructuralAudioFeaturesSnapshot a, b;
    b.activity = AudioActivityState::active;
    EXPECT_NE(a, b);
    b.activity = a.activity;
    EXPECT_EQ(a, b);

    AudioRhythmEvent e1{7, AudioRhythmEventKind::onset, 12.5, 0.5f, 0.2f, 0.3f};
    AudioRhythmEvent e2 = e1;
    EXPECT_EQ(e1, e2);
    e2.broadbandEvidence = 0.31f;
    EXPECT_NE(e1, e2);
}

TEST(AudioFeatureRecords, EnumerationsConstructOnlyFromExactCaseNames)
{
    EXPECT_EQ(audioRhythmEventKindFromRawValue("lowFrequencyImpact"), AudioRhythmEventKind::lowFrequencyImpact);
    // A name must match whole and in case, so a capital on onset or a fragment of
    // lowFrequencyImpact gives nullopt.
    EXPECT_EQ(audioRhythmEventKindFromRawValue("Onset"), std::nullopt);
    EXPECT_EQ(audioRhythmEventKindFromRawValue("impact"), std::nullopt);
    EXPECT_EQ(audioStreamDiscontinuityKindFromRawValue("freshnessRecovery"),
              AudioStreamDiscontinuityKind::freshnessRecovery);
    EXPECT_EQ(audioStreamDiscontinuityKindFromRawValue("SourceReset"), std::nullopt);
    EXPECT_EQ(audioActivityStateFromRawValue("quiet"), AudioActivityState::quiet);
    EXPECT_EQ(audioActivityStateFromRawValue(""), std::nullopt);
}

TEST(AudioActivityState, CodesAsItsCaseNameAndRefusesAnythingElse)
{
    for (auto state : {AudioActivityState::active, AudioActivityState::quiet, AudioActivityState::silent}) {
        Json j = state;
        EXPECT_EQ(j, Json(std::string(rawValue(state))));
        EXPECT_EQ(j.get<AudioActivityState>(), state);
    }
    EXPECT_EQ(Json("silent").get<AudioActivityState>(), AudioActivityState::silent);
    // A wrong spelling and a wrong JSON type both throw. The number is refused too, although an
    // enumeration could be cast from one.
    for (const Json& bad : {Json("Silent"), Json("SILENT"), Json(2), Json(nullptr), Json::object()})
        EXPECT_THROW(bad.get<AudioActivityState>(), DecodingError) << bad.dump();
}

TEST(AudioStructuralFeatures, AvailableRecordWinsElseDerivedFromTheSnapshot)
{
    const auto silent = structuralFeatures(AudioFeaturesSnapshot::silent());
    EXPECT_FALSE(silent.isAvailable);
    EXPECT_EQ(silent.activity, AudioActivityState::silent);

    AudioFeaturesSnapshot snapshot;
    snapshot.sub = 1.0f;
    snapshot.bass = 0.0f;
    snapshot.rms = 0.4f;
    snapshot.energyTrend = -0.2f;
    snapshot.activity = AudioActivityState::active;
    // Without an available record the result is built from the snapshot's own levels: sub 1.0 with
    // bass 0.0 gives a bass of 0.3, while rms, energyTrend and activity pass through. It stays
    // marked unavailable, so a caller can tell it from a stored record.
    const auto derived = structuralFeatures(snapshot);
    EXPECT_FALSE(derived.isAvailable);
    EXPECT_FLOAT_EQ(derived.bass, 0.3f);
    EXPECT_FLOAT_EQ(derived.rms, 0.4f);
    EXPECT_FLOAT_EQ(derived.energyTrend, -0.2f);
    EXPECT_EQ(derived.activity, AudioActivityState::active);

    // With the flag set the stored record is returned whole, so its bass of 0.9 and quiet activity
    // win over the derived 0.3 and active.
    snapshot.structural.isAvailable = true;
    snapshot.structural.bass = 0.9f;
    snapshot.structural.activity = AudioActivityState::quiet;
    EXPECT_EQ(structuralFeatures(snapshot), snapshot.structural);
}
