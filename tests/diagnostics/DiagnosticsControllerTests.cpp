/*
 * Checks which environment values switch tracing on and how a controller stores what it logs. The
 * first tests turn environment maps into a pair of music and latency switches, then show that a
 * controller keeps the pair it was created with. The others send events or plain records through a
 * controller and compare two outputs: the lines captured from stderr and the list returned by
 * records(). That list is filled even when the log level hides the lines, and it is trimmed in
 * blocks once it outgrows its limit.
 */
#include "diagnostics/DiagnosticsController.h"

#include "support/StderrCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace velorama;
using velorama::testing::ScopedEnv;
using velorama::testing::StderrCapture;

namespace {
using Environment = std::map<std::string, std::string, std::less<>>;
const std::string runtimeInfo = "local.tolvik.velorama[runtime] info: ";
} // namespace

// The accepted values are 1, true, yes and on in any letter case, while variable names must match
// exactly. An accepted telemetry value sets both switches, so the explicit "0" and "off" in the
// overruling row have no effect.
TEST(TraceConfiguration, EnvironmentSwitches)
{
    struct Case {
        Environment environment;
        bool music, latency;
    };
    const std::vector<Case> cases = {
        {{}, false, false},
        {{{"HOME", "/root"}}, false, false},
        {{{"VELORAMA_TELEMETRY", "1"}}, true, true},
        {{{"VELORAMA_TELEMETRY", "YES"}}, true, true},
        {{{"VELORAMA_TELEMETRY", "True"}}, true, true},
        {{{"VELORAMA_TELEMETRY", "oN"}}, true, true},
        // Telemetry on overrules the other two.
        {{{"VELORAMA_TELEMETRY", "on"}, {"VELORAMA_MUSIC_TRACE", "0"}, {"VELORAMA_LATENCY_TRACE", "off"}}, true, true},
        // Telemetry not accepted leaves the other two to decide.
        {{{"VELORAMA_TELEMETRY", "0"}, {"VELORAMA_MUSIC_TRACE", "true"}}, true, false},
        {{{"VELORAMA_TELEMETRY", "enabled"}, {"VELORAMA_LATENCY_TRACE", "on"}}, false, true},
        {{{"VELORAMA_MUSIC_TRACE", "1"}, {"VELORAMA_LATENCY_TRACE", "yes"}}, true, true},
        // No trimming, no other spellings.
        {{{"VELORAMA_LATENCY_TRACE", " on"}}, false, false},
        {{{"VELORAMA_MUSIC_TRACE", "1 "}}, false, false},
        {{{"VELORAMA_MUSIC_TRACE", ""}}, false, false},
        {{{"VELORAMA_MUSIC_TRACE", "2"}}, false, false},
        {{{"VELORAMA_MUSIC_TRACE", "y"}}, false, false},
        {{{"velorama_music_trace", "1"}}, false, false},
    };
    for (const auto& c : cases) {
        std::string description;
        // The rows share one expectation, so a failure message needs the row's variables to show
        // which one broke. Quotes around the value make stray spaces visible.
        for (const auto& [name, value] : c.environment) description += name + "='" + value + "' ";
        EXPECT_EQ(TraceConfiguration::fromEnvironment(c.environment), (TraceConfiguration{c.music, c.latency}))
            << description;
    }
}

TEST(TraceConfiguration, ControllerReadsProcessEnvironmentOnceAtCreation)
{
    // Telemetry has to be out of the way here: an accepted value from the surrounding process
    // would turn both switches on and the expected pair of true and false could not occur.
    ScopedEnv telemetry("VELORAMA_TELEMETRY", std::nullopt);
    ScopedEnv music("VELORAMA_MUSIC_TRACE", "ON");
    ScopedEnv latency("VELORAMA_LATENCY_TRACE", std::nullopt);
    DiagnosticsController controller;
    // The change comes after the first controller exists, so that one must still report latency
    // off. The temporary controller created two lines below reads the new value and reports both
    // on.
    setenv("VELORAMA_LATENCY_TRACE", "1", 1);
    EXPECT_EQ(controller.traceConfiguration(), (TraceConfiguration{true, false}));
    EXPECT_EQ(DiagnosticsController().traceConfiguration(), (TraceConfiguration{true, true}));
}

