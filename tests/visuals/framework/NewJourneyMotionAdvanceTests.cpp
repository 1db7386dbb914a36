// The journey motion state's frame step: a table of the rules that one or a
// few frames show, and a scripted 600-frame run against the numbers printed by
// journey_motion_reference.py beside this file, which catches ordering faults.

#include "platform/Clock.h"
#include "visuals/framework/NewJourneyMotionState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using namespace velorama;

namespace {

// Drives NewJourneyMotionState one frame at a time and checks its public fields afterwards. In the
// rule table, a Frame holds one call's inputs, eventAt() stamps rhythm events against the manual
// clock, and step() moves that clock before it calls advance(). The scripted run skips step() and
// takes both its inputs and its time from scriptedFrame(). This constant is both the default frame
// length and the offset eventAt() adds, so an event's stated age holds for a frame of default
// length.
constexpr float frameStep = 1.0f / 60.0f;

// The defaults describe a plain 60 Hz frame: full presence, no travel, no event and stream 0. A
// case sets only the inputs its rule depends on. A frame left at stream 0 after another stream
// number was used would count as a stream change.
struct Frame {
    float bars = 0.0f;
    bool silk = false;
    std::optional<AudioRhythmEvent> event;
    uint64_t stream = 0;
    Float4 bands;
    // x is the kick level and y a second pulse that counts at 0.7 of its value; the larger of the
    // two is what has to rise to raise an accent.
    Float2 pulses;
    float presence = 1.0f;
    float dt = frameStep;
    float speed = 1.0f;
    float intensity = 1.0f;
    float pace = 0.5f;
    float rate = 1.0f;
};

void step(NewJourneyMotionState& state, const Frame& f, ManualClock& clock)
{
    // The clock moves first, so advance() sees the time at the end of the frame. A zero or
    // negative dt leaves the clock alone but still reaches advance() unchanged, which lets a case
    // test how the state treats it.
    if (f.dt > 0.0f) clock.advance(f.dt);
    state.advance(f.bars, f.silk, f.event, f.stream, f.bands, f.pulses, f.presence, f.dt, f.speed, f.intensity,
                  f.pace, f.rate, clock.now());
}

// An event captured `age` seconds before the clock's next frame.
AudioRhythmEvent eventAt(const ManualClock& clock, uint64_t sequence, AudioRhythmEventKind kind, float strength,
                         double age = 0.03)
{
    AudioRhythmEvent e;
    e.sequence = sequence;
    e.kind = kind;
    e.strength = strength;
    // The frame step is added because step() will advance the clock by that much before the event
    // is judged. With dt 0 the clock stays put, so the event is one frame step younger than `age`
    // says; a case that needs a true age then has to add frameStep itself.
    e.captureHostTime = clock.now() + frameStep - age;
    return e;
}

constexpr auto impact = AudioRhythmEventKind::lowFrequencyImpact;
constexpr auto onset = AudioRhythmEventKind::onset;

// An accent's x is its age in seconds and a negative age marks an empty slot, so the other three
// components of a slot may hold old data.
int liveAccents(const NewJourneyMotionState& s)
{
    int n = 0;
    for (const Float4& a : s.accents) n += a.x >= 0.0f;
    return n;
}

TEST(NewJourneyMotionState, AdvanceRules)
{
    // Each case gets its own state and clock. Cases that need a second state declare one inside
    // but keep the same clock, so they stamp their events anew.
    struct Case {
        const char* name;
        std::function<void(NewJourneyMotionState&, ManualClock&)> run;
    };
    const Case cases[] = {
        {"no time passes: no ageing or smoothing, yet an accent and distance",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             // A slot holds age, strength, kind (1 for an impact, 2 for an onset) and a position
             // along the distance travelled.
             s.accents[3] = {2.0f, 0.5f, 1.0f, 0.0f};
             s.silkLightAge = 1.0f;
             // A running cooldown is set on purpose: the event below still raises its accent,
             // which shows that the cooldown holds back kicks and not events. The accent then sets
             // it to 0.1.
             s.cooldown = 0.05f;
             s.signatureCue.age = 4.0f;
             Frame f;
             f.dt = 0.0f;
             f.bars = 0.5f;
             f.bands = {1.0f, 1.0f, 1.0f, 1.0f};
             // With dt 0 the clock does not move, so the extra frameStep cancels the one in
             // eventAt() and the event is 0.05 s old.
             f.event = eventAt(clock, 5, impact, 0.6f, 0.05 + frameStep);
             step(s, f, clock);
             EXPECT_EQ(s.accents[3].x, 2.0f);
             EXPECT_EQ(s.silkLightAge, 1.0f);
             EXPECT_EQ(s.signatureCue.age, 4.0f);   // no new cue without time
             EXPECT_EQ(s.bands, Float4());
             EXPECT_EQ(s.time, 0.0f);
             // Distance moves by the bars even without time, but velocity is distance over time
             // and so has to stay as it was.
             EXPECT_EQ(s.velocity, 0.0f);
             EXPECT_EQ(s.eventClock, 0.0f);
             EXPECT_FLOAT_EQ(s.distance, 0.5f * 1.15f);
             // The position is the distance before this frame's travel plus 6, so it is 6.0
             // although distance has already reached 0.575.
             EXPECT_EQ(s.accents[0], (Float4{0.0f, 0.6f, 1.0f, 6.0f}));
             EXPECT_EQ(s.cooldown, 0.1f);
             // A negative step counts as none.
             const auto before = s;
             f.dt = -0.5f;
             f.bars = 0.0f;
             f.event.reset();
             step(s, f, clock);
             EXPECT_EQ(s.eventClock, before.eventClock);
             EXPECT_EQ(s.accents, before.accents);
             EXPECT_EQ(s.time, before.time);
         }},
        {"one sequence on several frames gives one accent",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             // Stamped once and reused, the event is 0.03 s old on the first frame and 0.08 s on
             // the fourth. All four ages are recent enough to count, so only the remembered
             // sequence stops the repeats.
             f.event = eventAt(clock, 9, impact, 0.5f);
             for (int i = 0; i < 4; ++i) step(s, f, clock);
             EXPECT_EQ(liveAccents(s), 1);
             EXPECT_EQ(s.accentCursor, 1);
             EXPECT_EQ(s.signatureCue.lastSequence, 9u);
             EXPECT_EQ(s.lastRhythmSequence, 9u);
         }},
        {"stale and early events are remembered but raise nothing",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             // At 0.25 s the event is too old, while 0.19 s below is still accepted. Its sequence
             // is stored all the same, so it can't be taken for new later.
             f.event = eventAt(clock, 3, impact, 0.9f, 0.25);
             step(s, f, clock);
             EXPECT_EQ(s.lastRhythmSequence, 3u);
             EXPECT_EQ(s.signatureCue.lastSequence, 3u);
             // A negative age puts the capture time 0.03 s after the frame's time.
             f.event = eventAt(clock, 4, onset, 0.9f, -0.03);
             step(s, f, clock);
             EXPECT_EQ(s.lastRhythmSequence, 4u);
             EXPECT_EQ(liveAccents(s), 0);
             EXPECT_EQ(s.impulse, 0.0f);
             EXPECT_EQ(s.signatureCue.age, -1.0f);
             EXPECT_EQ(s.focusAge, -1.0f);
             // Inside the window both count.
             f.event = eventAt(clock, 5, onset, 0.9f, 0.19);
             step(s, f, clock);
             EXPECT_EQ(liveAccents(s), 1);
             EXPECT_EQ(s.signatureCue.age, 0.0f);
         }},
        {"a rising kick raises accents until the first event",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             // The first frame raises nothing and leaves 0.1 as the level to rise from. The next
             // goes to 0.3, a rise of 0.2, and its accent takes the level itself, 0.3, as its
             // strength.
             f.pulses = {0.1f, 0.0f};
             step(s, f, clock);
             f.pulses = {0.3f, 0.0f};
             step(s, f, clock);
             EXPECT_EQ(liveAccents(s), 1);
             EXPECT_FLOAT_EQ(s.accents[0].y, 0.3f);
             EXPECT_GE(s.impulse, 0.3f - 1e-6f);
             // Focus has a floor of 0.35 at full intensity, which lifts the weaker 0.3. The sign
             // is positive, as for an impact; onsets give a negative one.
             EXPECT_FLOAT_EQ(s.focusSignedStrength, 0.35f);
             // Still rising, but the cooldown runs: nothing for 0.1 s.
             f.pulses = {0.5f, 0.0f};
             step(s, f, clock);
             EXPECT_EQ(liveAccents(s), 1);
             // Cooldown over, but no new rise of more than 0.08.
             for (int i = 0; i < 8; ++i) step(s, f, clock);
             EXPECT_EQ(s.cooldown, 0.0f);
             f.pulses = {0.55f, 0.0f};
             step(s, f, clock);
             EXPECT_EQ(liveAccents(s), 1);
             f.pulses = {0.2f, 0.7f};   // 0.7 x 0.7 = 0.49 is not a rise either
             step(s, f, clock);
             f.pulses = {0.0f, 1.0f};   // 0.7 over 0.49 is
             step(s, f, clock);
             EXPECT_EQ(liveAccents(s), 2);
             EXPECT_FLOAT_EQ(s.accents[1].y, 0.7f);
             // After an event, kicks no longer count.
             Frame e;
             // Zero strength raises no accent, so the count stays at 2, yet the event is enough to
             // switch the state from kicks to events.
             e.event = eventAt(clock, 1, impact, 0.0f);
             step(s, e, clock);
             // Ten empty frames let any cooldown run out and bring the kick level back to 0. The
             // jump to 1.0 would then count as a rise, so only the earlier event can be what stops
             // it.
             for (int i = 0; i < 10; ++i) step(s, Frame{}, clock);
             f.pulses = {1.0f, 0.0f};
             step(s, f, clock);
             EXPECT_EQ(liveAccents(s), 2);
             // A zero intensity stops kicks too.
             NewJourneyMotionState quiet;
             Frame k;
             k.intensity = 0.0f;
             k.pulses = {0.9f, 0.0f};
             step(quiet, k, clock);
             EXPECT_EQ(liveAccents(quiet), 0);
         }},
        {"the ninth accent overwrites the first; slots empty after 8 s",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             // One event per frame, 1/60 s apart, is far quicker than the kick cooldown, and each
             // still gets a slot. Strengths run from 0.1 to 0.9, so a slot's strength tells which
             // event filled it.
             for (uint64_t i = 1; i <= 9; ++i) {
                 f.event = eventAt(clock, i, impact, 0.1f * float(i));
                 f.bars = 0.1f;
                 step(s, f, clock);
             }
             // Eight slots are filled in a ring: the ninth event lands in slot 0 and leaves the
             // cursor at 1, where the second event's 0.2 is still in place.
             EXPECT_EQ(s.accentCursor, 1);
             EXPECT_EQ(s.accents[0].x, 0.0f);
             EXPECT_FLOAT_EQ(s.accents[0].y, 0.9f);
             EXPECT_FLOAT_EQ(s.accents[1].y, 0.2f);
             // All nine frames travel 0.115, so taking one frame's travel off the final distance
             // gives the distance at which the ninth accent was placed.
             EXPECT_FLOAT_EQ(s.accents[0].w, s.distance - 0.1f * 1.15f + 6.0f);
             // Event times are kept newest first, on the state's own event clock: x is the ninth
             // event and y the eighth, one frame earlier.
             EXPECT_FLOAT_EQ(s.eventTimes.x, s.eventClock);
             EXPECT_FLOAT_EQ(s.eventTimes.y, s.eventClock - frameStep);
             Frame idle;
             idle.dt = 1.0f;   // ages are not clamped
             for (int i = 0; i < 8; ++i) step(s, idle, clock);
             EXPECT_EQ(liveAccents(s), 1);   // the newest is exactly 8 s old: not yet past
             idle.dt = 0.001f;
             step(s, idle, clock);
             EXPECT_EQ(liveAccents(s), 0);
             EXPECT_EQ(s.accents[0].x, -1.0f);
             EXPECT_FLOAT_EQ(s.accents[0].y, 0.9f);   // only the age marks it empty
         }},
        {"an onset of 0.8 flashes focus negative and starts a silk light",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             f.silk = true;
             f.event = eventAt(clock, 1, onset, 0.8f);
             step(s, f, clock);
             EXPECT_FLOAT_EQ(s.focusSignedStrength, -0.8f);
             EXPECT_EQ(s.focusAge, 0.0f);
             EXPECT_FLOAT_EQ(s.silkLightStrength, 0.8f);
             EXPECT_EQ(s.silkLightAge, 0.0f);
             EXPECT_FLOAT_EQ(s.silkLightCooldown, 2.6f);
             EXPECT_EQ(s.accents[0].z, 2.0f);
             // Not enabled, or an impact below 0.42: none.
             NewJourneyMotionState off;
             // The clock has moved since the first event, so the event is stamped again. Sequence
             // 1 can be reused because this state has not seen it.
             f.silk = false;
             f.event = eventAt(clock, 1, onset, 0.8f);
             step(off, f, clock);
             EXPECT_EQ(off.silkLightAge, -1.0f);
             NewJourneyMotionState weak;
             f.silk = true;
             f.event = eventAt(clock, 1, impact, 0.4f);
             step(weak, f, clock);
             EXPECT_EQ(weak.silkLightAge, -1.0f);
             EXPECT_FLOAT_EQ(weak.focusSignedStrength, 0.4f);
             // The sequence has to change here, since this state already remembers 1. The impact
             // sits exactly on the 0.42 limit, which counts as enough.
             f.event = eventAt(clock, 2, impact, 0.42f);
             step(weak, f, clock);
             EXPECT_FLOAT_EQ(weak.silkLightStrength, 0.5f);   // at least half strength
         }},
        {"the silk light's envelope and end",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             f.silk = true;
             f.dt = 0.0f;
             f.intensity = 2.0f;   // strength min(2 x 0.9, 1.2)
             // With dt 0 this capture time lies about 0.007 s after the frame's time. That small
             // lead is accepted, unlike the 0.03 s in the stale and early case.
             f.event = eventAt(clock, 1, impact, 0.9f, 0.01);
             step(s, f, clock);
             EXPECT_FLOAT_EQ(s.silkLightStrength, 1.2f);
             EXPECT_EQ(s.silkLightPulse(), 0.0f);
             // Idle frames have silk off, yet the light runs on: the switch decides only whether a
             // new light may start.
             Frame idle;
             // The pulse climbs from 0 at age 0 to full strength at 0.42 s, holds until 1.9 s and
             // fades out by 2.6 s.
             idle.dt = 0.42f;
             step(s, idle, clock);
             EXPECT_FLOAT_EQ(s.silkLightPulse(), 1.2f);
             idle.dt = 1.48f;   // 1.9 s
             step(s, idle, clock);
             EXPECT_NEAR(s.silkLightPulse(), 1.2f, 1e-5f);
             // The fade lasts 0.7 s, so 0.35 s into it the pulse has dropped from 1.2 to 0.6.
             idle.dt = 0.35f;   // 2.25 s: half way down the fade
             step(s, idle, clock);
             EXPECT_NEAR(s.silkLightPulse(), 0.6f, 1e-4f);
             idle.dt = 0.4f;   // past 2.6 s: over
             step(s, idle, clock);
             EXPECT_EQ(s.silkLightAge, -1.0f);
             EXPECT_EQ(s.silkLightStrength, 0.0f);
             EXPECT_EQ(s.silkLightPulse(), 0.0f);
         }},
        {"motion time at no bars follows the presence",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             f.presence = 1.0f;
             step(s, f, clock);
             EXPECT_FLOAT_EQ(s.time, frameStep);
             NewJourneyMotionState silent;
             f.presence = 0.0f;
             // f is reused, so rate 2 and presence 0 also apply to the moving state below. With no
             // bars, silence still runs time at 0.22 of normal speed; with bars it runs at 0.7.
             f.rate = 2.0f;
             step(silent, f, clock);
             EXPECT_FLOAT_EQ(silent.time, 0.22f * 2.0f * frameStep);
             NewJourneyMotionState moving;
             f.bars = 0.01f;
             f.dt = 0.2f;   // clamped to 1/15 for time and velocity, not for distance
             step(moving, f, clock);
             EXPECT_FLOAT_EQ(moving.time, 0.7f * 2.0f / 15.0f);
             EXPECT_FLOAT_EQ(moving.distance, 2.0f * 1.0f * 1.15f * 0.01f);
             // Rate is divided out again, so velocity follows the travel before rate: 0.0115 over
             // 1/15 s is 0.1725. One clamped step of smoothing covers about 10% of the way there
             // from rest.
             const float target = moving.distance / (2.0f / 15.0f);
             EXPECT_FLOAT_EQ(moving.velocity, target * (1.0f - std::exp(-1.6f / 15.0f)));
             EXPECT_FLOAT_EQ(moving.ambientTime, 1.0f / 15.0f);
             // Event clock takes the full 0.2 s while ambient time takes the clamped 1/15 s, so
             // accent ages stay true after a long frame.
             EXPECT_FLOAT_EQ(moving.eventClock, 0.2f);
         }},
        {"a stream change resets both parts in one frame",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             f.silk = true;
             f.bars = 0.2f;
             f.presence = 1.0f;
             f.bands = {1.0f, 1.0f, 1.0f, 1.0f};
             f.event = eventAt(clock, 7, impact, 0.9f);
             step(s, f, clock);
             // Set by hand so that the reset has something to clear.
             s.structuralArc = {0.5f, 0.5f, 0.5f, 0.5f};
             ASSERT_EQ(s.signatureCue.age, 0.0f);
             const auto travelled = s.distance;
             const auto impulse = s.impulse;
             Frame next;
             next.stream = 4;
             // No time passes in the reset frame, so nothing can decay or age. Distance and
             // impulse can be compared exactly, and whatever changes is due to the stream change.
             next.dt = 0.0f;
             next.pulses = {0.6f, 0.0f};
             step(s, next, clock);
             EXPECT_EQ(s.streamSequence, 4u);
             EXPECT_EQ(s.signatureCue.streamSequence, 4u);
             EXPECT_EQ(s.signatureCue.age, -1.0f);
             EXPECT_EQ(s.signatureCue.strength, 0.0f);
             EXPECT_EQ(s.signatureCue.tension, 0.0f);
             EXPECT_FALSE(s.signatureCue.lastSequence);
             EXPECT_FALSE(s.lastRhythmSequence);
             EXPECT_EQ(liveAccents(s), 0);
             EXPECT_EQ(s.accentCursor, 1);   // kept
             EXPECT_EQ(s.focusAge, -1.0f);
             EXPECT_EQ(s.silkLightAge, -1.0f);
             EXPECT_EQ(s.silkLightCooldown, 0.0f);
             EXPECT_EQ(s.retained, Float4());
             EXPECT_EQ(s.structuralArc, Float4());
             EXPECT_EQ(s.distance, travelled);
             EXPECT_EQ(s.impulse, impulse);
             // The reset also forgets the last event, so kicks count again. Without taking 0.6 as
             // the starting level, the new stream's first frame would raise an accent.
             EXPECT_EQ(s.previousKick, 0.6f);   // the new stream's kick is no rise
             EXPECT_EQ(s.signatureCue.cooldown, 1.35f);   // the cue's cooldown is kept
         }},
        {"cue tension builds with presence and leaks when quiet",
         [](NewJourneyMotionState& s, ManualClock& clock) {
             Frame f;
             f.dt = 1.0f;
             f.presence = 1.0f;
             step(s, f, clock);
             EXPECT_FLOAT_EQ(s.signatureCue.tension, 0.125f);
             f.presence = 0.03f;
             step(s, f, clock);
             // The leak outweighs the small gain: 0.125 + 0.0045 - 0.1 leaves 0.0295. The next
             // quiet second would take it below zero, so it stops at 0.
             EXPECT_FLOAT_EQ(s.signatureCue.tension, 0.125f + 0.0045f - 0.1f);
             f.presence = 0.0f;
             step(s, f, clock);
             EXPECT_EQ(s.signatureCue.tension, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewJourneyMotionState state;
        // State and clock are made anew for each case, so the order of the table does not matter.
        ManualClock clock(500.0);
        c.run(state, clock);
    }
}

// The frame script of journey_motion_reference.py.
Frame scriptedFrame(int f, double& now)
{
    Frame frame;
    frame.stream = f < 400 ? 0 : 1;
    frame.dt = 1.0f / 60.0f;
    if (f == 100) frame.dt = 0.2f;
    if (f == 200) frame.dt = 0.0f;
    if (f == 201) frame.dt = -0.01f;
    now = 100.0 + f / 60.0;
    // An event stays for three frames under one sequence, so a repeat would show up as extra
    // accents. None falls between frames 400 and 449, which leaves the new stream to kicks until
    // its first event at 450.
    if (f >= 15 && !(f >= 400 && f < 440) && f % 15 <= 2) {
        const int k = f / 15;
        AudioRhythmEvent e;
        e.sequence = uint64_t(k + 1000 * frame.stream);
        e.kind = k % 2 == 0 ? impact : onset;
        // The capture time is tied to the first of the three frames. Each k with k % 7 == 3 is
        // 0.25 s old and so raises nothing: k = 3 at frame 45 is missing from the event times
        // checked at frame 60, which are frames 60, 30, 15 and 8.
        e.captureHostTime = 100.0 + (f - f % 15) / 60.0 - (k % 7 == 3 ? 0.25 : 0.03);
        e.strength = 0.3f + 0.05f * float(k % 12);
        frame.event = e;
    }
    frame.bands = {0.5f + 0.3f * (float(f % 20) / 20.0f), 0.4f, 0.2f + 0.1f * float(f % 3), 0.6f};
    // The second pulse counts as 0.14, so the level swings between 0.14 and 0.35. That rise of
    // 0.21 is enough for an accent while no event has come, as at frame 8.
    frame.pulses = {f % 8 < 2 ? 0.35f : 0.1f, 0.2f};
    frame.presence = f < 300 ? 0.8f : (f < 450 ? 0.0f : 0.5f);
    // Travel stops from frame 250 to 319, so the accents of frames 270, 285 and 300 share one
    // position, 11.1578, in the checkpoint at 300.
    frame.bars = f >= 250 && f < 320 ? 0.0f : 0.0125f;
    // Raised intensity makes the impact of frame 510 1.3 x 0.8 = 1.04, above 1. Zero intensity
    // drops the event of frame 525, so the ring at frame 600 has no accent that is 1.25 s old.
    frame.intensity = f >= 500 && f < 520 ? 1.3f : (f >= 520 && f < 530 ? 0.0f : 0.9f);
    frame.rate = 1.0f + 0.5f * float((f / 50) % 2);
    frame.speed = 1.2f;
    frame.silk = true;
    return frame;
}

TEST(NewJourneyMotionState, ScriptedRunMatchesTheReferenceScript)
{
    struct Checkpoint {
        int frame;
        // Same order as the list built in the loop below; a field added to one has to be added at
        // the same place in the other.
        std::vector<float> values;
        int64_t cursor;
        // Eight accent slots of four floats each, in slot order and not by age, so the cursor is
        // needed to tell which is next.
        std::vector<float> ring;
    };
    // Printed by journey_motion_reference.py.
    const Checkpoint checkpoints[] = {
        {1, {0.017249999567866325f, 0.027235256507992744f, 0.015666667371988297f, 0.09645918756723404f, 0.07491976022720337f, 0.056189823895692825f, 0.11237964779138565f, 0.3149999976158142f, 0.04387697950005531f, 0.01666666753590107f, -100.0f, -100.0f, -100.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0013833334669470787f, 0.0f, 0.3149999976158142f, -1.0f, 0.0f},
         1, {0.0f, 0.3149999976158142f, 1.0f, 6.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f}},
        {60, {1.1298747062683105f, 0.8260371685028076f, 1.0261667966842651f, 0.6524078249931335f, 0.3599996864795685f, 0.3151809573173523f, 0.5399995446205139f, 0.44999998807907104f, 0.16570696234703064f, 0.9999997019767761f, 0.5000001788139343f, 0.25f, 0.13333334028720856f, 0.7499999403953552f, 0.3500000238418579f, 2.0f, 0.6000007390975952f, 0.12500005960464478f, 0.0f, 0.44999998807907104f, 0.0f, 0.44999998807907104f},
         5, {0.9833330512046814f, 0.3149999976158142f, 1.0f, 6.0f, 0.8666664958000183f, 0.3149999976158142f, 1.0f, 6.1207499504089355f, 0.7499999403953552f, 0.3150000274181366f, 2.0f, 6.241499900817871f, 0.5000001788139343f, 0.35999998450279236f, 1.0f, 6.500249862670898f, 0.0f, 0.44999998807907104f, 1.0f, 7.103999614715576f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f}},
        {300, {5.157759666442871f, 0.264905720949173f, 5.758661270141602f, 0.6524836421012878f, 0.35999995470046997f, 0.31539058685302734f, 0.5399999618530273f, 0.6300000548362732f, 0.4011710584163666f, 5.150012493133545f, 4.9000091552734375f, 4.65000581741333f, 4.149999141693115f, 0.25f, 0.6499999761581421f, 2.0f, 1.100000262260437f, 0.6643984317779541f, 0.0f, 0.6300000548362732f, 0.9999997019767761f, 0.44999998807907104f},
         3, {0.5000001788139343f, 0.5400000214576721f, 1.0f, 11.157759666442871f, 0.25f, 0.5849999785423279f, 2.0f, 11.157759666442871f, 0.0f, 0.6300000548362732f, 1.0f, 11.157759666442871f, 1.966665506362915f, 0.27000001072883606f, 1.0f, 9.777754783630371f, 1.7166657447814941f, 0.3150000274181366f, 2.0f, 10.165881156921387f, 1.4999992847442627f, 0.35999998450279236f, 1.0f, 10.467757225036621f, 1.2499995231628418f, 0.4050000011920929f, 2.0f, 10.726508140563965f, 0.9999997019767761f, 0.44999998807907104f, 1.0f, 10.985259056091309f}},
        {600, {11.298781394958496f, 1.0345125198364258f, 10.484155654907227f, 0.6524755954742432f, 0.3599999248981476f, 0.3153608441352844f, 0.5399999022483826f, 0.44999998807907104f, 0.26903441548347473f, 10.150017738342285f, 9.90002155303955f, 9.400029182434082f, 9.150032997131348f, 0.25f, 0.45000001788139343f, 2.0f, 1.100000262260437f, 0.22370795905590057f, 0.0f, 0.44999998807907104f, 2.4999983310699463f, 0.5400000214576721f},
         6, {1.7499990463256836f, 0.6749999523162842f, 2.0f, 14.995898246765137f, 1.4999992847442627f, 1.0399999618530273f, 1.0f, 15.297774314880371f, 0.9999997019767761f, 0.27000001072883606f, 1.0f, 15.815276145935059f, 0.7499999403953552f, 0.3150000274181366f, 2.0f, 16.11715316772461f, 0.25f, 0.4050000011920929f, 2.0f, 16.89340591430664f, 0.0f, 0.44999998807907104f, 1.0f, 17.281532287597656f, 2.4999983310699463f, 0.5400000214576721f, 1.0f, 13.83151912689209f, 1.9999988079071045f, 0.6300000548362732f, 1.0f, 14.607771873474121f}},
    };

    NewJourneyMotionState s;
    size_t next = 0;
    for (int f = 1; f <= 600; ++f) {
        double now = 0.0;
        const Frame frame = scriptedFrame(f, now);
        s.advance(frame.bars, frame.silk, frame.event, frame.stream, frame.bands, frame.pulses, frame.presence,
                  frame.dt, frame.speed, frame.intensity, frame.pace, frame.rate, now);
        // The check for the end comes first, so the list is not read past its last entry.
        // Checkpoints have to stay in rising frame order, because only the next one is ever
        // compared.
        if (next == std::size(checkpoints) || checkpoints[next].frame != f) continue;
        const Checkpoint& c = checkpoints[next++];
        SCOPED_TRACE(f);
        const auto& q = s.signatureCue;
        const std::vector<float> values{s.distance, s.velocity, s.time, s.bands.x, s.bands.y, s.bands.z, s.bands.w,
                                        s.impulse, s.impactMotion, s.eventTimes.x, s.eventTimes.y, s.eventTimes.z,
                                        s.eventTimes.w, q.age, q.strength, q.kind, q.cooldown, q.tension,
                                        s.focusAge, s.focusSignedStrength, s.silkLightAge, s.silkLightStrength};
        ASSERT_EQ(values.size(), c.values.size());
        // The tolerance is 2e-5 for values up to 1 and grows with larger ones: a distance of 11.3
        // may differ by about 0.0002.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.values[i], 2e-5f * std::max(1.0f, std::fabs(c.values[i]))) << "value " << i;
        EXPECT_EQ(s.accentCursor, c.cursor);
        ASSERT_EQ(c.ring.size(), 32u);
        for (size_t i = 0; i < 32; ++i)
            EXPECT_NEAR((&s.accents[i / 4].x)[i % 4], c.ring[i], 2e-5f * std::max(1.0f, std::fabs(c.ring[i])))
                << "ring " << i;
    }
    // Fails if a checkpoint was never reached, which would otherwise pass unseen.
    EXPECT_EQ(next, std::size(checkpoints));
}

} // namespace
