/*
 * Feeds LiveAudioCalibration made-up readings with made-up times, so twenty seconds of measuring
 * take no real time. A measurement opens with start(), takes level, gain and time through
 * ingest(), and closes by itself at the first reading that finds both 20 seconds passed and ten
 * readings recorded. The assessment is available while it is still open; the suggested gain is
 * checked after it has closed.
 */
#include "audio/LiveAudioCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velorama;

namespace {

// A full 20-second measurement of one repeated reading, 0.1 s apart.
void measure(LiveAudioCalibration& calibration, float reading, double gain)
{
    calibration.start(100.0);
    // The bound is inclusive: reading 200 falls at 120.0, exactly 20 s after the start, and is the
    // one that closes the measurement.
    for (int i = 0; i <= 200; ++i) calibration.ingest(reading, gain, 100.0 + 0.1 * i);
}

} // namespace

TEST(LevelCalibration, ReadingsAreSpacedAtLeast80MillisecondsApart)
{
    LiveAudioCalibration calibration;
    calibration.start(10.0);
    calibration.ingest(0.4f, 0.0, 10.0);  // at the same instant as start: accepted
    EXPECT_EQ(calibration.levels().size(), 1u);
    // The readings at 10.10, 10.20 and 10.30 join the first one. A dropped reading must not count
    // as the latest: if 10.05 did, 10.10 would be only 50 ms after it and be dropped too.
    for (int i = 1; i <= 6; ++i) calibration.ingest(0.4f, 0.0, 10.0 + 0.05 * i);  // 50 ms apart
    EXPECT_EQ(calibration.levels().size(), 4u);  // every second one dropped

    // A reading that is not a number still counts as the latest reading's time.
    calibration.ingest(std::numeric_limits<float>::quiet_NaN(), 0.0, 11.0);
    // Only 30 ms after the NaN reading, so it is dropped although the last recorded reading is
    // 0.73 s old.
    calibration.ingest(0.4f, 0.0, 11.03);
    // An infinite gain keeps a valid level out of the record, yet its time is still taken.
    calibration.ingest(0.4f, std::numeric_limits<double>::infinity(), 11.2);
    EXPECT_EQ(calibration.levels().size(), 4u);
    EXPECT_DOUBLE_EQ(calibration.lastSampleAt(), 11.2);

    // Out-of-range readings are clamped for the meter and the record.
    calibration.ingest(1.7f, 0.0, 11.3);
    EXPECT_EQ(calibration.level(), 1.0f);
    calibration.ingest(-0.2f, 0.0, 11.4);
    EXPECT_EQ(calibration.level(), 0.0f);
    EXPECT_EQ(calibration.levels().back(), 0.0f);

    // Not measuring: ignored.
    LiveAudioCalibration idle;
    idle.ingest(0.5f, 0.0, 1.0);
    EXPECT_TRUE(idle.levels().empty());
}

TEST(LevelCalibration, AssessmentNeedsTenReadingsAndJudgesThe90thPercentile)
{
    struct Case {
        float reading;
        AudioCalibrationAssessment expected;
    };
    for (const Case c : {Case{0.5f, AudioCalibrationAssessment::raiseGain},
                         Case{0.75f, AudioCalibrationAssessment::balanced},
                         Case{0.95f, AudioCalibrationAssessment::lowerGain}}) {
        LiveAudioCalibration calibration;
        calibration.start(0.0);
        // Nine readings are one short of an assessment. As they are all equal, the percentile is
        // the reading itself.
        for (int i = 0; i < 9; ++i) calibration.ingest(c.reading, 0.0, 0.1 * i);
        EXPECT_EQ(calibration.assessment(), AudioCalibrationAssessment::waiting);
        calibration.ingest(c.reading, 0.0, 0.9);
        EXPECT_EQ(calibration.assessment(), c.expected) << c.reading;
        EXPECT_TRUE(calibration.isMeasuring());
        EXPECT_NEAR(calibration.progress(), 0.9 / 20.0, 1e-12);
    }
}

