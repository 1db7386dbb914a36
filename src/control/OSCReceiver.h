#pragma once

// Listens for OSC messages over UDP, one datagram per message, and turns each
// accepted one into an OSCCommand for its command subscribers; the address
// with a finite first numeric argument goes to value subscribers, whatever
// the address. Nothing is ever sent back.
//
// Limits: at most 32 tracked senders (keyed by address and port), datagrams
// of at most 16,384 bytes, 240 datagrams per fixed rate window across all
// senders, and senders idle for the idle timeout are forgotten. In
// local-network mode only loopback, private, link-local and unique-local
// senders are heard at all: anyone else on a network could otherwise drive
// the show.
//
// start, stop and creating streams happen on the main thread. A receiver
// thread ("osc") binds the socket and reads it, blocking in poll on the socket
// and a wake-up descriptor, so stop never waits on a read. Each shared table
// has its own mutex, held only for the copy or the change.
//
// The parsing and mapping functions are pure and safe on any thread.

#include "control/OSCCommand.h"
#include "control/OSCError.h"
#include "control/OSCListenerState.h"
#include "control/OSCValue.h"
#include "platform/Clock.h"
#include "platform/StreamBroadcaster.h"

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velorama {

struct OSCMessage {
    std::string address;
    std::vector<OSCValue> arguments;
    bool operator==(const OSCMessage&) const = default;
};

struct OSCAddressValue {
    std::string address;
    float value;
    bool operator==(const OSCAddressValue&) const = default;
};

class OSCReceiver final {
public:
    static constexpr size_t maximumSenders = 32;
    static constexpr size_t maximumDatagramBytes = 16384;
    static constexpr int maximumPacketsPerWindow = 240;

    // The clock times the rate windows and sender activity; its first window
    // begins now.
    explicit OSCReceiver(const Clock& clock = systemClock(), double idleTimeoutSeconds = 15.0,
                         double rateWindowSeconds = 1.0);
    ~OSCReceiver();
    OSCReceiver(const OSCReceiver&) = delete;
    OSCReceiver& operator=(const OSCReceiver&) = delete;

    // Starts listening: publishes `starting`, then the receiver thread binds
    // and publishes `ready` or `failed` with the system's text. Fails with
    // invalidPort, changing nothing, while started (even failed) or for port 0.
    // Local-only binds 127.0.0.1; otherwise one dual-stack socket on all
    // interfaces.
    std::optional<OSCError> start(uint16_t port, bool localOnly, bool allowsAddressReuse);
    // Stops listening, forgets the senders, ends the command and value streams
    // and publishes `stopped`. State subscribers stay.
    void stop();

    // Every command, unbounded.
    SubscriberStream<OSCCommand> commands();
    // (address, value) for every message whose first argument reads as a
    // finite float; unbounded. Ended by stop, like commands.
    SubscriberStream<OSCAddressValue> values();
    // The newest 8 states, starting with the current one.
    SubscriberStream<OSCListenerState> listenerStates();

    OSCListenerState listenerState() const;
    size_t trackedSenderCount() const;

    // --- Message format ---------------------------------------------------------------

    static OSCResult<OSCMessage> parseMessage(std::span<const uint8_t> datagram);
    // Reads a NUL-terminated, 4-byte padded UTF-8 text at `offset` and moves
    // `offset` past it; the padding is not inspected.
    static OSCResult<std::string> readPaddedString(std::span<const uint8_t> datagram, size_t& offset);
    // The first argument read as the named type; later ones are never looked at.
    static OSCResult<bool> boolArgument(const std::vector<OSCValue>& arguments);
    static OSCResult<float> floatArgument(const std::vector<OSCValue>& arguments);
    static OSCResult<int32_t> int32Argument(const std::vector<OSCValue>& arguments);
    static OSCResult<std::string> stringArgument(const std::vector<OSCValue>& arguments);
    // The address table.
    static OSCResult<OSCCommand> makeCommand(const std::string& address, const std::vector<OSCValue>& arguments);

    // Whether a sender's address is one local-network mode hears: loopback,
    // RFC 1918, link-local or unique-local (IPv4-mapped IPv6 as its IPv4).
    static bool isLocalNetworkSender(const sockaddr* address, socklen_t length);

private:
    struct Sender {
        std::array<uint8_t, 16> address{};   // IPv4 as IPv4-mapped IPv6
        uint16_t port = 0;
        double lastActivity = 0.0;
        double nextIdleCheck = 0.0;
    };

    void run(uint64_t generation, uint16_t port, bool localOnly, bool allowsAddressReuse, int wakeFD);
    int openSocket(uint16_t port, bool localOnly, bool allowsAddressReuse, std::string& error) const;
    void readDatagrams(int socketFD, bool localOnly, std::vector<uint8_t>& buffer);
    void handleDatagram(std::span<const uint8_t> datagram, size_t trueLength, const sockaddr_storage& from,
                        socklen_t fromLength, bool localOnly);
    bool admitSender(const sockaddr_storage& from);
    void checkIdleSenders();
    double nextIdleDeadline() const;
    bool admitByRate();
    void publish(OSCListenerState state);
    void publishIfCurrent(uint64_t generation, OSCListenerState state);

    const Clock& clock_;
    const double idleTimeout_;
    const double rateWindow_;

    std::shared_ptr<StreamBroadcaster<OSCCommand>> commandSubscribers_ = StreamBroadcaster<OSCCommand>::create();
    std::shared_ptr<StreamBroadcaster<OSCAddressValue>> valueSubscribers_ = StreamBroadcaster<OSCAddressValue>::create();
    std::shared_ptr<StreamBroadcaster<OSCListenerState>> stateSubscribers_ =
        StreamBroadcaster<OSCListenerState>::create();

    mutable std::mutex rateMutex_;
    double windowStarted_;
    int packetCount_ = 0;

    mutable std::mutex sendersMutex_;
    std::vector<Sender> senders_;

    mutable std::mutex stateMutex_;
    OSCListenerState listenerState_ = OSCListenerState::stopped();

    mutable std::mutex generationMutex_;
    std::optional<uint64_t> generation_;
    uint64_t lastGeneration_ = 0;

    // Main thread only.
    std::thread thread_;
    int wakeFD_ = -1;
};

} // namespace velorama
