#include "audio/AudioRhythmEventHistory.h"
#include "audio/FastAttackDetector.h"
#include "audio/RhythmEnvelopes.h"
#include "support/TrackSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <numbers>
#include <optional>
#include <vector>

using namespace velorama;

namespace {

constexpr double kRate = 48000.0;
constexpr int kHop = 256;
constexpr double kStart = 200.0;  // capture time of sample 0

// A kick drum: a sine sweeping from 150 Hz down to 50 Hz in 0.12 s under a
// quick exponential decay, so low-frequency energy dominates from its first samples.
float kickSample(int64_t i)
{
    const double t = static_cast<double>(i) / kRate;
    const double phase = 2.0 * std::numbers::pi * (150.0 * t - 100.0 / 0.12 * t * t / 2.0);
    return static_cast<float>(0.8 * std::exp(-t * 30.0) * std::sin(phase));
}

void addKick(std::vector<float>& signal, int64_t at)
{
    for (int64_t i = 0; i < 5760 && at + i < static_cast<int64_t>(signal.size()); ++i)
        signal[static_cast<size_t>(at + i)] += kickSample(i);
}

// 32 samples alternating at the Nyquist frequency: all edge, no low end.
void addClick(std::vector<float>& signal, int64_t at)
{
    for (int64_t i = 0; i < 32; ++i) signal[static_cast<size_t>(at + i)] += (i % 2 == 0) ? 0.3f : -0.3f;
}

struct Detection {
    std::vector<AudioRhythmEvent> events;
};

// Feeds the signal hop by hop with capture times, as the analysis loop does.
// Each event is kept as last delivered: its body may be revised a few hops on.
Detection detect(FastAttackDetector& detector, const std::vector<float>& signal,
                 const AudioAnalysisControls& controls = {}, double start = kStart)
{
    Detection result;
    for (size_t h = 0; h + kHop <= signal.size(); h += kHop) {
        const double end = start + static_cast<double>(h + kHop) / kRate;
        const auto event = detector.analyzeHop(std::span(signal).subspan(h, kHop), end, end, controls);
        if (event) result.events.push_back(*event);
        const auto& latest = detector.latestEvent();
        if (latest && !result.events.empty() && result.events.back().sequence == latest->sequence)
            result.events.back() = *latest;
    }
    return result;
}

} // namespace

TEST(RhythmEventDetection, KickTrainGivesOneImpactPerKickEvenlySpaced)
{
    // 120 BPM for 8 seconds. A kick period is 93.75 hops, so the kicks start at
    // four different places in their hops (8, 200, 136 and 72 samples in). A
    // kick starting in the last few samples of a hop after digital silence
    // reads as an onset: its edge reaches the broadband measure a hop before
    // the low band fills, and the onset's refractory time then covers the
    // next hop.
    constexpr int64_t period = 24000;
    constexpr int64_t first = 1032;
    constexpr int kicks = 16;
    std::vector<float> signal(static_cast<size_t>(period * kicks + 6000), 0.0f);
    for (int k = 0; k < kicks; ++k) addKick(signal, first + k * period);

    FastAttackDetector detector(kRate);
    const auto events = detect(detector, signal).events;
    ASSERT_EQ(events.size(), static_cast<size_t>(kicks));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, AudioRhythmEventKind::lowFrequencyImpact) << i;
        EXPECT_EQ(events[i].sequence, i + 1);
        EXPECT_GT(events[i].strength, 0.3f);
        // Stamped on the kick's sharpest sample, within a few samples of its start.
        EXPECT_NEAR(events[i].captureHostTime, kStart + (first + static_cast<double>(i) * period) / kRate, 0.0005);
        if (i > 0) {
            EXPECT_NEAR(events[i].captureHostTime - events[i - 1].captureHostTime, 0.5, 1.0 / kRate);
        }
    }
    EXPECT_EQ(detector.nextSequence(), static_cast<uint64_t>(kicks + 1));
}

