#include "visuals/framework/HighFidelityJourneyState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {

const MusicalJourneyChapterList chapters{{"A", 4.0}, {"Empty", 0.0}, {"B", 8.0}, {"C", 4.0}};   // 16 bars

PerformanceClockSnapshot confidentAt(double beat)
{
    PerformanceClockSnapshot clock;
    clock.beatConfidence = 0.9f;
    clock.beatIndex = int64_t(std::floor(beat));
    clock.beatPhase = beat - std::floor(beat);
    return clock;
}

TEST(HighFidelityJourneyState, AdvancesOnTheBeatOrOnTime)
{
    HighFidelityJourneyState state;
    // A confident clock: the first reading only anchors, then a quarter bar per beat, at most 8 beats.
    state = HighFidelityJourneyState::advanced(state, chapters, confidentAt(100.0), AudioActivityState::active,
                                               std::nullopt, 1.0 / 60.0);
    EXPECT_EQ(state.bars, 0.0);
    EXPECT_TRUE(state.usesMusicalClock);
    EXPECT_EQ(state.lastBeatPosition, 100.0);
    state = HighFidelityJourneyState::advanced(state, chapters, confidentAt(118.0), AudioActivityState::active,
                                               std::nullopt, 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(state.bars, 2.0);   // 18 beats count as 8
    state = HighFidelityJourneyState::advanced(state, chapters, confidentAt(110.0), AudioActivityState::active,
                                               std::nullopt, 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(state.bars, 2.0);   // backwards counts as nothing
    state = HighFidelityJourneyState::advanced(state, chapters, confidentAt(118.0), AudioActivityState::active,
                                               std::nullopt, 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(state.bars, 4.0);
    EXPECT_EQ(state.chapterIndex, 2);    // the empty chapter is skipped
    EXPECT_FLOAT_EQ(state.chapterProgress, 0.0f);
    EXPECT_FLOAT_EQ(state.progress, 0.25f);
    EXPECT_EQ(state.motionDrive, 1.0f);

    // An unsure clock runs on time: a 1 s step is limited to 0.25 s; 120 BPM is half a bar a second.
    PerformanceClockSnapshot unsure;
    unsure.bpm = 120.0;
    state = HighFidelityJourneyState::advanced(state, chapters, unsure, AudioActivityState::silent, std::nullopt, 1.0);
    EXPECT_DOUBLE_EQ(state.bars, 4.125);
    EXPECT_FALSE(state.usesMusicalClock);
    EXPECT_EQ(state.lastBeatPosition, std::nullopt);
    EXPECT_EQ(state.motionDrive, 0.0f);
    // A tempo override is limited to 30–300 and leaves the drive alone.
    state = HighFidelityJourneyState::advanced(state, chapters, unsure, AudioActivityState::active, 1000.0, 0.2);
    EXPECT_DOUBLE_EQ(state.bars, 4.125 + 0.25);
    EXPECT_EQ(state.motionDrive, 0.0f);
    state = HighFidelityJourneyState::advanced(state, chapters, unsure, AudioActivityState::active, std::nan(""),
                                               std::nan(""));
    EXPECT_DOUBLE_EQ(state.bars, 4.375);
}

TEST(HighFidelityJourneyState, WrapsAtTheChapterTotalAndCountsEpochs)
{
    HighFidelityJourneyState state;
    state.bars = 15.5;
    state.epoch = 4294967295u;
    state.allowsAutomaticExit = true;
    state.lastBeatPosition = 0.0;
    state = HighFidelityJourneyState::advanced(state, chapters, confidentAt(4.0), std::nullopt, std::nullopt, 0.0);
    EXPECT_DOUBLE_EQ(state.bars, 0.5);
    EXPECT_EQ(state.epoch, 0u);   // wraps at 32 bits
    EXPECT_EQ(state.chapterIndex, 0);
    EXPECT_FLOAT_EQ(state.chapterProgress, 0.125f);
    EXPECT_EQ(state.allowsAutomaticExit, true);
    EXPECT_EQ(state.motionDrive, 1.0f);   // no activity reading is not silence

    // The last chapter holds the end of the pass.
    state.bars = 15.99;
    state.lastBeatPosition.reset();
    state = HighFidelityJourneyState::advanced(state, chapters, confidentAt(0.0), std::nullopt, std::nullopt, 0.0);
    EXPECT_EQ(state.chapterIndex, 3);
    EXPECT_NEAR(state.chapterProgress, 0.9975f, 1e-6f);
}

} // namespace