TEST(DiagnosticsController, SessionEventsAreLoggedAndRecorded)
{
    struct Case {
        DiagnosticEvent event;
        std::string text;
    };
    const std::vector<Case> cases = {
        {DiagnosticEvent::autoModeChanged(true), "Auto mode changed: true"},
        {DiagnosticEvent::blackoutChanged(false), "Blackout changed: false"},
        {DiagnosticEvent::freezeChanged(true), "Freeze changed: true"},
        {DiagnosticEvent::semanticEvent("GLOBAL RESPONSE DEFAULTS APPLIED"),
         "Semantic event: GLOBAL RESPONSE DEFAULTS APPLIED"},
        {DiagnosticEvent::failure("Audio onboarding: The device is busy. %s %d"),
         "Failure: Audio onboarding: The device is busy. %s %d"},
        {DiagnosticEvent::failure(""), "Failure: "},
        {DiagnosticEvent::preparing(), "Preparing performance session"},
        {DiagnosticEvent::ready(), "Performance session ready"},
        {DiagnosticEvent::started(), "Performance started"},
        {DiagnosticEvent::stopped(), "Performance stopped"},
    };
    // Events are written whatever the trace switches say.
    DiagnosticsController controller(TraceConfiguration{false, false});
    // Capturing has to begin before the first logEvent, or the early lines would be missing from
    // the comparison.
    StderrCapture capture;
    const auto before = std::chrono::system_clock::now();
    std::vector<std::string> expectedLines;
    for (const auto& c : cases) {
        // The same text is expected in three places: from describeEvent, after the prefix on
        // stderr, and without the prefix in the record. The "%s %d" row shows that event text is
        // not interpreted as a format string.
        EXPECT_EQ(DiagnosticsController::describeEvent(c.event), c.text);
        controller.logEvent(c.event);
        expectedLines.push_back(runtimeInfo + c.text);
    }
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(capture.lines(), expectedLines);
    const auto records = controller.records();
    // The loop below indexes records by case number, so a wrong size must end the test here.
    ASSERT_EQ(records.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(records[i].message, cases[i].text);
        EXPECT_GE(records[i].timestamp, before);
        EXPECT_LE(records[i].timestamp, after);
    }
}

TEST(DiagnosticsController, RecordedEvenWhenInfoLinesAreOff)
{
    DiagnosticsController controller(TraceConfiguration{false, false});
    StderrCapture capture;
    setMinimumLogLevel(LogLevel::error);
    controller.logEvent(DiagnosticEvent::started());
    // The level is shared beyond this controller, so it goes back to info before the assertions. A
    // failing ASSERT returns at once and would otherwise leave later tests without info lines.
    setMinimumLogLevel(LogLevel::info);
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_EQ(controller.recordCount(), 1u);
    EXPECT_EQ(controller.records()[0].message, "Performance started");
}

TEST(DiagnosticsController, RecordListIsBounded)
{
    DiagnosticsController controller(TraceConfiguration{false, false});
    // Exactly 10,000 records fit without trimming. Record 10,001 pushes the list over the limit
    // and the oldest 2,000 go, which leaves 8,001 records starting at number 2001.
    for (int i = 1; i <= 10'000; ++i) controller.appendRecord("record " + std::to_string(i));
    EXPECT_EQ(controller.recordCount(), 10'000u);
    controller.appendRecord("record 10001");
    auto records = controller.records();
    ASSERT_EQ(records.size(), 8'001u);
    EXPECT_EQ(records.front().message, "record 2001");
    EXPECT_EQ(records.back().message, "record 10001");
    // It grows again to 10,001 before the next trim, never beyond.
    for (int i = 10'002; i <= 12'000; ++i) controller.appendRecord("record " + std::to_string(i));
    // The 1,999 records just added to the 8,001 kept make 10,000 again, so nothing has been
    // trimmed yet. Record 12001 triggers the second trim, which removes numbers 2001 to 4000.
    EXPECT_EQ(controller.recordCount(), 10'000u);
    controller.appendRecord("record 12001");
    // The local list is a copy and does not follow later appends, so it has to be fetched again.
    records = controller.records();
    ASSERT_EQ(records.size(), 8'001u);
    EXPECT_EQ(records.front().message, "record 4001");
}