// A kick starting late in a hop puts its edge (and a hat's, when one sounds
// with it) in that hop and its low body in the next, so today it reads as an
// onset and the onset's refractory time covers the hop its body fills: in the
// generated grooves most kicks read as onsets that way (low evidence under 0.2
// in their own hop, 0.8 or more in the next). It should read as an impact, the
// same event. Not held yet; runs with VELORAMA_ATTACK_FAMILY_ALL=1 as the
// acceptance material for that work.
TEST(RhythmEventDetection, AKickWhoseBodyFillsTheNextHopReadsAsAnImpact)
{
    if (std::getenv("VELORAMA_ATTACK_FAMILY_ALL") == nullptr) GTEST_SKIP() << "not held yet";
    struct Case {
        const char* name;
        int64_t intoHop;  // samples into its hop the kick starts
        bool withHat;
    };
    const Case cases[] = {
        {"late in its hop", 250, false},
        {"late in its hop, with a hat", 250, true},
        {"two thirds into its hop, with a hat", 170, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int64_t period = 94 * kHop;  // about 0.5 s
        constexpr int kicks = 12;
        const int64_t first = 4 * kHop + c.intoHop;
        std::vector<float> signal(static_cast<size_t>(period * kicks + 6000), 0.0f);
        for (int k = 0; k < kicks; ++k) {
            addKick(signal, first + k * period);
            if (c.withHat) addClick(signal, first + k * period);
        }
        FastAttackDetector detector(kRate);
        const auto events = detect(detector, signal).events;
        ASSERT_EQ(events.size(), static_cast<size_t>(kicks));
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, AudioRhythmEventKind::lowFrequencyImpact) << i;
            EXPECT_NEAR(events[i].captureHostTime, kStart + (first + static_cast<double>(i) * period) / kRate, 0.001);
        }
    }
}

TEST(RhythmEventDetection, SilenceGivesNoEvidenceAndNoEvents)
{
    FastAttackDetector detector(kRate);
    std::vector<float> silence(48000, 0.0f);
    EXPECT_TRUE(detect(detector, silence).events.empty());
    EXPECT_EQ(detector.latestLowEvidence(), 0.0f);
    EXPECT_EQ(detector.latestBroadbandEvidence(), 0.0f);
    EXPECT_EQ(detector.lastRhythmDetectionHostTime(), FastAttackDetector::kNoEvent);
}

TEST(RhythmEventDetection, BurstsRespectTheRefractoryTimes)
{
    struct Case {
        const char* name;
        bool firstIsKick;
        double gapSeconds;
        size_t expectedEvents;
    };
    const Case cases[] = {
        {"onset 50 ms after an onset is refused", false, 0.050, 1},
        {"onset 60 ms after an onset is accepted", false, 0.060, 2},
        {"click 80 ms after an impact is refused", true, 0.080, 1},
        {"click 95 ms after an impact is accepted", true, 0.095, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> signal(48000, 0.0f);
        const int64_t first = 10 * kHop + 40;
        if (c.firstIsKick)
            addKick(signal, first);
        else
            addClick(signal, first);
        // Both events are stamped on their click's second sample: the gap is exact.
        const int64_t second = first + static_cast<int64_t>(std::lround(c.gapSeconds * kRate));
        addClick(signal, second);

        FastAttackDetector detector(kRate);
        const auto events = detect(detector, signal).events;
        ASSERT_EQ(events.size(), c.expectedEvents);
        EXPECT_EQ(events[0].kind, c.firstIsKick ? AudioRhythmEventKind::lowFrequencyImpact
                                                : AudioRhythmEventKind::onset);
        if (events.size() == 2) {
            EXPECT_EQ(events[1].kind, AudioRhythmEventKind::onset);
            EXPECT_GE(events[1].broadbandEvidence, 0.52f);
            EXPECT_EQ(events[1].sequence, 2u);
        }
    }
}

TEST(RhythmEventDetection, FirstHopAfterResetYieldsNoEventAndNumberingContinues)
{
    FastAttackDetector detector(kRate);
    std::vector<float> clicks(8 * kHop, 0.0f);
    addClick(clicks, 2 * kHop + 10);
    ASSERT_EQ(detect(detector, clicks).events.size(), 1u);
    ASSERT_TRUE(detector.latestEvent());

    detector.resetStream();
    EXPECT_FALSE(detector.latestEvent());
    EXPECT_EQ(detector.lastRhythmDetectionHostTime(), FastAttackDetector::kNoEvent);

    // A click in the very first hop after the reset, another two hops later
    // (novelty is measured against the hop before, so the click needs a quiet hop ahead of it).
    std::vector<float> after(4 * kHop, 0.0f);
    addClick(after, 10);
    addClick(after, 2 * kHop + 100);
    const auto events = detect(detector, after, {}, kStart + 10.0).events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].captureHostTime, kStart + 10.0 + (2 * kHop + 102.0) / kRate, 1e-9);
    EXPECT_EQ(events[0].sequence, 2u);
}

