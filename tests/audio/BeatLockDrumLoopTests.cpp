// The audio-locked beat tracker on drum loops with exactly known beats,
// synthesised at test time and run through the real analyser and clock.

#include "BeatTrackingSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velorama {
namespace {

using testing::Instrument;
using testing::Score;

const int kBassLine[] = {33, 33, 36, 31};  // one root a bar, around 55 Hz

void fourOnTheFloorBar(Score& score, int bar)
{
    score.addSteps(bar * 4, Instrument::kick, "x...x...x...x...");
    score.addSteps(bar * 4, Instrument::snare, "....x.......x...");
    score.addSteps(bar * 4, Instrument::closedHat, "o.x.o.x.o.x.o.x.");
    score.addSteps(bar * 4, Instrument::bass, "..x...x...x...x.", kBassLine[bar % 4], 0.4);
}

Score fourOnTheFloor(double bpm, int bars)
{
    Score score;
    score.tempo = {{0.0, bpm}};
    for (int bar = 0; bar < bars; ++bar) fourOnTheFloorBar(score, bar);
    score.lengthBeats = bars * 4;
    return score;
}

// One bar of kick, hat and bass steps over and over, the snare on 2 and 4.
Score groove(double bpm, int bars, const char* kick, const char* hats, const char* bass, double bassLength)
{
    Score score;
    score.tempo = {{0.0, bpm}};
    for (int bar = 0; bar < bars; ++bar) {
        score.addSteps(bar * 4, Instrument::kick, kick);
        score.addSteps(bar * 4, Instrument::snare, "....x.......x...");
        score.addSteps(bar * 4, Instrument::closedHat, hats);
        score.addSteps(bar * 4, Instrument::bass, bass, kBassLine[bar % 4], bassLength);
    }
    score.lengthBeats = bars * 4;
    return score;
}

// Kicks on 1, the "and" of 2 and 3.
Score brokenBeat(double bpm, int bars)
{
    return groove(bpm, bars, "x.....x.x.......", "x.o.x.o.x.o.x.o.", "x.....x.x.......", 0.4);
}

// Kicks on 1 and the "and" of 2, softer ones on 3 and the "and" of 4.
Score twoStep(double bpm, int bars)
{
    return groove(bpm, bars, "x.....x.o.....o.", "o.o.o.o.o.o.o.o.", "x.....x.........", 1.2);
}

Score tempoStep(double from, double to, int barsEach)
{
    Score score;
    score.tempo = {{0.0, from}, {barsEach * 4.0, to}};
    for (int bar = 0; bar < 2 * barsEach; ++bar) fourOnTheFloorBar(score, bar);
    score.lengthBeats = 2 * barsEach * 4;
    return score;
}

// Eight bars with hats and bass only between two stretches of the full loop.
Score breakdown(double bpm)
{
    Score score;
    score.tempo = {{0.0, bpm}};
    for (int bar = 0; bar < 40; ++bar) {
        if (bar >= 16 && bar < 24) {
            score.addSteps(bar * 4, Instrument::closedHat, "o.x.o.x.o.x.o.x.");
            score.addSteps(bar * 4, Instrument::bass, "..x...x...x...x.", kBassLine[bar % 4], 0.4);
        } else {
            fourOnTheFloorBar(score, bar);
        }
    }
    score.lengthBeats = 40 * 4;
    return score;
}

// The scoring the loops are judged by: one detection per true beat, within
// 70 ms, nothing before 5 s.
TEST(BeatFMeasure, MatchesEachTrueBeatOnceWithinTheTolerance)
{
    std::vector<double> truth;
    for (int i = 0; i < 20; ++i) truth.push_back(i * 0.5);  // 0 … 9.5 s, 10 beats from 5 s
    struct Row {
        const char* what;
        std::vector<double> detected;
        double f;
    };
    std::vector<double> exact(truth.begin(), truth.end());
    std::vector<double> late, halfOff, doubled, early;
    for (double t : truth) {
        late.push_back(t + 0.069);
        halfOff.push_back(t + 0.25);
        doubled.push_back(t);
        doubled.push_back(t + 0.25);
        if (t < 5.0) early.push_back(t);
    }
    const Row rows[] = {
        {"exact", exact, 1.0},
        {"69 ms late", late, 1.0},
        {"half a beat off", halfOff, 0.0},
        // 10 hits of 19 detections: the one after the last beat is not judged.
        {"twice the tempo: every beat found, nearly half the detections wrong", doubled, 20.0 / 29.0},
        {"beats before 5 s do not count", early, 0.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(testing::beatFMeasure(row.detected, truth).fMeasure, row.f, 1e-9) << row.what;
    // Two detections around one beat score it once.
    const auto twice = testing::beatFMeasure({6.0, 6.03}, {6.0});
    EXPECT_EQ(twice.hits, 1);
    EXPECT_EQ(twice.detections, 2);
}

struct Loop {
    std::string name;
    std::function<Score()> score;
    std::optional<double> pinkNoiseSNR;
};

void PrintTo(const Loop& loop, std::ostream* os)
{
    *os << loop.name;
}

class BeatLockDrumLoop : public ::testing::TestWithParam<Loop> {};

TEST_P(BeatLockDrumLoop, FollowsEveryBeatAtTheRightTempo)
{
    const Loop& loop = GetParam();
    const auto track = testing::renderScore(loop.score(), 7, 44100.0, loop.pinkNoiseSNR);
    const auto run = testing::runThroughClock(track);
    const auto score = testing::beatFMeasure(run.beats, track.beatTimes);
    EXPECT_GE(score.fMeasure, 0.95) << "precision " << score.precision << ", recall " << score.recall;
    EXPECT_NEAR(run.finalBPM, track.finalBPM, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, BeatLockDrumLoop,
    ::testing::Values(Loop{"FourOnTheFloor96", [] { return fourOnTheFloor(96, 24); }, {}},
                      Loop{"FourOnTheFloor128", [] { return fourOnTheFloor(128, 24); }, {}},
                      Loop{"FourOnTheFloor174", [] { return fourOnTheFloor(174, 32); }, {}},
                      Loop{"BrokenBeat100", [] { return brokenBeat(100, 24); }, {}},
                      Loop{"TwoStep174", [] { return twoStep(174, 32); }, {}},
                      Loop{"TempoStep120To126", [] { return tempoStep(120, 126, 16); }, {}},
                      Loop{"EightBarBreakdown", [] { return breakdown(122); }, {}},
                      Loop{"PinkNoiseAt6dB", [] { return fourOnTheFloor(128, 24); }, 6.0}),
    [](const ::testing::TestParamInfo<Loop>& info) { return info.param.name; });

} // namespace
} // namespace velorama
