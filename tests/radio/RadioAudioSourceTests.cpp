/*
 * Drives a RadioAudioSource from start to stop against a local HTTPS station server and a
 * PulseAudio test server. Start and stop report through callbacks, so the tests keep pumping the
 * executor on their own thread until the callback has run or a time limit passes. A shared rig
 * holds the servers, the ingress and the update log, and a small converter turns the reported
 * exception into text that the tests compare.
 */
#include "radio/RadioAudioSource.h"

#include "audio/AudioSourceFailure.h"
#include "platform/MainExecutor.h"
#include "platform/TaskCancelledError.h"
#include "radio/RadioPlaybackTestSupport.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::testing;

namespace {

// The wording is fixed text: the test that expects it passes its own short polling settings and
// still gets "12 seconds".
const char* kTwelveSeconds = "The station didn’t provide audio within 12 seconds.";
const char* kRefused = "Choose a progressive HTTPS MP3 or AAC station.";

// Filled in by the completion callback of a start. A null error means success only once done is
// true, because both also hold their defaults when the callback never came.
struct StartOutcome {
    bool done = false;
    std::exception_ptr error;
    std::chrono::steady_clock::time_point at;
};

// Members are destroyed in reverse order, so the audio server outlives the executor, the ingress
// and the log. Tests declare the rig before their sources, which therefore go first.
struct SourceRig {
    PulseTestServer pulse;
    MainExecutor executor;
    // Shared by all sources a rig makes, so the failure test runs two sources over one ingress.
    std::shared_ptr<AudioPCMIngress> ingress =
        std::make_shared<AudioPCMIngress>(std::make_shared<PCMFloatRingBuffer>(44100));
    UpdateLog log;

    std::shared_ptr<RadioAudioSource> source(const HttpsTestServer& server, RadioStation station,
                                             RadioSourcePolling polling = {})
    {
        return RadioAudioSource::make(executor, std::move(station), RadioPlaybackOptions{}, ingress, trusting(server),
                                      log.handler(), {}, polling);
    }
    StartOutcome start(RadioAudioSource& source, double seconds = 20)
    {
        // Held by shared_ptr because the wait below can time out while the callback is still
        // pending; a late callback then writes to live memory instead of a dead stack frame.
        auto outcome = std::make_shared<StartOutcome>();
        source.start([outcome](std::exception_ptr error) {
            outcome->done = true;
            outcome->error = error;
            outcome->at = std::chrono::steady_clock::now();
        });
        // The result of the wait is dropped; callers must check done before they trust error or
        // at.
        pumpUntil([&] { return outcome->done; }, seconds);
        return *outcome;
    }
    // Tests the condition before the first pump, so one that already holds returns true at once.
    // The time limit is checked after a pump, and a false result means the time ran out.
    bool pumpUntil(const std::function<bool()>& done, double seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            executor.pump();
            if (secondsSince(start) > seconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void stop(RadioAudioSource& source)
    {
        bool stopped = false;
        source.stop([&] { stopped = true; });
        // ASSERT_TRUE needs a function returning void, and a failure leaves this helper but not
        // the test that called it.
        ASSERT_TRUE(pumpUntil([&] { return stopped; }, 10));
    }
};

// Maps a start's result to text: "" for null, "cancelled" for a cancellation, the message itself
// for a source error and an "other: " prefix for the rest, so an unexpected type can't match an
// expected message.
std::string messageOf(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, hence the check; null falls through to the
        // empty string.
        if (error) std::rethrow_exception(error);
    } catch (const AudioSourceError& e) {
        EXPECT_EQ(e.failure().kind(), AudioSourceFailure::Case::startFailed);
        return e.what();
    } catch (const TaskCancelledError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

} // namespace

// A station whose audio comes after 1.3 s: start returns at the first poll
// after the engine runs, with the stream's format; stop leaves nothing playing.
TEST(RadioAudioSource, StartReturnsOncePlayingAndStopEndsIt)
{
    SourceRig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    const auto& bytes = radioFixtureBytes(toneMp3(6));
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        auto r = station(mp3Pieces(bytes, 0.25, 1.5), 0.25, true);
        r.headDelaySeconds = 1.3;
        return r;
    });
    auto source = rig.source(server, RadioStation::customStation(server.url("/live.mp3")));
    EXPECT_EQ(source->descriptor(), AudioSourceDescriptor::directRadio());
    EXPECT_EQ(source->descriptor().id, "direct-radio");
    EXPECT_EQ(source->state(), AudioSourceState::stopped());

