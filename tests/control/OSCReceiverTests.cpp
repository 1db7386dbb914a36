// The OSC receiver over real UDP sockets on loopback.

#include "control/OSCReceiver.h"
#include "support/OSCDatagram.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace velorama {
namespace {

using testing::OSCDatagram;
using testing::UdpSender;
using testing::freeUdpPort;

// Tests the condition before the deadline, so one that already holds returns true with no sleep.
// On a timeout it only returns false, so callers wrap it in ASSERT_TRUE to stop the test there.
bool waitUntil(const std::function<bool()>& condition, double seconds = 5.0)
{
    const double end = monotonicNow() + seconds;
    while (!condition()) {
        if (monotonicNow() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The states a stream has delivered until it stays quiet for a moment.
std::vector<std::string> statesSoFar(SubscriberStream<OSCListenerState>& states, size_t atLeast)
{
    // Until `atLeast` states are in, each wait may take 5 s; after that only 0.1 s. With 3, a slow
    // start is tolerated for the first three, and the short fourth wait picks up an unexpected
    // extra state, which then breaks the comparison.
    std::vector<std::string> seen;
    while (auto s = states.next(seen.size() < atLeast ? 5.0 : 0.1)) seen.push_back(describe(*s));
    return seen;
}

// Commands received until none arrives for `quiet` seconds.
std::vector<std::string> drain(SubscriberStream<OSCCommand>& commands, double quiet = 0.2)
{
    // The timeout starts anew with each command, so a steady flow keeps this running, and on an
    // open stream a call costs at least `quiet` seconds. A finished stream also ends the loop.
    std::vector<std::string> seen;
    while (auto c = commands.next(quiet)) seen.push_back(describe(*c));
    return seen;
}

// Turns a missing command into the text "nothing", so a timeout shows up as a readable mismatch
// and the empty optional is not dereferenced.
std::string describeNext(SubscriberStream<OSCCommand>& commands, double seconds = 5.0)
{
    auto c = commands.next(seconds);
    return c ? describe(*c) : "nothing";
}

const auto next = OSCDatagram::bare("/velorama/next").bytes;

TEST(OSCReceiver, StartsBindsAndReportsEachStateOfItsListener)
{
    OSCReceiver receiver;
    // Subscribing before start is what puts "stopped" at the head of the list below.
    auto states = receiver.listenerStates();
    const uint16_t port = freeUdpPort();
    // nullopt means that the start was accepted, not that the port is bound; the outcome of
    // binding arrives later as a state.
    ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
    EXPECT_EQ(statesSoFar(states, 3), (std::vector<std::string>{"stopped", "starting", "ready"}));

    // A second start fails and the first listener keeps serving.
    auto commands = receiver.commands();
    // The port offered here is free, so the refusal comes from the listener already running;
    // invalidPort covers that case too.
    EXPECT_EQ(receiver.start(freeUdpPort(), true, false), OSCError::of(OSCError::Kind::invalidPort));
    UdpSender sender;
    ASSERT_TRUE(sender.send(next, port));
    EXPECT_EQ(describeNext(commands), "performance(nextVisual)");

    // Stop ends the command stream; the state stream goes on across a restart.
    receiver.stop();
    // nullopt alone could also be a timeout, so isFinished is needed to show that the stream has
    // really ended.
    EXPECT_EQ(commands.next(1.0), std::nullopt);
    EXPECT_TRUE(commands.isFinished());
    const uint16_t other = freeUdpPort();
    ASSERT_EQ(receiver.start(other, true, false), std::nullopt);
    // Nothing was read between stop and restart, so the stream has to queue all three: "stopped"
    // from the stop, then the two states of the new start.
    EXPECT_EQ(statesSoFar(states, 3), (std::vector<std::string>{"stopped", "starting", "ready"}));
    auto late = receiver.listenerStates();
    EXPECT_EQ(statesSoFar(late, 1), (std::vector<std::string>{"ready"}))
        << "a new subscriber learns the present state at once";
    EXPECT_EQ(receiver.start(0, true, false), OSCError::of(OSCError::Kind::invalidPort));
}

TEST(OSCReceiver, APortInUseFailsWithTheSystemsTextUntilStopped)
{
    UdpSender holder;   // bound to 127.0.0.1 on a port of its own
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Asks the system which port the holder got. The port comes back in network byte order, hence
    // ntohs. The holder must outlive the receiver's attempt, since closing it would free the port.
    getsockname(holder.fd(), reinterpret_cast<sockaddr*>(&bound), &length);
    const uint16_t held = ntohs(bound.sin_port);

    OSCReceiver receiver;
    auto states = receiver.listenerStates();
    ASSERT_EQ(receiver.start(held, true, false), std::nullopt);
    EXPECT_EQ(statesSoFar(states, 3),
              (std::vector<std::string>{"stopped", "starting", "failed(Address already in use)"}));
    // Uses a free port, so that the refusal can only come from the failed listener and not from
    // another clash.
    EXPECT_EQ(receiver.start(freeUdpPort(), true, false), OSCError::of(OSCError::Kind::invalidPort))
        << "a failed listener stays until stop";
    receiver.stop();
    EXPECT_EQ(statesSoFar(states, 1), (std::vector<std::string>{"stopped"}));
}

TEST(OSCReceiver, LocalOnlyHearsOnlyTheLoopbackAddressAndLocalNetworkHearsAll)
{
    UdpSender sender;
    {
        // Each receiver lives in its own block, so the first is gone before the second starts,
        // while the sender is shared.
        OSCReceiver receiver;
        auto commands = receiver.commands();
        const uint16_t port = freeUdpPort();
        ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
        // A UDP datagram sent before the socket is bound is lost without an error at the receiver,
        // so sending has to wait for ready.
        ASSERT_TRUE(waitUntil([&] { return receiver.listenerState() == OSCListenerState::ready(); }));
        // Sent first on purpose: once the later "next" has arrived, the missing freeze was passed
        // over and is not merely late.
        sender.send(OSCDatagram::bare("/velorama/freeze").bytes, port, "127.0.0.2");
        sender.send(next, port, "127.0.0.1");
        EXPECT_EQ(drain(commands), (std::vector<std::string>{"performance(nextVisual)"}));
    }
    {
        OSCReceiver receiver;
        auto commands = receiver.commands();
        const uint16_t port = freeUdpPort();
        ASSERT_EQ(receiver.start(port, false, true), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return receiver.listenerState() == OSCListenerState::ready(); }));
        sender.send(OSCDatagram::bare("/velorama/freeze").bytes, port, "127.0.0.2");
        sender.send(next, port, "127.0.0.1");
        EXPECT_EQ(drain(commands), (std::vector<std::string>{"performance(freeze)", "performance(nextVisual)"}));
    }
}

TEST(OSCReceiver, DatagramsOverTheSizeLimitAreDroppedButKeepTheirSender)
{
    OSCReceiver receiver;
    auto commands = receiver.commands();
    const uint16_t port = freeUdpPort();
    ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return receiver.listenerState() == OSCListenerState::ready(); }));

    auto exact = OSCDatagram::withFloat("/velorama/intensity", 0.25f).bytes;
    // Zeros are added behind a complete message, so at exactly the limit it still decodes as 0.25.
    // The other datagram is one byte longer and carries 0.75, so the value tells which of them got
    // through.
    exact.resize(OSCReceiver::maximumDatagramBytes, 0);
    auto over = OSCDatagram::withFloat("/velorama/intensity", 0.75f).bytes;
    over.resize(OSCReceiver::maximumDatagramBytes + 1, 0);
    UdpSender sender;
    ASSERT_TRUE(sender.send(over, port));
    ASSERT_TRUE(sender.send(exact, port));
    ASSERT_TRUE(sender.send(std::vector<uint8_t>{}, port));   // empty: skipped
    EXPECT_EQ(drain(commands), (std::vector<std::string>{"intensity(0.25)"}));
    // All three datagrams came from one socket, hence one sender, and the oversized one did not
    // cost it its place.
    EXPECT_EQ(receiver.trackedSenderCount(), 1u);
}

