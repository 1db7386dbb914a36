/*
 * Drives a frame trace on a hand-moved clock and checks the text it writes to stderr, together
 * with the counts it reports. Counts, samples, skips and presentation times gather in the trace
 * until its interval closes; the closing writes one RENDER_TRACE line and starts the next interval
 * empty. Moving the clock closes nothing by itself: a tick, a forced flush, a new context or an
 * accepted presentation has to arrive once the interval is old enough for it. The tests therefore
 * set the clock first and then make the call whose timing they check.
 */
#include "rendering/RenderFrameTrace.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace velorama;
using velorama::testing::StderrCapture;
using Series = RenderFrameTrace::Series;

namespace {

const std::string prefix = "local.tolvik.velorama[render-output] notice: ";
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
const std::string noSeries =
    " msMean/P95/max={cpuEncode:unavailable,interpolationCPU:unavailable,drawableWait:unavailable,"
    "gpuRealWork:unavailable,gpuPresentationOnly:unavailable,generationAndPostGPU:unavailable,"
    "queueBeforeGPU:unavailable,submitToComplete:unavailable,submitToOSPresent:unavailable,"
    "presentInterval:unavailable,callbackDeliveryLag:unavailable}";

// A trace on a clock the test moves; the clock starts at 1000 s.
struct TraceFixture {
    // Declared before the trace, since members are built in this order and the trace takes the
    // clock in its constructor. Later moves of this same clock decide how old an interval is.
    ManualClock clock{1000.0};
    RenderFrameTrace trace{clock};
    StderrCapture capture;

    std::vector<std::string> traceLines() { return capture.linesContaining("RENDER_TRACE"); }
    void tick()
    {
        // Counted before the flush, so a tick that closes an interval belongs to the interval it
        // closes. The other order would carry it over into the next one and change both tick
        // rates.
        trace.countTick();
        trace.flush(false);
    }
};

} // namespace

