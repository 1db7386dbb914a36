#include "audio/PulseCaptureSource.h"

#include "audio/CaptureTestSupport.h"
#include "audio/SystemAudioSource.h"
#include "support/PulseTestServer.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <csignal>

namespace velorama {
namespace {

using testing::PulseTestServer;

// A capture whose server dies after the stream started recording but before the
// main thread took the result over: the report of the end arrives while the
// source is still preparing.
class EndedDuringHandOver final : public PulseCaptureSource {
public:
    EndedDuringHandOver(PulseTestServer& server, std::shared_ptr<AudioPCMIngress> ingress,
                        MainExecutor& executor)
        : PulseCaptureSource(AudioSourceDescriptor::defaultMicrophone(), executor, "test-capture", "test",
                             [&server, ingress](PulseRecordStream::FailureHandler onFailure) {
                                 auto capture = std::make_unique<Capture>();
                                 capture->ingress = ingress;
                                 capture->channelIndices = {0, 1};
                                 capture->client = std::make_unique<PulseClient>("Velorama");
                                 capture->stream = std::make_unique<PulseRecordStream>(
                                     *capture->client, "Velorama Test", PulseStreamFormat{48000, 2});
                                 capture->feedIngress();
                                 capture->stream->setFailureHandler(std::move(onFailure));
                                 capture->stream->connect(PulseTestServer::kMicrophone, kFragmentFrames, true);
                                 capture->stream->waitUntilRecording();
                                 capture->format = {48000.0, 2, true};
                                 server.crash();
                                 const double deadline = monotonicNow() + 5.0 * testing::kSanitizerSlowdown;
                                 while (capture->stream->isRecording() && monotonicNow() < deadline) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                 }
                                 return capture;
                             })
    {
    }
};

TEST(PulseCaptureSourceTest, AStreamThatEndsBeforeTheHandOverShowsAsFailedNotRunning)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    MainExecutor executor;
    auto ingress = std::make_shared<AudioPCMIngress>(std::make_shared<PCMFloatRingBuffer>());
    EndedDuringHandOver source(server, ingress, executor);

    testing::startAndWait(source, executor);
    ASSERT_TRUE(testing::pumpUntil(executor, [&] { return !source.state().is(AudioSourceState::Case::running); }))
        << describe(source.state());
    ASSERT_TRUE(source.state().is(AudioSourceState::Case::failed)) << describe(source.state());
    EXPECT_EQ(source.state().failure()->text().rfind("Lost the connection to the sound server (", 0), 0u)
        << source.state().failure()->text();
    ASSERT_TRUE(testing::stopAndWait(source, executor));
    EXPECT_EQ(source.state(), AudioSourceState::stopped());
}

// A frozen sound server (stopped, not dead: every call waits for its timeout)
// must never hold the main thread when a source goes away, whether its start is
// still under way or it runs and its stream has to be removed.
TEST(PulseCaptureSourceTest, DestroyingASourceNeverWaitsForAFrozenServer)
{
    for (const bool startFirst : {false, true}) {
        SCOPED_TRACE(startFirst ? "running" : "starting");
        PulseTestServer server;
        ASSERT_TRUE(server.isRunning()) << server.error();
        MainExecutor executor;
        auto ingress = std::make_shared<AudioPCMIngress>(std::make_shared<PCMFloatRingBuffer>());
        auto source = std::make_unique<SystemAudioSource>(ingress, executor);
        auto states = std::make_shared<int>(0);
        source->setStateHandler([states](const AudioSourceState&) { ++*states; });
        if (startFirst) { ASSERT_EQ(testing::startAndWait(*source, executor), nullptr); }

        ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
        if (!startFirst) {
            source->start([](std::exception_ptr) {});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the worker is in the server's hands
        }
        const int statesBefore = *states;
        const double before = monotonicNow();
        source.reset();
        const double took = monotonicNow() - before;
        EXPECT_LT(took, 0.25) << "the main thread waited for the server";
        ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);

        // The abandoned work finishes on its own and leaves nothing on the server,
        // and nothing of it reaches the main thread.
        EXPECT_TRUE(testing::pumpUntil(executor, [&] { return server.streamsOfApplication("source-outputs") == 0; }));
        executor.pump();
        EXPECT_EQ(*states, statesBefore);
    }
}

} // namespace
} // namespace velorama