TEST(OSCReceiver, AtMostTwoHundredFortyDatagramsPassEachOneSecondWindow)
{
    OSCReceiver receiver;   // the real clock, one-second windows
    auto commands = receiver.commands();
    const uint16_t port = freeUdpPort();
    ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return receiver.listenerState() == OSCListenerState::ready(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));   // a quiet second

    UdpSender sender;
    const double first = monotonicNow();
    for (int i = 0; i < 300; ++i) {
        // The beats are numbered to show which ones pass: of 0 to 299 the first 240 get through, 0
        // to 239, and the last 60 are dropped.
        sender.send(OSCDatagram::withInt("/velorama/clock/beat", i).bytes, port);
        if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(1));   // stay inside the socket buffer
    }
    // A slower burst could reach into the next window and let more than 240 pass, so the test
    // stops here instead of judging a meaningless count.
    ASSERT_LT(monotonicNow() - first, 0.5);
    const auto passed = drain(commands);
    ASSERT_EQ(passed.size(), 240u);
    EXPECT_EQ(passed.front(), "clockBeat(0)");
    EXPECT_EQ(passed.back(), "clockBeat(239)");

    // Counted from the start of the burst, because draining has already used part of the second.
    // The extra 0.05 s puts beat 1000 clearly past the window that beat 0 fell in.
    const double wait = first + 1.05 - monotonicNow();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    sender.send(OSCDatagram::withInt("/velorama/clock/beat", 1000).bytes, port);
    EXPECT_EQ(drain(commands), (std::vector<std::string>{"clockBeat(1000)"}));
}

