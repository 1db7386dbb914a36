// The MIDI service: decoding, source identity, and real MIDI through a
// private JACK server from probe clients.

#include "control/MIDIService.h"
#include "support/JackMidiProbe.h"
#include "support/JackTestServer.h"
#include "support/SanitizerSlowdown.h"

#include <RtMidi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace velorama {
namespace {

using E = MIDIInputEvent;

std::optional<E> decode(std::vector<uint8_t> bytes) { return MIDIService::decodeMessage(bytes.data(), bytes.size()); }

TEST(MIDIService, DecodesEveryMessageWeUseAndNothingElse)
{
    const std::vector<std::pair<std::vector<uint8_t>, std::optional<E>>> table = {
        {{0x90, 60, 100}, E::noteOn(0, 60, 100 << 9)},
        {{0x9F, 60, 127}, E::noteOn(15, 60, 65024)},
        {{0x93, 61, 0}, E::noteOff(3, 61)},
        {{0x80, 62, 64}, E::noteOff(0, 62)},
        {{0xB0, 7, 127}, E::controlChange(0, 7, 65024)},
        {{0xB1, 7, 64}, E::controlChange(1, 7, 32768)},
        {{0xB0, 7, 0}, E::controlChange(0, 7, 0)},
        {{0xE0, 0x00, 0x40}, E::pitchBend(0, 0)},
        {{0xE0, 0x00, 0x00}, E::pitchBend(0, -8192)},
        {{0xE2, 0x7F, 0x7F}, E::pitchBend(2, 8191)},
        {{0xF8}, E::clock()},
        {{0xFA}, E::start()},
        {{0xFB}, E::continue_()},
        {{0xFC}, E::stop()},
        // Nothing for these.
        {{0x90, 60}, std::nullopt},                 // short
        {{0xB0}, std::nullopt},                     // short
        {{0x90, 0x80, 10}, std::nullopt},           // data byte ≥ 0x80
        {{0xB0, 7, 0xFF}, std::nullopt},            // data byte ≥ 0x80
        {{0xC0, 5}, std::nullopt},                  // program change
        {{0xD0, 5}, std::nullopt},                  // channel pressure
        {{0xA0, 60, 5}, std::nullopt},              // polyphonic pressure
        {{0xF0, 0x7E, 0x7F, 0xF7}, std::nullopt},   // system exclusive
        {{0xFE}, std::nullopt},                     // active sensing
        {{0xFF}, std::nullopt},                     // reset
        {{0x45, 60, 5}, std::nullopt},              // running status without a status
        {{}, std::nullopt},
    };
    for (const auto& [bytes, expected] : table) {
        EXPECT_EQ(decode(bytes), expected) << "first byte " << (bytes.empty() ? -1 : int(bytes[0]));
    }
}

TEST(MIDIService, SourceIdentityIgnoresTheAlsaAddressAndCountsRepeats)
{
    EXPECT_EQ(MIDIService::sourceIdentifier("Probe:Knobs"), "1081227834");
    EXPECT_EQ(MIDIService::stableName("Launch Control:Launch Control MIDI 1 24:0"), "Launch Control:Launch Control MIDI 1");
    EXPECT_EQ(MIDIService::sourceIdentifier("Launch Control:Launch Control MIDI 1 24:0"),
              MIDIService::sourceIdentifier("Launch Control:Launch Control MIDI 1 28:0"));
    EXPECT_EQ(MIDIService::stableName("Probe:Knobs"), "Probe:Knobs");
    EXPECT_EQ(MIDIService::stableName("Midi Through:Midi Through Port-0 14:0"), "Midi Through:Midi Through Port-0");
    EXPECT_EQ(MIDIService::stableName("Synth:Out 2"), "Synth:Out 2") << "a number alone is part of the name";
    EXPECT_NE(MIDIService::sourceIdentifier("Probe:Knobs", 2), MIDIService::sourceIdentifier("Probe:Knobs"));
    EXPECT_EQ(MIDIService::sourceIdentifier("Probe:Knobs", 2), MIDIService::sourceIdentifier("Probe:Knobs#2"));
    EXPECT_EQ(localizedDescription(MIDIServiceError{MIDIServiceError::Kind::creationFailed, "no server"}),
              "MIDI input is unavailable: no server");
}

// Waits for something the service does on its own threads. JACK clients
// and the port poller run several times slower under a sanitizer on a busy
// machine, so every bound here is stretched by the same factor there.
std::optional<MIDIInputEnvelope> nextEnvelope(SubscriberStream<MIDIInputEnvelope>& s, double seconds = 3.0)
{
    return s.next(seconds * testing::kSanitizerSlowdown);
}

bool waitUntil(const std::function<bool()>& condition, double seconds)
{
    const double end = monotonicNow() + seconds * testing::kSanitizerSlowdown;
    while (!condition()) {
        if (monotonicNow() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// JACK applies a new connection at a later process cycle, and a probe's very
// first message can go missing while it does (seen under the sanitizer):
// each probe first sends active sensing, which the service ignores, and the
// graph gets a moment before the messages a test checks.
void letTheGraphSettle(std::initializer_list<testing::JackMidiProbe*> probes)
{
    for (int round = 0; round < 2; ++round) {
        for (auto* probe : probes) probe->send({0xFE});
        std::this_thread::sleep_for(std::chrono::duration<double>(0.2 * testing::kSanitizerSlowdown));
    }
}

int veloramaInputPorts()
{
    RtMidiOut lister(RtMidi::UNIX_JACK, "Counter");
    int count = 0;
    for (unsigned i = 0; i < lister.getPortCount(); ++i) {
        if (lister.getPortName(i).find("Velorama Input") != std::string::npos) ++count;
    }
    return count;
}

struct JackFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(jack.isRunning()) << jack.error(); }
    testing::JackTestServer jack;
};

TEST_F(JackFixture, ListsDeliversAndFiltersBySourceOverJack)
{
    testing::JackMidiProbe knobs("Probe", "Knobs");
    testing::JackMidiProbe pads("Probe2", "Pads");
    const auto listed = MIDIService::availableSources(MIDIBackend::jack);
    auto knobsEntry = std::find_if(listed.begin(), listed.end(), [](auto& s) { return s.name == "Probe:Knobs"; });
    ASSERT_NE(knobsEntry, listed.end());
    EXPECT_EQ(knobsEntry->id, "1081227834");
    const std::string padsID = MIDIService::sourceIdentifier("Probe2:Pads");

    MIDIService service(MIDIBackend::jack);
    auto envelopes = service.envelopes(StreamBufferPolicy::unbounded());
    auto lists = service.sourceLists(StreamBufferPolicy::newest(1));
    ASSERT_EQ(service.startAndWait(), std::nullopt);
    auto published = lists.next(3.0 * testing::kSanitizerSlowdown);
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return service.connectedSourceIDs().size() == 2; }, 3.0));
    letTheGraphSettle({&knobs, &pads});

    const double sent = monotonicNow();
    knobs.send({0xB0, 0x07, 0x7F});
    auto cc = nextEnvelope(envelopes);
    const double taken = monotonicNow();
    ASSERT_TRUE(cc.has_value());
    EXPECT_EQ(cc->sourceID, "1081227834");
    EXPECT_EQ(cc->event, E::controlChange(0, 7, 65024));
    // Stamped when it arrived, on the monotonic clock.
    EXPECT_GE(cc->receivedAt, sent);
    EXPECT_LE(cc->receivedAt, taken);
    knobs.send({0xF8});
    auto clock = nextEnvelope(envelopes);
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(clock->event, E::clock());

    // A second start adds no port.
    const int ports = veloramaInputPorts();
    ASSERT_EQ(service.startAndWait(), std::nullopt);
    EXPECT_EQ(veloramaInputPorts(), ports);

    // Selecting Pads keeps Knobs out at once, and disconnects it at the refresh.
    service.setSelectedSourceID(padsID);
    knobs.send({0x90, 60, 100});
    pads.send({0x90, 61, 100});
    auto note = nextEnvelope(envelopes);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->sourceID, padsID);
    EXPECT_EQ(note->event, E::noteOn(0, 61, 100 << 9));
    EXPECT_FALSE(envelopes.next(0.3).has_value());
    service.refreshConnections();
    EXPECT_TRUE(waitUntil([&] { return service.connectedSourceIDs() == std::set<std::string>{padsID}; }, 3.0));

    service.stop();
    EXPECT_FALSE(envelopes.next(1.0).has_value());
    EXPECT_TRUE(envelopes.isFinished());
    EXPECT_TRUE(waitUntil(
        [&] {
            while (lists.next(0.0)) {
            }
            return lists.isFinished();
        },
        1.0));
}

