// The bar-level checks of the locked grid, fed rhythm events directly: what
// the bars as a whole say wins over what single impacts set up.

#include "ClockTestSupport.h"

#include <algorithm>
#include <cmath>

namespace velorama {
namespace {

using testing::ClockFixture;
using Kind = AudioRhythmEventKind;
using LockState = PerformanceClockController::AudioLockState;

class BeatLockGrid : public ClockFixture {
protected:
    // One event as the analyser reports it: kicks have a strong low band, a
    // snare a sharp attack with a little low end.
    void kick(double t, float strength = 0.9f) { event(t, Kind::lowFrequencyImpact, strength, 0.9f, 0.9f); }
    void snare(double t) { event(t, Kind::onset, 0.95f, 0.3f, 1.0f); }
    void event(double t, Kind kind, float strength, float low, float broadband, float body = 0.0f)
    {
        AudioRhythmEvent e;
        e.sequence = nextSequence++;
        e.kind = kind;
        e.captureHostTime = origin() + t;
        e.strength = strength;
        e.lowFrequencyEvidence = low;
        e.broadbandEvidence = broadband;
        e.bodyEvidence = body;
        latestEvent = e;
        setSeconds(t + 0.012);
        deliver(result(0.012));
    }

    void hat(double t) { event(t, Kind::onset, 1.0f, 0.0f, 1.0f, 0.02f); }
    // A snare sounding with a bass note: nothing tells it from a loud hat.
    void snareOverBass(double t) { event(t, Kind::onset, 1.0f, 0.4f, 1.0f, 0.4f); }
    // One bar of a swung groove from `start`: hats on the beats and on the
    // off-beat eighths, `swing` of the way into each beat, snares over a bass
    // note on 2 and 4; with `pushedKicks`, kicks on 1 and on the swung "and"
    // of 2 and of 4.
    void swungBar(double start, double beat, double swing, bool pushedKicks)
    {
        for (int k = 0; k < 4; ++k) {
            const double on = start + k * beat, off = on + swing * beat;
            if (k == 0 && pushedKicks)
                kick(on);
            else if (k % 2 == 1)
                snareOverBass(on);
            else
                hat(on);
            if (k % 2 == 1 && pushedKicks)
                kick(off);
            else
                hat(off);
        }
    }

    // The broken beat of the two tests below, `bars` bars from `start`, its
    // kicks on 1 and 3 heard or only sounding with the hats; returns when it
    // ends.
    double brokenBeatUnderSixteenths(double start, double beat, int bars, bool kicksHeard)
    {
        for (int bar = 0; bar < bars; ++bar) {
            for (int k = 0; k < 4; ++k) {
                const double on = start + (bar * 4 + k) * beat;
                if (k % 2 == 0 && kicksHeard)
                    kick(on);
                else if (k % 2 == 0)
                    event(on, Kind::onset, 1.0f, 0.05f, 0.9f, 0.8f);  // kick under the hats
                else
                    event(on, Kind::onset, 1.0f, 0.0f, 1.0f, 0.25f);  // clap
                if (k == 0)
                    event(on + 0.5 * beat, Kind::onset, 1.0f, 0.5f, 1.0f, 0.2f);  // bass note under a hat
                else if (k == 1)
                    kick(on + 0.5 * beat);
                else
                    hat(on + 0.5 * beat);
                for (double sixteenth : {0.25, 0.75})
                    event(on + sixteenth * beat, Kind::onset, 0.8f, 0.0f, 0.8f, 0.3f);
            }
        }
        return start + bars * 4 * beat;
    }

    // An intro of twelve kicks `at` of the way into each beat, which the
    // clock locks on; returns when the groove after it starts.
    double lockOnIntro(double beat, double at)
    {
        for (int i = 0; i < 12; ++i) kick(1.0 + (i + at) * beat);
        EXPECT_EQ(controller.audioLockState(), LockState::locked);
        return 1.0 + 12 * beat;
    }

