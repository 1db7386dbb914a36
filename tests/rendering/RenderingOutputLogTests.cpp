#include "rendering/RenderingOutputLog.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velorama;
using velorama::testing::StderrCapture;

namespace {
const std::string info = "local.tolvik.velorama[render-output] info: ";
const std::string error = "local.tolvik.velorama[render-output] error: ";
const double notANumber = std::numeric_limits<double>::quiet_NaN();

struct ConfigurationCall {
    std::string configuration;
    std::string performance;
    double now;
    std::vector<std::string> expected;   // lines this call writes
};
} // namespace

TEST(RenderingOutputLog, ConfigurationWhenChangedAndPerformanceEveryTenSeconds)
{
    const std::vector<ConfigurationCall> calls = {
        // An empty configuration equals the initial one; 9.9 s is not yet 10 s past 0.
        {"", "perf-0", 9.9, {}},
        {"", "perf-1", 10.0, {info + "RENDER_PERFORMANCE perf-1"}},
        {"scale=1.0 requested={\"quality\":\"high\"}", "perf-2", 12.0,
         {info + "RENDER_CONFIG scale=1.0 requested={\"quality\":\"high\"}"}},
        // Same configuration 5 s later: nothing, the performance line is not due.
        {"scale=1.0 requested={\"quality\":\"high\"}", "perf-3", 17.0, {}},
        // Changes every call are logged every call; performance still waits.
        {"scale=0.8", "perf-4", 18.0, {info + "RENDER_CONFIG scale=0.8"}},
        {"scale=0.7", "perf-5", 19.99, {info + "RENDER_CONFIG scale=0.7"}},
        {"scale=0.7", "perf-6", 20.0, {info + "RENDER_PERFORMANCE perf-6"}},
        // A time that is not a number never writes the performance line.
        {"scale=0.6 %s %n", "perf-7", notANumber, {info + "RENDER_CONFIG scale=0.6 %s %n"}},
        {"scale=0.6 %s %n", "perf-8", 30.0, {info + "RENDER_PERFORMANCE perf-8"}},
    };
    StderrCapture capture;
    RenderingOutputLog log;
    for (const auto& call : calls) {
        capture.clear();
        log.logConfiguration(call.configuration, call.performance, call.now);
        EXPECT_EQ(capture.lines(), call.expected) << call.performance;
    }
    EXPECT_EQ(log.lastSummary(), 30.0);
}

TEST(RenderingOutputLog, FailureOnlyWhenItChanges)
{
    StderrCapture capture;
    RenderingOutputLog log;
    for (const char* failure : {"", "A GPU output frame failed: A", "A GPU output frame failed: A",
                                "A GPU output frame failed: B", "A GPU output frame failed: A"})
        log.logFailure(failure);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   error + "RENDER_FAILURE A GPU output frame failed: A",
                                   error + "RENDER_FAILURE A GPU output frame failed: B",
                                   error + "RENDER_FAILURE A GPU output frame failed: A",
                               }));
}

TEST(RenderingOutputLog, FailureReturningAfterRecoveryIsLoggedAgain)
{
    StderrCapture capture;
    RenderingOutputLog log;
    log.logFailure("A GPU output frame failed: device lost");
    log.noteRecovery();
    log.noteRecovery();   // a second clean frame changes nothing
    log.logFailure("A GPU output frame failed: device lost");
    log.logFailure("A GPU output frame failed: device lost");
    log.noteRecovery();
    log.logFailure("");   // an empty text is still never a failure line
    const std::string line = error + "RENDER_FAILURE A GPU output frame failed: device lost";
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{line, line}));
}
