// Frame-pacing samples are recorded on every display tick; within an interval
// (between the once-a-few-seconds summaries) they must not touch the heap.

#include "platform/Clock.h"
#include "platform/Logger.h"
#include "rendering/RenderFrameTrace.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace velorama;
using velorama::testing::AllocationWindow;

TEST(RealTimeAllocation, FramePacingSamplesRecordWithoutAllocating)
{
    setLogSink([](LogLevel, std::string_view) {});
    ManualClock clock(1000.0);
    RenderFrameTrace trace(clock);
    trace.recordSkip("engine-inflight-limit");
    trace.recordSkip("no-drawable");
    // Close one interval so the retained skip entries and series are in their steady state.
    clock.advance(3.0);
    trace.flush(false);
    double presented = clock.now();
    AllocationWindow window;
    for (int i = 0; i < 120; ++i) {
        trace.countTick();
        trace.flush(false);
        trace.countReal();
        trace.countSubmitted();
        trace.countCompleted();
        trace.recordCPU(2.5);
        trace.recordInterpolationCPU(0.4);
        trace.recordDrawableWait(0.1);
        trace.appendSample(RenderFrameTrace::Series::gpuReal, 3.1);
        trace.appendSample(RenderFrameTrace::Series::queueWait, 0.2);
        trace.appendSample(RenderFrameTrace::Series::completion, 5.0);
        trace.recordSkip((i & 1) ? "no-drawable" : "engine-inflight-limit");
        presented += 1.0 / 60.0;
        trace.recordPresentation(presented, presented - 0.008);
    }
    const size_t allocations = window.count();
    setLogSink(nullptr);
    EXPECT_EQ(allocations, 0u);
}