TEST(RenderFrameTrace, SummaryLineHasEveryFieldInOrder)
{
    TraceFixture f;
    for (int i = 0; i < 10; ++i) f.tick();
    // A new context 0.3 s in: the pipeline line, but the young interval carries on.
    f.clock.set(1000.3);
    f.trace.setContext("engine 1920x1080 upscale=off");
    EXPECT_TRUE(f.traceLines().empty());

    for (int i = 0; i < 60; ++i) f.trace.countReal();
    for (int i = 0; i < 30; ++i) f.trace.countGenerated();
    for (int i = 0; i < 90; ++i) f.trace.countSubmitted();
    for (int i = 0; i < 84; ++i) f.trace.countCompleted();
    for (int i = 1; i <= 20; ++i) f.trace.recordCPU(i);
    f.trace.recordDrawableWait(0.5);
    f.trace.appendSample(Series::gpuReal, 6.0);
    f.trace.appendSample(Series::gpuReal, 4.0);
    f.trace.recordSkip("no-drawable");
    f.trace.recordSkip("detaching");
    f.trace.recordSkip("no-drawable");

    // Three accepted presentations 20 and 30 ms apart, each submitted 10 ms
    // before and delivered 2 ms after; then a zero, an invalid and a repeated time.
    f.clock.set(1001.002);
    f.trace.recordPresentation(1001.000, 1000.990);
    f.clock.set(1001.022);
    f.trace.recordPresentation(1001.020, 1001.010);
    f.clock.set(1001.052);
    f.trace.recordPresentation(1001.050, 1001.040);
    // None of these three may replace the last accepted time. Had the zero been kept as the last
    // time, the repeated 1001.050 would look later than it and pass, instead of counting as out of
    // order.
    f.trace.recordPresentation(0.0, 1001.06);
    f.trace.recordPresentation(notANumber, 1001.06);
    f.trace.recordPresentation(1001.050, 1001.06);

    f.clock.set(1001.5);
    for (int i = 0; i < 79; ++i) f.tick();
    EXPECT_TRUE(f.traceLines().empty());
    f.clock.set(1003.0);
    f.tick();

    const std::string id = f.trace.id();
    EXPECT_EQ(f.capture.linesContaining("RENDER_PIPELINE"),
              (std::vector<std::string>{prefix + "RENDER_PIPELINE trace=" + id + " engine 1920x1080 upscale=off"}));
    // The interval still starts at 1000 s, so counts are divided by 3 s: 10 + 79 + 1 ticks give
    // 30.0, 60 real frames 20.0 and 84 completed 28.0. osPresented is no such count: it comes from
    // the mean interval, (20 + 30) / 2 = 25 ms, which is 40.0 a second, while the three accepted
    // callbacks over 3 s give 1.0. Only the 30 ms interval is over 25 ms. Skip reasons are listed
    // in alphabetical order, not in the order they occurred.
    EXPECT_EQ(f.traceLines(),
              (std::vector<std::string>{
                  prefix + "RENDER_TRACE trace=" + id +
                  " windowSec=3.00 engine 1920x1080 upscale=off completedOutputFPS=28.0"
                  " presentationTiming=available zeroTimestampCallbacks=1"
                  " rates={ticks:30.0,real:20.0,generated:10.0,submitted:30.0,osPresented:40.0,"
                  "presentationCallbacks:1.0}"
                  " skips=detaching:1,invalid-presentation-time:1,no-drawable:2,"
                  "out-of-order-presentation-callback:1,zero-or-dropped-presentation-time:1"
                  " msMean/P95/max={cpuEncode:10.50/19.00/20.00,interpolationCPU:unavailable,"
                  "drawableWait:0.50/0.50/0.50,gpuRealWork:5.00/4.00/6.00,gpuPresentationOnly:unavailable,"
                  "generationAndPostGPU:unavailable,queueBeforeGPU:unavailable,submitToComplete:unavailable,"
                  "submitToOSPresent:10.00/10.00/10.00,presentInterval:25.00/20.00/30.00,"
                  "callbackDeliveryLag:2.00/2.00/2.00}"
                  " intervalsOver25ms=1 receiverTiming=unavailable"}));
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;

    // The next interval starts empty; the rates and context stay until then.
    EXPECT_NEAR(f.trace.presentedFPS(), 40.0, 1e-6);
    f.capture.clear();
    f.clock.set(1006.0);
    f.tick();
    // The closing took the counts, samples and skips with it, so the one tick that closes this
    // interval is all there is: 1 / 3 s prints as 0.3.
    EXPECT_EQ(f.traceLines(),
              (std::vector<std::string>{
                  prefix + "RENDER_TRACE trace=" + id +
                  " windowSec=3.00 engine 1920x1080 upscale=off completedOutputFPS=0.0"
                  " presentationTiming=unavailable zeroTimestampCallbacks=0"
                  " rates={ticks:0.3,real:0.0,generated:0.0,submitted:0.0,osPresented:0.0,presentationCallbacks:0.0}"
                  " skips=" + noSeries + " intervalsOver25ms=0 receiverTiming=unavailable"}));
}