TEST(LevelCalibration, SuggestedGainAtTheEnd)
{
    struct Case {
        float reading;
        double gain;
        std::optional<double> suggestion;
    };
    // The rows follow from a body correction of (0.80 − p90) · 60 and a peak correction of (0.95 −
    // p99) · 60. The smaller is added to the gain in use and the sum is kept within −12 to 24 dB.
    // For 0.7 at 3 dB that is 3 + 6 = 9. A level of 0.1 gives no suggestion at all, however many
    // readings there are.
    const Case cases[] = {
        {0.5f, 0.0, 18.0},     // corrections 27 and 18 dB: the smaller
        {0.2f, 10.0, 24.0},    // 10 + 36 clamped
        {1.0f, -10.0, -12.0},  // -10 - 12 clamped
        {0.7f, 3.0, 9.0},      // 3 + min(15, 6)
        {0.1f, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        LiveAudioCalibration calibration;
        measure(calibration, c.reading, c.gain);
        EXPECT_FALSE(calibration.isMeasuring());
        EXPECT_EQ(calibration.progress(), 1.0);
        EXPECT_EQ(calibration.suggestedGain(), c.suggestion);
        if (!c.suggestion) { EXPECT_EQ(calibration.assessment(), AudioCalibrationAssessment::waiting); }
    }
}

TEST(LevelCalibration, PercentilesComeFromTheSortedReadings)
{
    // Every tenth reading 0.99, the rest 0.5.
    LiveAudioCalibration calibration;
    calibration.start(0.0);
    for (int i = 0; i < 100; ++i) calibration.ingest(i % 10 == 0 ? 0.99f : 0.5f, 0.0, 0.2 * i);
    EXPECT_TRUE(calibration.isMeasuring());  // 19.8 s
    // Sorted, the 91 readings of 0.5 fill indices 0 to 90 and the ten of 0.99 follow, so index 90
    // is the very last 0.5. A loud reading here instead would move p90 to 0.99.
    calibration.ingest(0.5f, 0.0, 20.0);     // 101 readings: p90 index 90 → 0.5, p99 index 99 → 0.99
    EXPECT_FALSE(calibration.isMeasuring());
    // Peak correction (0.95 − 0.99) · 60 = −2.4 beats the body correction 18: round(−2.4) = −2.
    EXPECT_EQ(calibration.suggestedGain(), -2.0);
    // The assessment looks at p90 alone, so it can ask for more gain while the peaks make the
    // suggestion a lower one.
    EXPECT_EQ(calibration.assessment(), AudioCalibrationAssessment::raiseGain);
}

TEST(LevelCalibration, MeasurementStaysOpenUntilTheTenthReadingAndResetClears)
{
    LiveAudioCalibration calibration;
    std::vector<bool> measuring;
    auto subscription = calibration.observeIsMeasuring([&](const bool& v) { measuring.push_back(v); });
    calibration.start(0.0);
    for (int i = 0; i < 5; ++i) calibration.ingest(0.7f, 0.0, 5.0 * i);
    EXPECT_TRUE(calibration.isMeasuring());  // 20 s passed but only 5 readings
    EXPECT_EQ(calibration.progress(), 1.0);
    // The tenth reading comes at 25.0 and closes the measurement.
    for (int i = 0; i < 5; ++i) calibration.ingest(0.7f, 0.0, 21.0 + i);
    EXPECT_FALSE(calibration.isMeasuring());
    EXPECT_EQ(calibration.suggestedGain(), 6.0);
    // One call for each change: none on subscribing, and none for readings that leave the state as
    // it was.
    EXPECT_EQ(measuring, (std::vector<bool>{true, false}));

    calibration.reset();
    EXPECT_EQ(calibration.suggestedGain(), std::nullopt);
    EXPECT_EQ(calibration.level(), 0.0f);
    EXPECT_EQ(calibration.progress(), 0.0);
    EXPECT_EQ(calibration.assessment(), AudioCalibrationAssessment::waiting);
    EXPECT_EQ(calibration.levels().size(), 10u);  // kept until the next start

    calibration.start(50.0);
    EXPECT_TRUE(calibration.levels().empty());
    // start() sets the latest time 0.1 s back, which lets a reading at the very instant of the
    // start pass the 80 ms spacing.
    EXPECT_DOUBLE_EQ(calibration.lastSampleAt(), 49.9);
}