    // The tempo read, a beat of the music at clock second t on the published
    // grid, and a published position that never ran back.
    void expectOnTheBeat(double bpm, double t, const char* where)
    {
        ASSERT_TRUE(controller.audioTempo().has_value());
        EXPECT_NEAR(*controller.audioTempo(), bpm, 1.0);
        EXPECT_LT(std::abs(offsetAt(t)), 0.08) << where;
        EXPECT_LE(largestBackwardStep, 1e-9);
    }

    // Where an event at clock second t falls on the published grid, in beats
    // from the nearest beat.
    double offsetAt(double t)
    {
        setSeconds(t);
        deliver(result(0.0));
        return offsetFromBeat();
    }
};

// Kicks on 1, the "and" of 2 and 3, snares on 2 and 4, at 100 BPM, after an
// intro of stabs on the off-beats that the clock locks on. The lock is half a
// beat off when the groove comes in; its syncopated kick lands on that grid
// and would defend it for good. The bars bring the grid onto the beat.
TEST_F(BeatLockGrid, ABrokenBeatLockedHalfABeatOffMovesToTheBeat)
{
    const double beat = 0.6;
    const double start = lockOnIntro(beat, 0.5);
    for (int bar = 0; bar < 12; ++bar) {
        const double b = start + bar * 4 * beat;
        kick(b);
        snare(b + beat);
        kick(b + 1.5 * beat);
        kick(b + 2.0 * beat);
        snare(b + 3.0 * beat);
    }
    expectOnTheBeat(100.0, start + 12 * 4 * beat, "the beat sits on the downbeat kick");
}

// Kicks on 1 and 3, snares on 2 and 4 and hats on every off-beat, at 130
// BPM, locked half a beat off by an intro of off-beat stabs. The hats are as
// sharp as the snares and come twice as often, so a backbeat told by
// sharpness alone would sit on the wrong grid's beats; their missing body
// gives them away, and the grid moves to where the snares alternate.
TEST_F(BeatLockGrid, SnaresOnTwoAndFourMoveAGridHalfABeatOffToTheBeat)
{
    const double beat = 60.0 / 130.0;
    const double start = lockOnIntro(beat, 0.5);
    const int bars = 16;
    for (int bar = 0; bar < bars; ++bar) {
        const double b = start + bar * 4 * beat;
        for (int k = 0; k < 4; ++k) {
            if (k % 2 == 0)
                kick(b + k * beat);
            else
                event(b + k * beat, Kind::onset, 1.0f, 0.0f, 1.0f, 0.2f);          // snare
            event(b + (k + 0.5) * beat, Kind::onset, 1.0f, 0.0f, 1.0f, 0.02f);  // hat
        }
    }
    expectOnTheBeat(130.0, start + bars * 4 * beat, "the beat sits on the kicks");
}

// A broken beat at 142 BPM: kicks on 1 and 3, a kick on the "and" of 2, a
// bass note under the hat on the "and" of 1, claps on 2 and 4, and the
// sixteenths between with a little body, which weigh more snare-like in all
// than the claps do; they speak for neither the grid nor the grid half a beat
// away. Where the kicks on 1 and 3 are heard only as the hats sounding with
// them, the half beats carry more onset weight than the beats, but the claps
// alternate on the beats and nowhere half a beat away: a grid locked on the
// beat holds. Where they are heard, a grid locked half a beat off moves to
// where the claps alternate.
TEST_F(BeatLockGrid, ClapsOnTwoAndFourHoldTheBeatWhereTheHalfBeatsCarryTheKicks)
{
    const double beat = 60.0 / 142.4;
    const double end = brokenBeatUnderSixteenths(lockOnIntro(beat, 0.0), beat, 16, false);
    expectOnTheBeat(142.4, end, "the beat stays on the downbeat");
}

TEST_F(BeatLockGrid, ClapsOnTwoAndFourMoveAGridHalfABeatOffAmongSixteenths)
{
    const double beat = 60.0 / 142.4;
    const double end = brokenBeatUnderSixteenths(lockOnIntro(beat, 0.5), beat, 16, true);
    expectOnTheBeat(142.4, end, "the beat moves to the downbeat");
}

// A swung groove at 130 BPM (the off-beat eighth two thirds into the beat)
// whose kicks fall on 1 and on the swung "and" of 2 and of 4, with hats on
// every beat and every swung eighth; the snares on 2 and 4 sound with a bass
// note, so nothing tells them from a loud hat. An intro of kicks on the swung
// eighths locks the grid there, where the kicks go on landing two bars in
// three. The music's beats then fall a third of the way into every beat of
// that grid, before its half, where no swung eighth ever falls: the grid
// moves onto them.
TEST_F(BeatLockGrid, AGridOnTheSwungEighthsMovesToTheBeat)
{
    const double beat = 60.0 / 130.0;
    const double swing = 2.0 / 3.0;
    const double start = lockOnIntro(beat, swing);
    const int bars = 16;
    for (int bar = 0; bar < bars; ++bar) swungBar(start + bar * 4 * beat, beat, swing, true);
    expectOnTheBeat(130.0, start + bars * 4 * beat, "the beat sits on the downbeat kick");
}

// Hats on every beat and every swung eighth (0.62 of the beat) of a 130 BPM
// groove, snares on 2 and 4 under a bass note, then the first kick, on the
// swung "and" of 2. The bars so far put their beats early after it, as they
// fall after a swung eighth: it takes its place late in its beat, and the next
// downbeat falls on the beat.
TEST_F(BeatLockGrid, AKickOnASwungEighthTakesItsPlaceLateInItsBeat)
{
    const double beat = 60.0 / 130.0;
    const double swing = 0.62;
    const int bars = 4;
    for (int bar = 0; bar < bars; ++bar) swungBar(1.0 + bar * 4 * beat, beat, swing, false);
    ASSERT_TRUE(controller.audioTempo().has_value());
    ASSERT_NEAR(*controller.audioTempo(), 130.0, 1.0);
    ASSERT_NE(controller.audioLockState(), LockState::locked);
    const double downbeat = 1.0 + bars * 4 * beat;
    hat(downbeat);
    hat(downbeat + swing * beat);
    snareOverBass(downbeat + beat);
    kick(downbeat + (1.0 + swing) * beat);
    expectOnTheBeat(130.0, downbeat + 4 * beat, "the next downbeat sits on the beat");
}

// Kicks on every beat, but the analyser hears only every other one as an
// impact (a snare doubles the others, an onset). The tempo first read at half
// speed doubles once the bars show a hit on nearly every half beat.
TEST_F(BeatLockGrid, AGrooveReadAtHalfItsTempoDoubles)
{
    const double beat = 60.0 / 174.0;
    for (int i = 0; i < 96; ++i) {
        const double t = 1.0 + i * beat;
        if (i % 2 == 0)
            kick(t);
        else
            event(t, Kind::onset, 1.0f, 0.6f, 1.0f);
    }
    ASSERT_TRUE(controller.audioTempo().has_value());
    EXPECT_NEAR(*controller.audioTempo(), 174.0, 1.0);
    EXPECT_LT(std::abs(offsetAt(1.0 + 96 * beat)), 0.08);
}

// A slow groove at 82 BPM, kicks on 1 and 3, claps on 2 and 4 and hats on
// the off-beats, after an intro that has the clock lock at twice its tempo.
// The bars repeat every half bar of the doubled grid, so no bar-length check
// calls it slow; the claps fit a backbeat only on every other beat of it.
TEST_F(BeatLockGrid, ABackbeatReadAtTwiceItsTempoHalves)
{
    const double beat = 60.0 / 82.0;
    const double start = lockOnIntro(beat / 2.0, 0.0);
    for (int i = 0; i < 64; ++i) {
        const double t = start + i * beat;
        if (i % 2 == 0)
            kick(t);
        else
            event(t, Kind::onset, 1.0f, 0.0f, 1.0f, 0.25f);  // clap
        hat(t + 0.5 * beat);
    }
    expectOnTheBeat(82.0, start + 64 * beat, "the beat sits on the kicks and claps");
}

// A slow groove at 81 BPM read at twice its tempo, as above, but its kicks
// on 1, the "and" of 1 and the "and" of 3: on the doubled grid they weigh
// more on the beats between the music's, where its hats fall too. Its claps
// on 2 and 4 are played on the beats, never between them, so the halved
// grid keeps the beats they fall on from the bar it is halved in.
TEST_F(BeatLockGrid, ABackbeatReadAtTwiceItsTempoHalvesOntoTheBeatsOfItsClaps)
{
    const double beat = 60.0 / 81.0;
    const double start = lockOnIntro(beat / 2.0, 0.0);
    const int bars = 10;
    int halvedBars = 0;
    for (int bar = 0; bar < bars; ++bar) {
        const double b = start + bar * 4 * beat;
        if (controller.audioTempo() && *controller.audioTempo() < 120.0) {
            ++halvedBars;
            EXPECT_LT(std::abs(offsetAt(b)), 0.08) << "bar " << bar;
        }
        for (int k = 0; k < 4; ++k) {
            const double on = b + k * beat;
            if (k == 0)
                kick(on);
            else if (k % 2 == 1)
                event(on, Kind::onset, 1.0f, 0.0f, 1.0f, 0.25f);  // clap
            else
                hat(on);
            if (k == 0 || k == 2)
                kick(on + 0.5 * beat);
            else
                hat(on + 0.5 * beat);
        }
    }
    EXPECT_GE(halvedBars, 4);
    expectOnTheBeat(81.0, start + bars * 4 * beat, "the beat sits on the claps");
}

// A fast swung groove at 170 BPM whose kicks change from bar to bar (1 and
// 3, then 1 and the swung "and" of 2), so its strong hits come round every
// eight beats and not every four, as a slow groove read at twice its tempo
// does; its snares sound with a bass note, so no backbeat speaks. The hats
// on every swung eighth, late in every beat, say each beat is one: the
// tempo is not halved.
TEST_F(BeatLockGrid, AFastSwungGrooveWithATwoBarKickPatternKeepsItsTempo)
{
    const double beat = 60.0 / 170.0;
    const double swing = 0.62;
    const double start = lockOnIntro(beat, 0.0);
    const int bars = 24;
    double slowest = 170.0;
    for (int bar = 0; bar < bars; ++bar) {
        const double b = start + bar * 4 * beat;
        if (controller.audioTempo()) slowest = std::min(slowest, *controller.audioTempo());
        for (int k = 0; k < 4; ++k) {
            const double on = b + k * beat, off = on + swing * beat;
            if (k == 0 || (k == 2 && bar % 2 == 0))
                kick(on);
            else if (k % 2 == 1)
                snareOverBass(on);
            else
                hat(on);
            if (k == 1 && bar % 2 == 1)
                kick(off);
            else
                hat(off);
        }
    }
    EXPECT_GT(slowest, 169.0);
    expectOnTheBeat(170.0, start + bars * 4 * beat, "the beat sits on the downbeat kick");
}

// Four on the floor stepping from 120 to 126 BPM: within three bars of the
// step the tempo follows and the kicks are back on the beat.
TEST_F(BeatLockGrid, ATempoStepIsFollowedWithinThreeBars)
{
    double t = 1.0;
    for (int i = 0; i < 48; ++i, t += 0.5) kick(t);
    ASSERT_NEAR(*controller.audioTempo(), 120.0, 0.5);
    ASSERT_GE(controller.audioConfidence(), 0.62f);
    const double beat = 60.0 / 126.0;
    for (int i = 0; i < 12; ++i, t += beat) kick(t);
    EXPECT_NEAR(*controller.audioTempo(), 126.0, 1.0);
    EXPECT_LT(std::abs(offsetAt(t)), 0.08);
    EXPECT_LE(largestBackwardStep, 1e-9);
}

} // namespace
} // namespace velorama