    const auto outcome = rig.start(*source);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(messageOf(outcome.error), "");
    const auto running = rig.log.firstAt(RadioPlaybackUpdate::Case::running);
    ASSERT_TRUE(running.has_value());
    // Measured from the first running update and not from the call, so the 1.3 s head delay
    // doesn't count against the limit.
    EXPECT_LE(std::chrono::duration<double>(outcome.at - *running).count(), 0.15);
    EXPECT_EQ(source->state(), AudioSourceState::running({44100, 2, false}));
    EXPECT_EQ(rig.pulse.streamsOfApplication("sink-inputs"), 1);

    rig.stop(*source);
    EXPECT_EQ(source->state(), AudioSourceState::stopped());
    EXPECT_EQ(rig.pulse.streamsOfApplication("sink-inputs"), 0);
}

// A refused station fails at the first poll; a station that never sends audio
// fails after the last poll with the 12-second message.
TEST(RadioAudioSource, StartFailuresCarryTheEngineMessage)
{
    SourceRig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        // The server does answer, but the body is just zero bytes, which never become audio.
        return station(std::vector<std::string>(20, std::string(1, '\0')), 1, true);
    });

    RadioStation hls = RadioStation::customStation(server.url("/live.mp3"));
    hls.streamType = "hls";
    auto refused = rig.source(server, hls);
    const auto begin = std::chrono::steady_clock::now();
    auto outcome = rig.start(*refused);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(messageOf(outcome.error), kRefused);
    // The tight limit shows that a refusal doesn't sit through the remaining polls.
    EXPECT_LT(std::chrono::duration<double>(outcome.at - begin).count(), 0.3);
    EXPECT_EQ(refused->state(), AudioSourceState::failed(AudioSourceFailure::startFailed(kRefused)));

    auto silent = rig.source(server, RadioStation::customStation(server.url("/live.mp3")), {0.05, 6});
    outcome = rig.start(*silent);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(messageOf(outcome.error), kTwelveSeconds);
    EXPECT_EQ(silent->state(), AudioSourceState::failed(AudioSourceFailure::startFailed(kTwelveSeconds)));
    EXPECT_EQ(silent->engine().status(), RadioPlaybackStatus::stopped());   // stopped before failing
}

// A stop while the start waits ends the start as cancelled and the engine stops.
TEST(RadioAudioSource, StopDuringStartCancelsIt)
{
    SourceRig rig;
    ASSERT_TRUE(rig.pulse.isRunning()) << rig.pulse.error();
    HttpsTestServer server([&](const HttpsTestServer::Request&) {
        HttpsTestServer::Response r;
        r.stall = true;
        return r;
    });
    auto source = rig.source(server, RadioStation::customStation(server.url("/live.mp3")));
    // Started by hand, since the rig's start would pump until completion and leave no moment to
    // stop in between.
    auto outcome = std::make_shared<StartOutcome>();
    source->start([outcome](std::exception_ptr error) {
        outcome->done = true;
        outcome->error = error;
    });
    // The condition never holds, so this simply pumps for 0.35 s and leaves the start pending.
    rig.pumpUntil([] { return false; }, 0.35);
    EXPECT_EQ(source->state(), AudioSourceState::preparing());
    rig.stop(*source);
    // Nothing is pumped after the stop completes, so the start's callback must have come no later
    // than that same pump.
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(messageOf(outcome->error), "cancelled");
    EXPECT_EQ(source->state(), AudioSourceState::stopped());
    EXPECT_EQ(source->engine().status(), RadioPlaybackStatus::stopped());
    EXPECT_TRUE(server.waitForDepartures(1, 5));
}