TEST(OSCReceiver, ThirtyTwoSendersAreServedAndAnotherOnlyOnceOneIdlesOut)
{
    // The receiver's time moves only through advance, so 15 s of idling need no real waiting.
    ManualClock clock(100.0);
    OSCReceiver receiver(clock);
    auto commands = receiver.commands();
    const uint16_t port = freeUdpPort();
    ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return receiver.listenerState() == OSCListenerState::ready(); }));

    std::vector<std::unique_ptr<UdpSender>> senders;
    // Every UdpSender has a port of its own, so the receiver sees 33 different senders from one
    // address.
    for (int i = 0; i < 33; ++i) senders.push_back(std::make_unique<UdpSender>());
    for (int i = 0; i < 32; ++i) senders[size_t(i)]->send(OSCDatagram::withInt("/velorama/clock/beat", i).bytes, port);
    EXPECT_EQ(drain(commands).size(), 32u);
    senders[32]->send(next, port);
    EXPECT_TRUE(drain(commands).empty()) << "the 33rd sender is not heard";
    EXPECT_EQ(receiver.trackedSenderCount(), 32u);

    // All but the first keep talking; the first falls silent and idles out at
    // the check 15 s after it was accepted.
    clock.advance(10.0);
    for (int i = 1; i < 32; ++i) senders[size_t(i)]->send(OSCDatagram::withInt("/velorama/clock/beat", i).bytes, port);
    EXPECT_EQ(drain(commands).size(), 31u);
    clock.advance(5.0);
    // The clock is at 115: sender 0 last spoke at 100, the others at 110. The removal happens in
    // the receiver's own time, so the count is polled.
    ASSERT_TRUE(waitUntil([&] { return receiver.trackedSenderCount() == 31u; }));
    senders[32]->send(next, port);
    EXPECT_EQ(drain(commands), (std::vector<std::string>{"performance(nextVisual)"}));
    clock.advance(14.0);   // the others' second check, 14 s after they last spoke
    // A count that should stay the same gives nothing to poll for, so the receiver gets real time
    // in which it could wrongly drop someone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // At 129 the late sender has been silent for 14 s and senders 1 to 31 for 19 s, yet all 32 are
    // still tracked.
    EXPECT_EQ(receiver.trackedSenderCount(), 32u);
}

TEST(OSCReceiver, ValueSubscribersHearEveryFiniteFirstNumber)
{
    OSCReceiver receiver;
    auto commands = receiver.commands();
    auto values = receiver.values();
    const uint16_t port = freeUdpPort();
    ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return receiver.listenerState() == OSCListenerState::ready(); }));
    UdpSender sender;
    sender.send(OSCDatagram::withFloat("/my/fader", 0.3f).bytes, port);
    sender.send(OSCDatagram::withText("/velorama/visual/select", "Aurora").bytes, port);
    // NaN is not finite, so this message must leave no trace in the values.
    sender.send(OSCDatagram::withFloat("/my/fader", std::numeric_limits<float>::quiet_NaN()).bytes, port);
    sender.send(OSCDatagram::withInt("/velorama/clock/bpm", 128).bytes, port);
    EXPECT_EQ(drain(commands), (std::vector<std::string>{"selectVisual(Aurora)", "clockBPM(128)"}));
    std::vector<OSCAddressValue> seen;
    while (auto v = values.next(0.2)) seen.push_back(*v);
    // The fader address yields a value although it maps to no command, the text message yields a
    // command but no value, and the integer 128 arrives as a float.
    EXPECT_EQ(seen, (std::vector<OSCAddressValue>{{"/my/fader", 0.3f}, {"/velorama/clock/bpm", 128.0f}}));
    receiver.stop();
    EXPECT_EQ(values.next(1.0), std::nullopt);
    EXPECT_TRUE(values.isFinished());
}

TEST(OSCReceiver, AMessageFromOscsendArrives)
{
    OSCReceiver receiver;
    auto commands = receiver.commands();
    const uint16_t port = freeUdpPort();
    ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return receiver.listenerState() == OSCListenerState::ready(); }));
    // Here an independent program encodes the message, so agreement does not rest on the tests'
    // own datagram builder. oscsend must be installed; "f" marks the argument as a float.
    const auto result = testing::runCommand(
        {"oscsend", "osc.udp://127.0.0.1:" + std::to_string(port), "/velorama/intensity", "f", "0.5"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(describeNext(commands), "intensity(0.5)");
}

} // namespace
} // namespace velorama