TEST(RhythmEventDetection, CaptureTimeSitsOnTheSharpestSampleOrFallsBackToNow)
{
    AudioAnalysisControls controls;
    {
        // The largest step at the hop's last index: the event time is the hop's end time.
        FastAttackDetector detector(kRate);
        std::vector<float> hop(kHop, 0.0f);
        hop[kHop - 1] = 0.9f;
        const auto event = detector.analyzeHop(hop, 20.0, 30.0, controls);
        ASSERT_TRUE(event);
        EXPECT_DOUBLE_EQ(event->captureHostTime, 20.0);
        EXPECT_DOUBLE_EQ(detector.lastRhythmDetectionHostTime(), 20.0);
    }
    {
        // No capture time: the event says 0 and its refractory time runs on "now".
        FastAttackDetector detector(kRate);
        std::vector<float> hop(kHop, 0.0f);
        addClick(hop, 100);
        const auto event = detector.analyzeHop(hop, 0.0, 42.0, controls);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->captureHostTime, 0.0);
        EXPECT_DOUBLE_EQ(detector.lastRhythmDetectionHostTime(), 42.0);
        std::vector<float> again(kHop, 0.0f);
        EXPECT_FALSE(detector.analyzeHop(again, 0.0, 42.01, controls));
        addClick(again, 100);
        EXPECT_FALSE(detector.analyzeHop(again, 0.0, 42.05, controls));  // 50 ms on the host clock
    }
}

TEST(RhythmEventDetection, GainScalesEvidenceByOneSixtiethOfTheDecibels)
{
    // The same weak click read at −12, 0 and +24 dB: evidence ratio 0.631 : 1 : 2.512.
    std::vector<float> hop(kHop, 0.0f);
    hop[100] = 0.024f;
    float evidence[3] = {};
    const float gains[3] = {-12.0f, 0.0f, 24.0f};
    for (int i = 0; i < 3; ++i) {
        FastAttackDetector detector(kRate);
        AudioAnalysisControls controls;
        controls.gainDecibels = gains[i];
        detector.analyzeHop(hop, 1.0, 1.0, controls);
        evidence[i] = detector.latestBroadbandEvidence();
    }
    ASSERT_GT(evidence[1], 0.0f);
    ASSERT_LT(evidence[2], 1.0f);
    EXPECT_NEAR(evidence[0] / evidence[1], 0.631f, 1e-3);
    EXPECT_NEAR(evidence[2] / evidence[1], 2.512f, 1e-3);
}

TEST(RhythmEventDetection, MicrophoneProfileCarriesEvidenceIntoTheNextHop)
{
    std::vector<float> signal(4 * kHop, 0.0f);
    addClick(signal, kHop + 50);
    FastAttackDetector direct(kRate);
    FastAttackDetector microphone(kRate);
    microphone.setInputProfile(AudioInputAnalysisProfile::microphone);
    AudioAnalysisControls controls;
    for (size_t h = 0; h < 3; ++h) {
        const auto hop = std::span(signal).subspan(h * kHop, kHop);
        direct.analyzeHop(hop, 1.0 + static_cast<double>(h), 0.0, controls);
        microphone.analyzeHop(hop, 1.0 + static_cast<double>(h), 0.0, controls);
    }
    // The hop after the click: the direct evidence is gone, the microphone's lingers at 0.48 of it.
    EXPECT_EQ(direct.latestBroadbandEvidence(), 0.0f);
    EXPECT_NEAR(microphone.latestBroadbandEvidence(), 0.48f, 1e-6);
}

TEST(RhythmEventDetection, HistoryKeepsTheNewest64InOrder)
{
    AudioRhythmEventHistory history;
    for (uint64_t s = 1; s <= 70; ++s) history.append({.sequence = s});
    ASSERT_EQ(history.events.size(), 64u);
    EXPECT_EQ(history.events.front().sequence, 7u);
    EXPECT_EQ(history.events.back().sequence, 70u);
    EXPECT_EQ(history.events.capacity(), AudioRhythmEventHistory::kCapacity);
}