TEST(RenderFrameTrace, IntervalClosingRules)
{
    struct Case {
        const char* name;
        std::function<void(TraceFixture&)> drive;
        std::vector<std::string> windows;   // windowSec of each RENDER_TRACE line
    };
    const std::vector<Case> cases = {
        {"idle for ten seconds writes nothing, then one line over the whole time",
         [](TraceFixture& f) {
             f.clock.advance(10.0);
             EXPECT_TRUE(f.traceLines().empty());
             f.tick();
         },
         {"10.00"}},
        {"a tick before three seconds writes nothing",
         [](TraceFixture& f) {
             f.clock.advance(2.99);
             f.tick();
         },
         {}},
        {"a forced flush younger than half a second is ignored",
         [](TraceFixture& f) {
             f.clock.advance(0.49);
             f.trace.flush(true);
         },
         {}},
        {"a forced flush of half a second closes the interval",
         [](TraceFixture& f) {
             f.clock.advance(0.5);
             f.trace.flush(true);
         },
         {"0.50"}},
        {"a new context closes an interval of a second",
         [](TraceFixture& f) {
             // A second is enough for a new context to close the interval, while the 0.3 s in the
             // summary test was not.
             f.clock.advance(1.0);
             f.trace.setContext("surface audience");
         },
         {"1.00"}},
        {"the same context does nothing",
         [](TraceFixture& f) {
             // A trace starts out with the context "preparing", so this sets nothing new, although
             // the interval is old enough for a new context to close it.
             f.clock.advance(1.0);
             f.trace.setContext("preparing");
         },
         {}},
        {"the next interval starts at the closing",
         [](TraceFixture& f) {
             f.clock.advance(3.5);
             f.tick();
             // The second interval counts from 1003.5 s. The tick at 1006.4 s finds it 2.9 s old
             // and writes nothing; the one at 1006.6 s closes it at 3.10.
             f.clock.advance(2.9);
             f.tick();
             f.clock.advance(0.2);
             f.tick();
         },
         {"3.50", "3.10"}},
        {"an accepted presentation closes a due interval",
         [](TraceFixture& f) {
             f.clock.advance(3.0);
             f.trace.recordPresentation(f.clock.now() - 0.001, f.clock.now() - 0.01);
         },
         {"3.00"}},
    };
    for (const auto& c : cases) {
        TraceFixture f;
        c.drive(f);
        std::vector<std::string> windows;
        for (const auto& line : f.traceLines()) {
            const size_t at = line.find(" windowSec=");
            ASSERT_NE(at, std::string::npos) << line;
            const size_t start = at + 11;
            windows.push_back(line.substr(start, line.find(' ', start) - start));
        }
        EXPECT_EQ(windows, c.windows) << c.name;
    }
}

