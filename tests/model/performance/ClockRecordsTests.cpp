#include "model/performance/EffectiveSyncSource.h"
#include "model/performance/MIDIInputEvent.h"
#include "model/audio/MusicalDynamicsSnapshot.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "model/performance/SyncPreference.h"
#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>

namespace velorama {
namespace {

TEST(PerformanceClockSnapshot, InitialValueIsAFreshAudioClock)
{
    const auto snapshot = PerformanceClockSnapshot::initial(42.0);
    EXPECT_EQ(snapshot.timestamp, 42.0);
    EXPECT_EQ(snapshot.source, EffectiveSyncSource::audio());
    EXPECT_EQ(snapshot.bpm, 126.0);
    EXPECT_EQ(snapshot.beatIndex, 0);
    EXPECT_EQ(snapshot.barIndex, 0);
    EXPECT_EQ(snapshot.beatPhase, 0.0);
    EXPECT_FALSE(snapshot.phraseIndex.has_value());
    EXPECT_FALSE(snapshot.phrasePhase.has_value());
    EXPECT_EQ(snapshot.confidence, 0.0f);
    EXPECT_EQ(snapshot.beatConfidence, 0.0f);
    EXPECT_EQ(snapshot.barConfidence, 0.0f);
    EXPECT_EQ(snapshot.phraseConfidence, 0.0f);
    EXPECT_TRUE(snapshot.running);
    EXPECT_EQ(snapshot.syncPreference, SyncPreference::automatic);
}

TEST(EffectiveSyncSource, EqualityComparesCaseAndItsOwnPayload)
{
    EXPECT_EQ(EffectiveSyncSource::midi(), EffectiveSyncSource::midi());
    EXPECT_EQ(EffectiveSyncSource::midi("a"), EffectiveSyncSource::midi("a"));
    EXPECT_NE(EffectiveSyncSource::midi("a"), EffectiveSyncSource::midi("b"));
    EXPECT_NE(EffectiveSyncSource::midi("a"), EffectiveSyncSource::midi());
    EXPECT_EQ(EffectiveSyncSource::osc("UDP"), EffectiveSyncSource::osc("UDP"));
    EXPECT_NE(EffectiveSyncSource::osc("UDP"), EffectiveSyncSource::osc("other"));
    EXPECT_NE(EffectiveSyncSource::audio(), EffectiveSyncSource::manual());
    EXPECT_NE(EffectiveSyncSource::osc(""), EffectiveSyncSource::audio());
}

TEST(SyncPreference, RawValuesMatchCaseNamesExactly)
{
    const std::pair<const char*, std::optional<SyncPreference>> table[] = {
        {"automatic", SyncPreference::automatic}, {"audio", SyncPreference::audio},
        {"midiClock", SyncPreference::midiClock}, {"osc", SyncPreference::osc},
        {"manual", SyncPreference::manual},       {"midi", std::nullopt},
        {"MIDIClock", std::nullopt},              {"midiclock", std::nullopt},
        {"", std::nullopt},                       {"osc ", std::nullopt},
    };
    for (const auto& [raw, expected] : table) EXPECT_EQ(syncPreferenceFromRawValue(raw), expected) << raw;
    for (auto p : allSyncPreferences) EXPECT_EQ(syncPreferenceFromRawValue(rawValue(p)), p);
}

TEST(SyncPreference, CodedAsItsRawValueString)
{
    EXPECT_EQ(Json(SyncPreference::midiClock), Json("midiClock"));
    EXPECT_EQ(Json("osc").get<SyncPreference>(), SyncPreference::osc);
    EXPECT_THROW(Json("Osc").get<SyncPreference>(), DecodingError);
    EXPECT_THROW(Json(3).get<SyncPreference>(), DecodingError);
}

TEST(SyncPreference, StoredPreferenceIgnoresMissingAndUnknownValues)
{
    DefaultsStore defaults{std::filesystem::path()};
    EXPECT_FALSE(storedSyncPreference(defaults).has_value());
    defaults.set("syncPreference", "midiClock");
    EXPECT_EQ(storedSyncPreference(defaults), SyncPreference::midiClock);
    defaults.set("syncPreference", "MidiClock");
    EXPECT_FALSE(storedSyncPreference(defaults).has_value());
    defaults.set("syncPreference", "");
    EXPECT_FALSE(storedSyncPreference(defaults).has_value());
    defaults.set("syncPreference", 2);
    EXPECT_FALSE(storedSyncPreference(defaults).has_value());
}

TEST(MusicalDynamicsSnapshot, EqualityIsLaneWise)
{
    MusicalDynamicsSnapshot built{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(built, MusicalDynamicsSnapshot::zero());
    MusicalDynamicsSnapshot other = built;
    other.timing.w = 0.25f;
    EXPECT_NE(other, built);
    other = built;
    other.bandDrive.x = 1e-7f;
    EXPECT_NE(other, built);
}

TEST(MIDIInputEvent, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(MIDIInputEvent::clock(), MIDIInputEvent::clock());
    EXPECT_NE(MIDIInputEvent::start(), MIDIInputEvent::continue_());
    EXPECT_EQ(MIDIInputEvent::noteOn(1, 60, 65024), MIDIInputEvent::noteOn(1, 60, 65024));
    EXPECT_NE(MIDIInputEvent::noteOn(1, 60, 65024), MIDIInputEvent::noteOn(2, 60, 65024));
    EXPECT_NE(MIDIInputEvent::pitchBend(0, -8192), MIDIInputEvent::pitchBend(0, 8191));
    EXPECT_NE(MIDIInputEvent::controlChange(0, 7, 0), MIDIInputEvent::pitchBend(0, 0));
}

} // namespace
} // namespace velorama
