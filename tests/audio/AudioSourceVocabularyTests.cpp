/*
 * Checks the value types that name and describe audio sources, and the preference store that
 * remembers them. The first tests build descriptors, failures and states directly and compare
 * them, so equality, hashing and description texts are fixed by example. The next sends kinds and
 * channel selections through JSON and back, then feeds in malformed input that has to throw. The
 * last writes raw values into a defaults store by literal key and reads them back through the
 * preference store, which ties the key names to the reading code.
 */
#include "audio/AudioChannelSelection.h"
#include "audio/AudioSourceDescriptor.h"
#include "audio/AudioSourcePreferenceStore.h"
#include "audio/AudioSourceState.h"
#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace velorama;

TEST(AudioSourceDescriptor, BuiltInsAndEqualityOverEveryField)
{
    const auto& system = AudioSourceDescriptor::systemAudio();
    EXPECT_EQ(system.id, "system-audio");
    EXPECT_EQ(system.displayName, "System Audio");
    EXPECT_EQ(system.kind, AudioSourceKind::systemAudio);
    EXPECT_EQ(system.channelCount, 2);
    const auto& microphone = AudioSourceDescriptor::defaultMicrophone();
    EXPECT_EQ(microphone.id, "default-microphone");
    EXPECT_EQ(microphone.displayName, "Default Audio Input");
    EXPECT_EQ(microphone.kind, AudioSourceKind::microphone);
    // Passes only when both optionals are empty, since either one being set makes the condition
    // true.
    EXPECT_FALSE(microphone.persistentDeviceID || microphone.persistentDeviceUID);

    AudioSourceDescriptor a{"pulse:x", "X", AudioSourceKind::coreAudioDevice, 2, 7u, "alsa_input.x"};
    AudioSourceDescriptor b = a;
    EXPECT_EQ(a, b);
    // The copy now differs in this one field, so the inequality below shows that the UID takes
    // part in the comparison.
    b.persistentDeviceUID = "alsa_input.y";
    EXPECT_NE(a, b);
    // Three insertions leave two entries: the repeated `a` has to hash and compare equal to the
    // first, while `b` stays separate by its UID alone.
    std::unordered_set<AudioSourceDescriptor> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(AudioSourceFailure, DescribesItselfWithTheExactTexts)
{
    EXPECT_EQ(AudioSourceFailure::permissionDenied().errorDescription(), "Permission was denied.");
    EXPECT_EQ(AudioSourceFailure::invalidFormat().errorDescription(),
              "The selected input has an unsupported audio format.");
    EXPECT_EQ(AudioSourceFailure::unavailable("").errorDescription(), "");
    EXPECT_EQ(AudioSourceFailure::startFailed("").errorDescription(), "");
    EXPECT_EQ(AudioSourceFailure::startFailed("Could not select audio device (-50).").errorDescription(),
              "Could not select audio device (-50).");
    // Equality needs both the same case and the same text; each of the next two lines changes just
    // one of them.
    EXPECT_EQ(AudioSourceFailure::unavailable("a"), AudioSourceFailure::unavailable("a"));
    EXPECT_NE(AudioSourceFailure::unavailable("a"), AudioSourceFailure::startFailed("a"));
    EXPECT_NE(AudioSourceFailure::unavailable("a"), AudioSourceFailure::unavailable("b"));
    AudioSourceError error(AudioSourceFailure::permissionDenied());
    EXPECT_STREQ(error.what(), "Permission was denied.");
    EXPECT_EQ(error.failure(), AudioSourceFailure::permissionDenied());
}

TEST(AudioSourceState, EqualWhenCaseAndCarriedValueAreEqual)
{
    // A default-constructed state has to be stopped: FakeSource leaves its state to this default,
    // and its start does nothing from any other state.
    EXPECT_EQ(AudioSourceState(), AudioSourceState::stopped());
    EXPECT_EQ(AudioSourceState::running({48000, 2, true}), AudioSourceState::running({48000, 2, true}));
    EXPECT_NE(AudioSourceState::running({48000, 2, true}), AudioSourceState::running({48000, 2, false}));
    EXPECT_NE(AudioSourceState::running({44100, 2, true}), AudioSourceState::running({48000, 2, true}));
    // The same text sits in two different cases here: an unavailable state is not a failed state
    // that carries an unavailable failure.
    EXPECT_NE(AudioSourceState::unavailable("a"), AudioSourceState::failed(AudioSourceFailure::unavailable("a")));
    EXPECT_NE(AudioSourceState::stopped(), AudioSourceState::preparing());
    EXPECT_EQ(AudioSourceState::interrupted(AudioInterruptionReason::deviceRemoved).kind(),
              AudioSourceState::Case::interrupted);
    EXPECT_EQ(AudioSourceState::unavailable("gone").unavailableText(), "gone");
    // The format is dereferenced unchecked, which holds because the state was built as running.
    EXPECT_EQ(AudioSourceState::running({48000, 2, true}).runtimeFormat()->sampleRate, 48000);
    EXPECT_FALSE(AudioSourceState::stopped().failure());
    EXPECT_EQ(describe(AudioSourceState::failed(AudioSourceFailure::permissionDenied())),
              "failed: Permission was denied.");
}

TEST(AudioSourceVocabulary, CodesKindsModesAndSelections)
{
    for (auto kind : allAudioSourceKinds) EXPECT_EQ(Json(kind).get<AudioSourceKind>(), kind);
    EXPECT_EQ(Json(AudioSourceKind::coreAudioDevice), Json("coreAudioDevice"));
    // An unknown spelling throws instead of falling back to some kind.
    EXPECT_THROW(Json("Radio").get<AudioSourceKind>(), DecodingError);
    EXPECT_EQ(downmixModeFromRawValue("leftOnly"), DownmixMode::leftOnly);
    // The raw-value lookup reports an unknown mode as nullopt, whereas decoding the same word
    // inside a selection, below, throws.
    EXPECT_EQ(downmixModeFromRawValue("stereo"), std::nullopt);

    const AudioChannelSelection selection{{0, 1}, DownmixMode::preserveStereo};
    const Json coded = selection;
    EXPECT_EQ(coded, Json::parse(R"({"channelIndices":[0,1],"downmix":"preserveStereo"})"));
    EXPECT_EQ(coded.get<AudioChannelSelection>(), selection);
    EXPECT_EQ(AudioChannelSelection::stereo(), selection);
    EXPECT_EQ(std::hash<AudioChannelSelection>()(selection), std::hash<AudioChannelSelection>()(coded.get<AudioChannelSelection>()));

    // In order: no downmix, an unknown mode, no indices, a fractional index, a string in place of
    // the index array, and an array in place of the object.
    for (const char* bad : {R"({"channelIndices":[0,1]})", R"({"channelIndices":[0,1],"downmix":"stereo"})",
                            R"({"downmix":"leftOnly"})", R"({"channelIndices":[0.5],"downmix":"leftOnly"})",
                            R"({"channelIndices":"0","downmix":"leftOnly"})", R"([0,1])"})
        EXPECT_THROW(Json::parse(bad).get<AudioChannelSelection>(), DecodingError) << bad;
}

TEST(AudioSourcePreferenceStore, ReadsTheLastSourceAndClampedGains)
{
    DefaultsStore defaults{""};
    AudioSourcePreferenceStore store{defaults};
    // Both devices share the id "dup", so the lookup below has to choose between them.
    const AudioSourceDescriptor first{"dup", "First", AudioSourceKind::coreAudioDevice, 1, {}, {}};
    const AudioSourceDescriptor second{"dup", "Second", AudioSourceKind::coreAudioDevice, 2, {}, {}};
    const std::vector<AudioSourceDescriptor> sources{AudioSourceDescriptor::systemAudio(), first, second};

    EXPECT_FALSE(store.lastSelectedSource(sources));
    // A stored id that matches no listed source gives the same empty result as having no stored
    // id.
    defaults.set("lastSelectedAudioSourceID", "missing");
    EXPECT_FALSE(store.lastSelectedSource(sources));
    defaults.set("lastSelectedAudioSourceID", "dup");
    // With duplicate ids the earlier entry in the list wins.
    EXPECT_EQ(store.lastSelectedSource(sources)->displayName, "First");

    EXPECT_FALSE(store.calibratedGain("x"));
    // Pairs of stored value and expected gain: 30 is cut to the upper limit 24, -20 is raised to
    // the lower limit -12, and 3.5 lies between them and is unchanged. The string "3" yields no
    // gain, as text is not converted to a number.
    const std::pair<Json, std::optional<double>> cases[] = {
        {30.0, 24.0}, {-20, -12.0}, {3.5, 3.5}, {Json("3"), std::nullopt}};
    for (const auto& [stored, expected] : cases) {
        // Each round overwrites the same key, so a case sees only its own value.
        defaults.set("calibratedAnalysisGain.x", stored);
        EXPECT_EQ(store.calibratedGain("x"), expected) << stored.dump();
    }
    EXPECT_EQ(AudioSourcePreferenceStore::calibratedGainKey("system-audio"), "calibratedAnalysisGain.system-audio");
}