TEST(RenderFrameTrace, PresentationTimes)
{
    struct Case {
        const char* name;
        std::vector<double> presented;   // NaN marks a change of context
        // The clock stays at 1000 s throughout, so no interval closes and the counters still hold
        // everything when they are read. A zero time raises both zeroTimes and the skip count in
        // zero.
        int64_t accepted, intervals, zeroTimes, zero, invalid, outOfOrder;
    };
    // This value in a list stands for a change of context. It must be an ordinary number, because
    // the loop finds it with == and NaN never equals itself; a NaN in a list is passed on as a
    // presentation time.
    const double contextChange = -12345.0;
    const std::vector<Case> cases = {
        {"zero", {0.0}, 0, 0, 1, 1, 0, 0},
        {"negative zero", {-0.0}, 0, 0, 1, 1, 0, 0},
        {"negative", {-1.0}, 0, 0, 0, 0, 1, 0},
        {"not a number", {notANumber}, 0, 0, 0, 0, 1, 0},
        {"infinite", {inf}, 0, 0, 0, 0, 1, 0},
        {"equal to the previous", {1001.0, 1001.0}, 1, 0, 0, 0, 0, 1},
        {"earlier than the previous", {1001.0, 1000.9}, 1, 0, 0, 0, 0, 1},
        {"a frame apart", {1001.0, 1001.016}, 2, 1, 0, 0, 0, 0},
        {"0.6 s apart is a pause, not an interval", {1001.0, 1001.6}, 2, 0, 0, 0, 0, 0},
        {"the first after a new context has no interval", {1001.0, contextChange, 1001.016}, 2, 0, 0, 0, 0, 0},
        {"earlier than before a new context is accepted", {1001.0, contextChange, 1000.9}, 2, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TraceFixture f;
        int contexts = 0;
        for (double p : c.presented) {
            if (p == contextChange)
                f.trace.setContext("context " + std::to_string(++contexts));
            else
                f.trace.recordPresentation(p, 1000.5);
        }
        EXPECT_EQ(f.trace.presented(), c.accepted) << c.name;
        EXPECT_EQ(int64_t(f.trace.sampleCount(Series::intervals)), c.intervals) << c.name;
        // Each accepted time gives one sample of both delays, even where it lies after the clock:
        // 1001 s delivered at 1000 s is a delay of -1000 ms, and negative samples are kept.
        EXPECT_EQ(int64_t(f.trace.sampleCount(Series::callbackDelay)), c.accepted) << c.name;
        EXPECT_EQ(int64_t(f.trace.sampleCount(Series::presentationLatency)), c.accepted) << c.name;
        EXPECT_EQ(f.trace.zeroTimes(), c.zeroTimes) << c.name;
        EXPECT_EQ(f.trace.skipCount("zero-or-dropped-presentation-time"), c.zero) << c.name;
        EXPECT_EQ(f.trace.skipCount("invalid-presentation-time"), c.invalid) << c.name;
        EXPECT_EQ(f.trace.skipCount("out-of-order-presentation-callback"), c.outOfOrder) << c.name;
    }
}

TEST(RenderFrameTrace, OnePresentIntervalGivesRateButNoTiming)
{
    TraceFixture f;
    f.trace.recordPresentation(1000.100, 1000.090);
    f.trace.recordPresentation(1000.120, 1000.110);
    f.clock.set(1003.0);
    f.tick();
    const auto lines = f.traceLines();
    ASSERT_EQ(lines.size(), 1u);
    // One interval of 20 ms is enough for a rate, 1000 / 20 = 50.0, but not for timing to count as
    // available; the two intervals in the summary test are.
    EXPECT_NE(lines[0].find(" presentationTiming=unavailable "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(",osPresented:50.0,"), std::string::npos) << lines[0];
    EXPECT_FALSE(f.trace.presentationTimingAvailable());
}

TEST(RenderFrameTrace, SamplesAreBoundedAndFinite)
{
    struct Case {
        const char* name;
        std::vector<double> values;
        size_t kept;
    };
    std::vector<double> many(513);
    for (size_t i = 0; i < many.size(); ++i) many[i] = double(i);
    const std::vector<Case> cases = {
        {"not a number", {notANumber}, 0},
        {"infinite", {inf, -inf}, 0},
        {"negative values are kept", {-1.0}, 1},
        {"the 513th is dropped", many, 512},
    };
    for (const auto& c : cases) {
        TraceFixture f;
        for (double v : c.values) f.trace.appendSample(Series::queueWait, v);
        EXPECT_EQ(f.trace.sampleCount(Series::queueWait), c.kept) << c.name;
    }
    // The bound is per interval: after a closing the series takes values again.
    TraceFixture f;
    // Fills the series past its bound first, so that the value taken after the closing shows the
    // room was given back.
    for (double v : many) f.trace.recordInterpolationCPU(v);
    f.clock.advance(3.0);
    f.tick();
    EXPECT_EQ(f.trace.sampleCount(Series::interpolationCPU), 0u);
    f.trace.recordInterpolationCPU(1.0);
    EXPECT_EQ(f.trace.sampleCount(Series::interpolationCPU), 1u);
    // 0…511 kept: mean 255.5, index 485 of the sorted copy, maximum 511.
    EXPECT_EQ(RenderFrameTrace::statistics(std::vector<double>(many.begin(), many.end() - 1)), "255.50/485.00/511.00");
}

TEST(RenderFrameTrace, StatisticsOfASeries)
{
    std::vector<double> twenty;
    // Filled from 20 down to 1, so the result is right only if the values are sorted first: index
    // 18 holds 2 in this order and 19 in the sorted one.
    for (int i = 20; i >= 1; --i) twenty.push_back(i);
    EXPECT_EQ(RenderFrameTrace::statistics(twenty), "10.50/19.00/20.00");
    EXPECT_EQ(RenderFrameTrace::statistics({}), "unavailable");
    EXPECT_EQ(RenderFrameTrace::statistics({7.126}), "7.13/7.13/7.13");
    // The P95 index is 0.95 times the last index, rounded down. With two values that is 0, so the
    // P95 is the smaller value and lies below the mean.
    EXPECT_EQ(RenderFrameTrace::statistics({3.0, 1.0}), "2.00/1.00/3.00");
}