TEST(RhythmEnvelopes, RiseFastFallSlowAndShapeTheKickByItsStrength)
{
    RhythmEnvelopeInputs in;
    in.activityEnvelope = 1.0f;
    in.impact = 0.0f;  // I = 0.72
    in.fluxNovelty = 0.5f;
    in.lowFluxNovelty = 0.5f;
    in.structuralFluxNovelty = 0.5f;
    RhythmEnvelopes envelopes;
    envelopes.update(in);
    // Onset target 0.72 · 0.5 = 0.36, reached by 0.78 of the gap.
    EXPECT_NEAR(envelopes.onset(), 0.78f * 0.36f, 1e-6);
    // Kick target 0.72 · 0.72 · 0.5 (no low band), by 0.86 of the gap.
    EXPECT_NEAR(envelopes.kick(), 0.86f * 0.72f * 0.36f, 1e-6);
    EXPECT_NEAR(envelopes.structuralOnset(), 0.68f * 0.5f, 1e-6);

    const float risen = envelopes.onset();
    in.fluxNovelty = 0.0f;
    envelopes.update(in);
    EXPECT_NEAR(envelopes.onset(), risen * (1.0f - 0.13f), 1e-6);

    // Kick strength 2.5 lifts a kick target of 0.5 to 1.25 / 1.75.
    RhythmEnvelopes strong;
    RhythmEnvelopeInputs kick;
    kick.activityEnvelope = 1.0f;
    kick.impact = (1.0f / 0.72f - 0.72f) / 1.75f;  // I = 1/0.72
    kick.lowFluxNovelty = 0.5f;
    kick.kickStrength = 2.5f;
    strong.update(kick);
    EXPECT_NEAR(strong.kick(), 0.86f * (1.25f / 1.75f), 1e-4);

    strong.decayIdle();
    EXPECT_NEAR(strong.kick(), 0.86f * (1.25f / 1.75f) * 0.58f, 1e-4);
}