TEST_F(JackFixture, AReturningSourceIsReconnectedWithoutTheOwner)
{
    auto knobs = std::make_unique<testing::JackMidiProbe>("Probe", "Knobs");
    MIDIService service(MIDIBackend::jack);
    auto envelopes = service.envelopes(StreamBufferPolicy::unbounded());
    ASSERT_EQ(service.startAndWait(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return service.connectedSourceIDs().count("1081227834") == 1; }, 3.0));

    knobs.reset();   // unplugged
    ASSERT_TRUE(waitUntil([&] { return service.connectedSourceIDs().empty(); }, 3.0));
    knobs = std::make_unique<testing::JackMidiProbe>("Probe", "Knobs");
    const double plugged = monotonicNow();
    ASSERT_TRUE(waitUntil([&] { return service.connectedSourceIDs().count("1081227834") == 1; }, 2.0));
    EXPECT_LT(monotonicNow() - plugged, 2.0 * testing::kSanitizerSlowdown);
    letTheGraphSettle({knobs.get()});
    knobs->send({0xB0, 0x01, 0x10});
    auto cc = nextEnvelope(envelopes);
    ASSERT_TRUE(cc.has_value());
    EXPECT_EQ(cc->event, E::controlChange(0, 1, 0x10 << 9));
}

