// The audio-locked beat tracker on arranged music: short songs written here as
// scores (drums with fills and crashes, a bass line with off-beat and
// syncopated notes, sustained chords, a melody), rendered at test time and run
// through the real analyser and clock. The true beats come from the score.

#include "BeatTrackingSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

namespace velorama {
namespace {

using testing::Instrument;
using testing::Score;

struct Groove {
    const char* kick;
    const char* snare;
    const char* hats;
    const char* bass;  // where the bass plays; each note lasts to the next
};

// I–vi–IV–V in C, one chord a bar: roots for the bass, triads for the pad.
const int kRoots[] = {36, 33, 29, 31};
const int kTriads[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
const int kScale[] = {60, 62, 64, 67, 69, 72, 74, 76};

// A bar of the song: `drums` off leaves bass, chords and melody.
void songBar(Score& score, double start, int bar, const Groove& g, bool drums, uint32_t& rng)
{
    const int chord = bar % 4;
    if (drums) {
        score.addSteps(start, Instrument::kick, g.kick);
        score.addSteps(start, Instrument::snare, g.snare);
        score.addSteps(start, Instrument::closedHat, g.hats);
        if (bar % 8 == 0) score.add(start, Instrument::crash, 0.8f);
        if (bar % 8 == 7) {
            // A fill over the last beat: four toms falling.
            for (int i = 0; i < 4; ++i) score.add(start + 3.0 + i * 0.25, Instrument::tom, 0.8f, 0.25, 50 - 3 * i);
        }
    }
    // Bass: its own rhythm on the chord's root, an octave jump now and then.
    std::vector<int> onsets;
    for (int i = 0; i < 16; ++i)
        if (g.bass[i] != '.') onsets.push_back(i);
    for (size_t k = 0; k < onsets.size(); ++k) {
        const int next = k + 1 < onsets.size() ? onsets[k + 1] : 16;
        const int note = kRoots[chord] + (k % 3 == 2 ? 12 : 0);
        score.add(start + onsets[k] * 0.25, Instrument::bass, g.bass[onsets[k]] == 'x' ? 0.9f : 0.6f,
                  (next - onsets[k]) * 0.25 * 0.9, note);
    }
    // Chords held through the bar.
    for (int n : kTriads[chord]) score.add(start, Instrument::pad, 0.8f, 4.0, n);
    // Melody: eighths and quarters drawn from the scale, with rests.
    double beat = 0.0;
    while (beat < 4.0) {
        rng = rng * 1664525u + 1013904223u;
        const uint32_t r = rng >> 24;
        const double length = (r & 3) == 0 ? 1.0 : 0.5;
        if ((r & 12) != 0) score.add(start + beat, Instrument::lead, 0.7f, length * 0.9, kScale[(r >> 4) % 8]);
        beat += length;
    }
}

// A song of `bars` bars; `drumless` says which bars have no drums; `pickupBeats`
// melody notes lead into the first bar.
Score song(double bpm, int bars, const Groove& groove, uint32_t seed,
           const std::function<bool(int)>& drumless = [](int) { return false; }, int pickupBeats = 0)
{
    Score score;
    score.tempo = {{0.0, bpm}};
    uint32_t rng = seed;
    for (int i = 0; i < pickupBeats; ++i) score.add(i, Instrument::lead, 0.7f, 0.45, kScale[(5 + i) % 8]);
    for (int bar = 0; bar < bars; ++bar)
        songBar(score, pickupBeats + bar * 4.0, bar, groove, !drumless(bar), rng);
    score.lengthBeats = pickupBeats + bars * 4.0;
    return score;
}

const Groove kRock{"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "x..x..x.x.....x."};
const Groove kFunk{"x..x..x...x..x..", "....x..o.o..x..o", "xoxoxoxoxoxoxoxo", "x..x.x..x.x..xx."};
const Groove kDance{"x...x...x...x...", "....x.......x...", "..x...x...x...x.", "..x...x...x...x."};
const Groove kBallad{"x.......x.....x.", "....x.......x...", "x...x...x...x...", "x.........x...x."};
const Groove kFast{"x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x.", "x.x.x.x.x.x.x.x."};

// Renderings of every song with different noise: hats, snares and the kick's
// click differ from one to the next, and so do the analyser's events.
const uint32_t kSeeds[] = {1, 2, 3, 4, 5, 6};

struct Piece {
    std::string name;
    std::function<Score()> score;
};

// Kicks on 1 and pushed onto the "and" of 2 and 4: most of the low end falls
// between the beats, the snare keeps them.
const Groove kPushed{"x.....x.......x.", "....x.......x...", "x.x.x.x.x.x.x.x.", "x.....x.......x."};
const Groove kSlow{"x.......x.....x.", "....x.......x...", "xoxoxoxoxoxoxoxo", "x.....x..x......"};
// A slow feel whose kicks fall a beat and a half apart under sixteenth hats:
// read at twice its tempo, every strong hit lands on a beat.
const Groove kDottedSlow{"x.....x.........", "....x.......x...", "xoxoxoxoxoxoxoxo", "x.....x...x....."};

const Piece kPieces[] = {
    {"RockAt118", [] { return song(118, 32, kRock, 11); }},
    {"FunkAt100", [] { return song(100, 28, kFunk, 12); }},
    // Its kicks fall off the beat as often as on it: only the snares tell.
    {"FunkAt96", [] { return song(96, 28, kFunk, 25); }},
    {"DanceAt126", [] { return song(126, 32, kDance, 13); }},
    {"BalladAt84", [] { return song(84, 24, kBallad, 14); }},
    {"SlowFeelAt74", [] { return song(74, 20, kSlow, 15); }},
    {"DottedSlowFeelAt76", [] { return song(76, 20, kDottedSlow, 22); }},
    {"FastAt170", [] { return song(170, 40, kFast, 16); }},
    {"PickupBarAt108", [] { return song(108, 28, kRock, 17, [](int) { return false; }, 3); }},
    {"PushedKicksAt104", [] { return song(104, 28, kPushed, 19); }},
    {"SixteenBarsWithoutDrumsAt112",
     [] { return song(112, 36, kRock, 18, [](int bar) { return bar >= 10 && bar < 26; }); }},
};

void PrintTo(const Piece& piece, std::ostream* os)
{
    *os << piece.name;
}

class BeatLockArrangement : public ::testing::TestWithParam<std::tuple<Piece, uint32_t>> {};

TEST_P(BeatLockArrangement, FollowsTheBeatOfTheSong)
{
    const auto& [piece, seed] = GetParam();
    const auto track = testing::renderScore(piece.score(), seed);
    const auto run = testing::runThroughClock(track);
    const auto score = testing::beatFMeasure(run.beats, track.beatTimes);
    EXPECT_GE(score.fMeasure, 0.5) << "precision " << score.precision << ", recall " << score.recall;
    EXPECT_NEAR(run.finalBPM, track.finalBPM, 1.0);
}

// Over all the songs together the beat is followed nearly throughout.
class BeatLockArrangements : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BeatLockArrangements, MeanBeatFMeasureOverTheSongs)
{
    double sum = 0.0;
    std::string scores;
    for (const Piece& piece : kPieces) {
        const auto track = testing::renderScore(piece.score(), GetParam());
        const double f = testing::beatFMeasure(testing::runThroughClock(track).beats, track.beatTimes).fMeasure;
        scores += piece.name + " " + std::to_string(f) + "; ";
        sum += f;
    }
    EXPECT_GE(sum / static_cast<double>(std::size(kPieces)), 0.9) << scores;
}

INSTANTIATE_TEST_SUITE_P(Songs, BeatLockArrangement, ::testing::Combine(::testing::ValuesIn(kPieces), ::testing::ValuesIn(kSeeds)),
                         [](const ::testing::TestParamInfo<std::tuple<Piece, uint32_t>>& info) {
                             return std::get<0>(info.param).name + "Seed" + std::to_string(std::get<1>(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Seeds, BeatLockArrangements, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return "Seed" + std::to_string(info.param); });

} // namespace
} // namespace velorama