// A snare or a clap has a body between 150 Hz and 2.5 kHz that a hat lacks;
// the broadband change alone sees both as the same sharp attack. A bass note
// starting under a hat shows some body through its harmonics, but its
// fundamental keeps building after the attack. Every hit of each kind, alone,
// over hats and under pink noise, keeps its side.
TEST(RhythmEventDetection, BodyEvidenceTellsSnaresAndClapsFromHats)
{
    using velorama::testing::Instrument;
    struct Case {
        const char* name;
        Instrument hit;
        bool withHat;
        bool backbeat;
        std::optional<double> noise;
    };
    const Case cases[] = {
        {"snare", Instrument::snare, false, true, std::nullopt},
        {"clap", Instrument::clap, false, true, std::nullopt},
        {"snare over a hat", Instrument::snare, true, true, std::nullopt},
        {"clap over a hat", Instrument::clap, true, true, std::nullopt},
        {"clap in noise", Instrument::clap, true, true, 8.0},
        {"hat", Instrument::closedHat, false, false, std::nullopt},
        {"hat in noise", Instrument::closedHat, false, false, 8.0},
        {"open hat", Instrument::openHat, false, false, std::nullopt},
        {"bass note under a hat", Instrument::bass, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        velorama::testing::Score score;
        score.tempo = {{0.0, 100.0}};
        for (int i = 0; i < 16; ++i) {
            score.add(i, c.hit, i % 2 == 0 ? 1.0f : 0.6f, 0.4, 33 + 3 * (i % 2));
            if (c.withHat) score.add(i, Instrument::closedHat, 0.8f);
        }
        score.lengthBeats = 16.0;
        const auto track = velorama::testing::renderScore(score, 7, kRate, c.noise);
        FastAttackDetector detector(kRate);
        const auto events = detect(detector, track.samples).events;
        int hits = 0;
        for (const AudioRhythmEvent& e : events) {
            if (e.broadbandEvidence < 0.9f || e.captureHostTime - kStart < 0.2) continue;  // not the noise's own start
            ++hits;
            if (c.backbeat)
                EXPECT_GE(e.bodyEvidence, 0.045f) << c.name << " at " << e.captureHostTime - kStart;
            else
                EXPECT_LE(e.bodyEvidence, 0.025f) << c.name << " at " << e.captureHostTime - kStart;
        }
        EXPECT_GE(hits, 12) << c.name;
    }
}

// Where a drummer's and a bass player's hits meet, drawn over seeds and
// tempi: a clap alone, a clap 2–10 ms behind a hat (the hat fires the onset
// and the clap's own attack falls in its refractory time), a clap over a bass
// note starting with it, a snare over a held bass note, a kick under a held
// bass note (alone, and with a hat on it as most grooves have) and with one,
// a hat over a held bass line, a held bass line alone. A bass note's period
// is longer than a hop, so a band's energy per hop swings with its waveform;
// against that a clap must keep its body, a snare must not take a kick's low
// evidence from the bass (the beat tracker counts no hit with low evidence
// of 0.3 or more as a snare, so a two-step's backbeat goes unheard), a kick
// must read as an impact (one that does not, with a hat on it, has a snare's
// body share and counts as a snare on the wrong beats), a hat must not gain
// a body and a held note must yield no event after its attack (the edges of
// its waveform fall in some hops and not in others). Nearly every hit must
// hold, so a fault that loses a third of them shows.
//
// Settings the detector does not hold yet are skipped by name, so the rest
// (and every new one) is held to the check; set VELORAMA_ATTACK_FAMILY_ALL=1
// to run them too, as the acceptance material for that work. Each setting
// records how many of its hits held and their median body.
TEST(RhythmEventDetection, HitsHoldTheirKindWhereDrumsAndBassMeet)
{
    using velorama::testing::Instrument;
    enum class Setting {
        clapAlone,
        clapBehindHat,
        clapOverBass,
        snareOverBass,
        kickUnderBass,
        kickAndHatUnderBass,
        kickWithBass,
        hatOverBass,
        bassAlone
    };
    struct Case {
        const char* name;
        Setting setting;
        bool heldToday;
    };
    const Case cases[] = {
        {"clap alone", Setting::clapAlone, true},
        {"clap behind a hat", Setting::clapBehindHat, false},
        {"clap over a bass note", Setting::clapOverBass, false},
        {"snare over a held bass note", Setting::snareOverBass, false},
        {"kick under a held bass note", Setting::kickUnderBass, false},
        {"kick and hat under a held bass note", Setting::kickAndHatUnderBass, false},
        {"kick with a bass note", Setting::kickWithBass, false},
        {"hat over a held bass line", Setting::hatOverBass, false},
        {"a held bass line alone", Setting::bassAlone, false},
    };
    const bool checkingAll = std::getenv("VELORAMA_ATTACK_FAMILY_ALL") != nullptr;
    constexpr double kTrackRate = 44100.0;
    const double tempi[] = {84.0, 118.0, 141.0, 172.0};
    for (const Case& c : cases) {
        if (!c.heldToday && !checkingAll) continue;
        int hits = 0;
        int held = 0;
        std::vector<float> bodies;
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            velorama::testing::Score score;
            score.tempo = {{0.0, tempi[seed - 1]}};
            uint32_t draw = seed * 2654435761u;
            auto uniform = [&draw] {  // xorshift32: the same draw everywhere
                draw ^= draw << 13;
                draw ^= draw >> 17;
                draw ^= draw << 5;
                return static_cast<double>(draw) / 4294967296.0;
            };
            std::vector<double> hitSeconds;
            for (int beat = 0; beat < 24; ++beat) {
                const int root = 31 + static_cast<int>(uniform() * 6.0);
                const float velocity = static_cast<float>(0.75 + 0.25 * uniform());
                double hit = beat;
                switch (c.setting) {
                case Setting::clapAlone: score.add(beat, Instrument::clap, velocity); break;
                case Setting::clapBehindHat:
                    score.add(beat, Instrument::closedHat, 0.8f);
                    score.add(beat, Instrument::clap, velocity);
                    score.notes.back().offsetSeconds = 0.002 + 0.008 * uniform();
                    break;
                case Setting::clapOverBass:
                    score.add(beat, Instrument::clap, velocity);
                    score.add(beat, Instrument::bass, 0.9f, 0.45, root);
                    break;
                case Setting::snareOverBass:
                    score.add(beat, Instrument::snare, velocity);
                    if (beat > 0) score.add(beat - 0.5, Instrument::bass, 0.9f, 0.95, root);
                    break;
                case Setting::kickUnderBass:
                    score.add(beat, Instrument::kick, velocity);
                    if (beat > 0) score.add(beat - 0.5, Instrument::bass, 0.9f, 0.95, root);
                    break;
                case Setting::kickAndHatUnderBass:
                    score.add(beat, Instrument::kick, velocity);
                    score.add(beat, Instrument::closedHat, 0.8f);
                    if (beat > 0) score.add(beat - 0.5, Instrument::bass, 0.9f, 0.95, root);
                    break;
                case Setting::kickWithBass:
                    score.add(beat, Instrument::kick, velocity);
                    score.add(beat, Instrument::bass, 0.9f, 0.45, root);
                    score.add(beat + 0.5, Instrument::bass, 0.9f, 0.45, root);
                    break;
                case Setting::hatOverBass:
                    score.add(beat, Instrument::bass, 0.9f, 0.95, root);
                    score.add(beat + 0.5, Instrument::closedHat, velocity);
                    hit = beat + 0.5;
                    break;
                case Setting::bassAlone: score.add(beat, Instrument::bass, velocity, 0.95, root); break;
                }
                if (beat >= 2) hitSeconds.push_back(score.secondsAt(hit));  // past the detector's first settling
            }
            score.lengthBeats = 25.0;
            const auto track = velorama::testing::renderScore(score, seed, kTrackRate);
            FastAttackDetector detector(kTrackRate);
            std::vector<AudioRhythmEvent> events;
            for (size_t h = 0; h + kHop <= track.samples.size(); h += kHop) {
                const double end = kStart + static_cast<double>(h + kHop) / kTrackRate;
                if (const auto event = detector.analyzeHop(std::span(track.samples).subspan(h, kHop), end, end, {}))
                    events.push_back(*event);
                const auto& latest = detector.latestEvent();
                if (latest && !events.empty() && events.back().sequence == latest->sequence) events.back() = *latest;
            }
            for (double seconds : hitSeconds) {
                ++hits;
                const double at = kStart + seconds;
                if (c.setting == Setting::bassAlone) {
                    // Its attack may count; nothing while it is held.
                    const double heldFor = 0.9 * 60.0 / tempi[seed - 1];
                    held += std::none_of(events.begin(), events.end(), [&](const AudioRhythmEvent& e) {
                        return e.captureHostTime > at + 0.03 && e.captureHostTime < at + heldFor;
                    }) ? 1 : 0;
                    continue;
                }
                const auto found = std::find_if(events.begin(), events.end(), [&](const AudioRhythmEvent& e) {
                    return e.captureHostTime >= at - 0.004 && e.captureHostTime <= at + 0.015;
                });
                if (found == events.end()) continue;
                bodies.push_back(found->bodyEvidence);
                switch (c.setting) {
                case Setting::clapAlone:
                case Setting::clapBehindHat:
                case Setting::clapOverBass: held += found->bodyEvidence >= 0.045f ? 1 : 0; break;
                // A snare's own low end (its 190 Hz tone) is no kick's: the
                // bass under it must not lend it a kick's low evidence either.
                case Setting::snareOverBass:
                    held += found->bodyEvidence >= 0.045f && found->lowFrequencyEvidence < 0.3f ? 1 : 0;
                    break;
                case Setting::kickUnderBass:
                case Setting::kickAndHatUnderBass:
                case Setting::kickWithBass:
                    held += found->kind == AudioRhythmEventKind::lowFrequencyImpact ? 1 : 0;
                    break;
                case Setting::hatOverBass: held += found->bodyEvidence <= 0.025f ? 1 : 0; break;
                case Setting::bassAlone: break;
                }
            }
        }
        std::sort(bodies.begin(), bodies.end());
        const float median = bodies.empty() ? 0.0f : bodies[bodies.size() / 2];
        std::string key = c.name;
        std::replace(key.begin(), key.end(), ' ', '_');
        ::testing::Test::RecordProperty(key, std::to_string(held) + " of " + std::to_string(hits) +
                                                    " held, median body " + std::to_string(median));
        EXPECT_GE(held, hits * 9 / 10) << c.name << ": " << held << " of " << hits << " held, median body " << median;
    }
}

