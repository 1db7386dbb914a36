// A musical scenario, segment by segment, through the real history analyzer
// and the director: silence, a groove, a build with the bass pulled out, a
// dip, a drop, a breakdown and a clock that changes source and jumps. After
// every frame the director's invariants must hold.

#include "DirectorRig.h"

#include "session/MusicalHistoryAnalyzer.h"

#include <gtest/gtest.h>

#include <set>

using namespace velorama;
using velorama::testing::DirectorRig;

namespace {

// One stretch of the scenario. Energy moves in a straight line from energyFrom to energyTo, while
// bass, hit and trend stay constant apart from the beat accent. Rows that omit the last two fields
// get the audio clock and no jump.
struct Segment {
    int beats;
    AudioActivityState activity;
    float energyFrom, energyTo;
    float bass;
    float hit;     // onset and kick strength on the beat
    float trend;
    float centroid;
    EffectiveSyncSource source = EffectiveSyncSource::audio();
    double beatJump = 0.0;  // added to the clock position when the segment starts
};

// Totals for a whole run. Sections are a set because the same section is seen in frame after frame
// and should count once.
struct Outcome {
    std::set<MusicalSectionState> sections;
    int builds = 0, drops = 0, breakdowns = 0, transitions = 0;
};

// Turns segments into frames of 8 ms and feeds them through the analyzer to the rig. The rig's bpm
// must be positive, since the frame count divides by the beats per frame.
Outcome play(DirectorRig& rig, const std::vector<Segment>& segments)
{
    MusicalHistoryAnalyzer history;
    Outcome outcome;
    rig.audio.structural.isAvailable = true;
    double position = 0.0;
    // At 120 bpm this is 0.008 × 120 / 60 = 0.016 beats, so a segment of 8 beats takes about 500
    // frames.
    const double beatsPerFrame = 0.008 * rig.clock.bpm / 60.0;
    for (const Segment& segment : segments) {
        // The position runs on from one segment to the next, and the jump is applied before the
        // first frame. The lengths before the first jump add up to 184 beats, so + 37 lands near
        // 221; the later − 900 lands near − 639, which also exercises negative beats.
        position += segment.beatJump;
        rig.clock.source = segment.source;
        const int frames = int(segment.beats / beatsPerFrame);
        for (int i = 0; i < frames; ++i, position += beatsPerFrame) {
            rig.at(position);
            const float progress = float(i) / float(frames);
            const float energy = segment.energyFrom + (segment.energyTo - segment.energyFrom) * progress;
            // Read after rig.at(position), because the beat phase depends on the position. The
            // first tenth of a beat carries the full accent and the rest a tenth of it.
            const float hit = rig.clock.beatPhase < 0.1 ? segment.hit : 0.1f * segment.hit;
            // The live and the structural features get the same values, so the two sources cannot
            // contradict each other.
            auto& s = rig.audio.structural;
            rig.audio.activity = s.activity = segment.activity;
            rig.audio.energy = s.energy = energy;
            rig.audio.energyTrend = s.energyTrend = segment.trend;
            rig.audio.bass = s.bass = segment.bass;
            rig.audio.onsetStrength = s.onsetStrength = hit;
            rig.audio.kickLikelihood = s.kickLikelihood = hit;
            rig.audio.spectralFlux = s.spectralFlux = 0.05f + 0.4f * hit;
            rig.audio.transient = s.transient = hit;
            s.spectralCentroid = segment.centroid + 0.1f * progress;
            // Must advance by the same 0.008 seconds that beatsPerFrame is built on, or audio time
            // and musical time would drift apart.
            rig.audio.timestamp += 0.008;
            // The history has to be renewed before step(), so that this frame is judged with its
            // own history and not with the previous one.
            rig.history = history.update(rig.audio, rig.clock);
            const auto& decisions = rig.step();
            outcome.sections.insert(rig.structure().section);
            for (const auto& d : decisions) {
                if (d == AutomationDecision::semantic(PerformanceEvent::build)) ++outcome.builds;
                if (d == AutomationDecision::semantic(PerformanceEvent::drop)) ++outcome.drops;
                if (d == AutomationDecision::semantic(PerformanceEvent::breakdown)) ++outcome.breakdowns;
                if (const auto* t = std::get_if<AutomationDecision::Transition>(&d.value)) {
                    ++outcome.transitions;
                    // Carries out the change the director asked for, so later frames run with the
                    // new world as the active one.
                    rig.active = t->visualSystemID;
                }
            }
        }
    }
    return outcome;
}

// The last three rows test the clock: manual with a jump, back to audio in silence, then manual
// again with a jump far backwards.
std::vector<Segment> track()
{
    using A = AudioActivityState;
    return {
        {8, A::silent, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f},
        {48, A::active, 0.45f, 0.45f, 0.6f, 0.7f, 0.0f, 0.15f},
        {24, A::active, 0.45f, 0.8f, 0.5f, 0.9f, 0.06f, 0.15f},
        {8, A::active, 0.6f, 0.4f, 0.05f, 0.6f, -0.04f, 0.35f},
        {64, A::active, 0.95f, 0.95f, 0.9f, 1.0f, 0.0f, 0.2f},
        {32, A::quiet, 0.12f, 0.08f, 0.05f, 0.1f, -0.08f, 0.1f},
        {32, A::active, 0.5f, 0.5f, 0.6f, 0.7f, 0.0f, 0.15f, EffectiveSyncSource::manual(), 37.0},
        {8, A::silent, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f},
        {32, A::active, 0.5f, 0.5f, 0.6f, 0.7f, 0.0f, 0.15f, EffectiveSyncSource::manual(), -900.0},
    };
}

} // namespace

TEST(DirectorScenario, AWholeTrackKeepsTheInvariantsInEveryMode)
{
    for (AutoStyle style : {AutoStyle::fixedOrder, AutoStyle::immersive}) {
        for (ListeningMode mode : {ListeningMode::homeListening, ListeningMode::dj}) {
            DirectorRig rig;
            rig.style = style;
            rig.mode = mode;
            // Left on for the whole run, so a missing transition cannot be put down to a change
            // that was not due.
            rig.changeDue = true;
            const Outcome outcome = play(rig, track());
            const std::string label = std::string(rawValue(style)) + "/" + rawValue(mode);
            // The set holds distinct sections, so equal sizes mean that none was missed. The
            // counts below are lower bounds because style and mode may change how often something
            // happens.
            EXPECT_EQ(outcome.sections.size(), allMusicalSectionStates.size()) << label << ": every section visited";
            EXPECT_GE(outcome.builds, 1) << label;
            EXPECT_GE(outcome.drops, 1) << label;
            EXPECT_GE(outcome.breakdowns, 1) << label;
            EXPECT_GE(outcome.transitions, 1) << label;
        }
    }
}