TEST_F(JackFixture, StopFromTheLifecycleQueueReturnsAndEndsEveryStream)
{
    testing::JackMidiProbe knobs("Probe", "Knobs");
    MIDIService service(MIDIBackend::jack);
    auto envelopes = service.envelopes(StreamBufferPolicy::newest(512));
    ASSERT_EQ(service.startAndWait(), std::nullopt);
    std::atomic<bool> stopped{false};
    service.lifecycleQueue().async([&] {
        service.stop();
        stopped = true;
    });
    EXPECT_TRUE(waitUntil([&] { return stopped.load(); }, 5.0));
    EXPECT_TRUE(waitUntil([&] { return envelopes.isFinished(); }, 1.0));
    EXPECT_FALSE(service.isRunning());
    // Stopping a stopped service still ends the streams added meanwhile.
    auto late = service.envelopes(StreamBufferPolicy::unbounded());
    service.stop();
    EXPECT_TRUE(late.isFinished());
}

// Controllers come and go while others play: the service opens and closes a
// connection for each while JACK tells every active client of the graph's
// changes on threads of its own. JACK 2 walks a client's port list there
// unguarded, so a connection whose port came or went on its running client
// could crash the program now and then on a busy graph.
TEST(MIDIService, ControllersComingAndGoingWhileOthersPlayLeaveTheServiceStanding)
{
    // Short periods: JACK applies each change within a few milliseconds.
    testing::JackTestServer jack(48000, 64);
    ASSERT_TRUE(jack.isRunning()) << jack.error();
    testing::JackMidiProbe knobs("Probe", "Knobs");
    MIDIService service(MIDIBackend::jack, 0.005);
    auto envelopes = service.envelopes(StreamBufferPolicy::newest(64));
    ASSERT_EQ(service.startAndWait(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return service.connectedSourceIDs().count("1081227834") == 1; }, 3.0));

    // Each plug-in registers and connects ports and each unplug removes them:
    // both reach every client as graph and latency news. Two players plug
    // and unplug side by side, so news of one meets the service's work on
    // the other.
    std::atomic<int> connects = 0;
    const double end = monotonicNow() + 3.0;
    auto churn = [&](const std::string& name) {
        while (monotonicNow() < end) {
            testing::JackMidiProbe plugged(name, "Pads");
            const std::string id = MIDIService::sourceIdentifier(name + ":Pads");
            if (waitUntil([&] { return service.connectedSourceIDs().count(id) == 1; }, 1.0)) ++connects;
        }
    };
    std::thread other(churn, "Churn2");
    churn("Churn");
    other.join();
    EXPECT_TRUE(waitUntil([&] { return service.connectedSourceIDs().size() == 1; }, 3.0));
    EXPECT_GT(connects.load(), 5);

    letTheGraphSettle({&knobs});
    knobs.send({0xB0, 0x07, 0x40});
    std::optional<MIDIInputEnvelope> cc;
    while ((cc = nextEnvelope(envelopes)) && cc->event.kind != E::Kind::controlChange) {
    }
    ASSERT_TRUE(cc.has_value());
    EXPECT_EQ(cc->event, E::controlChange(0, 7, 0x40 << 9));
}

// The player quits JACK while MIDI is on: the service's requests to the gone
// server fail, and stopping it afterwards ends nothing but the service.
TEST(MIDIService, AJackServerThatGoesAwayLeavesTheServiceToStop)
{
    auto jack = std::make_unique<testing::JackTestServer>();
    ASSERT_TRUE(jack->isRunning()) << jack->error();
    auto knobs = std::make_unique<testing::JackMidiProbe>("Probe", "Knobs");
    MIDIService service(MIDIBackend::jack, 0.05);
    ASSERT_EQ(service.startAndWait(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return service.connectedSourceIDs().count("1081227834") == 1; }, 3.0));
    knobs.reset();
    jack.reset();
    service.stop();
    EXPECT_FALSE(service.isRunning());
}

TEST(MIDIService, WithoutAnyMidiSystemStartFailsWithTheReason)
{
    testing::ScopedEnv noServer("JACK_DEFAULT_SERVER", "velorama-no-such-server");
    MIDIService service(MIDIBackend::jack);
    auto error = service.startAndWait();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(localizedDescription(*error).rfind("MIDI input is unavailable: ", 0), 0u);
    EXPECT_FALSE(service.isRunning());
}

TEST(MIDIService, OpensTheAlsaSequencerWhereThereIsOne)
{
    if (!std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing)";
    MIDIService service(MIDIBackend::alsa);
    EXPECT_EQ(service.startAndWait(), std::nullopt);
    service.stop();
}

} // namespace
} // namespace velorama
