/*
 * Carries UDP datagrams from a bound socket to subscriber streams on one background thread. start
 * creates the wake-up descriptor and the thread; run opens the socket, then loops over poll,
 * readDatagrams and checkIdleSenders until stop writes to the descriptor. In handleDatagram a
 * datagram passes gates for sender locality, sender table, size and rate before it is parsed and
 * yielded as a value, a command or both. A generation number, cleared by stop, drops state reports
 * from a run that has already been ended.
 */
#include "control/OSCReceiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace velorama {

namespace {

// Senders are keyed by address and port; IPv4 is kept as IPv4-mapped IPv6
// so that the dual-stack socket and a plain IPv4 socket agree.
std::array<uint8_t, 16> mappedAddress(const sockaddr_storage& from, uint16_t& port)
{
    std::array<uint8_t, 16> out{};
    if (from.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(from);
        out[10] = out[11] = 0xFF;
        std::memcpy(out.data() + 12, &in.sin_addr, 4);
        port = ntohs(in.sin_port);
    } else if (from.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from);
        std::memcpy(out.data(), &in6.sin6_addr, 16);
        port = ntohs(in6.sin6_port);
    }
    return out;
}

bool isLocalIPv4(const uint8_t* a)
{
    if (a[0] == 127) return true;                                // loopback
    if (a[0] == 10) return true;                                 // 10.0.0.0/8
    // The mask keeps the top four bits of the second octet: 31 (0x1F) gives 16 and passes, 32
    // (0x20) gives 32 and does not.
    if (a[0] == 172 && (a[1] & 0xF0) == 16) return true;         // 172.16.0.0/12
    if (a[0] == 192 && a[1] == 168) return true;                 // 192.168.0.0/16
    if (a[0] == 169 && a[1] == 254) return true;                 // link-local
    return false;
}

bool isLocalIPv6(const uint8_t* a)
{
    static constexpr uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(a, loopback, 16) == 0) return true;
    // A dual-stack socket reports IPv4 senders in this form, so without this step a 192.168.x.x
    // sender would be refused there.
    if (std::memcmp(a, mappedPrefix, 12) == 0) return isLocalIPv4(a + 12);
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;     // fe80::/10 link-local
    if ((a[0] & 0xFE) == 0xFC) return true;                     // fc00::/7 unique-local
    return false;
}

} // namespace

bool OSCReceiver::isLocalNetworkSender(const sockaddr* address, socklen_t length)
{
    if (!address) return false;
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return isLocalIPv4(reinterpret_cast<const uint8_t*>(&in->sin_addr));
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return isLocalIPv6(reinterpret_cast<const uint8_t*>(&in6->sin6_addr));
    }
    return false;
}

std::string describe(const OSCListenerState& state)
{
    switch (state.kind) {
    case OSCListenerState::Kind::failed: return "failed(" + state.message + ")";
    case OSCListenerState::Kind::stopped: return "stopped";
    case OSCListenerState::Kind::starting: return "starting";
    case OSCListenerState::Kind::ready: return "ready";
    }
    return "unknown";
}

OSCReceiver::OSCReceiver(const Clock& clock, double idleTimeoutSeconds, double rateWindowSeconds)
    : clock_(clock), idleTimeout_(idleTimeoutSeconds), rateWindow_(rateWindowSeconds), windowStarted_(clock.now())
{
    senders_.reserve(maximumSenders);
}

OSCReceiver::~OSCReceiver() { stop(); }

std::optional<OSCError> OSCReceiver::start(uint16_t port, bool localOnly, bool allowsAddressReuse)
{
    // joinable stays true until stop joins, even if the thread has already returned, so a second
    // start needs a stop in between.
    if (thread_.joinable() || port == 0) return OSCError::of(OSCError::Kind::invalidPort);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return OSCError::of(OSCError::Kind::invalidPort);
    wakeFD_ = wake;
    uint64_t generation = 0;
    {
        std::lock_guard lock(generationMutex_);
        // Numbers only grow, so after a stop and a new start the old run's number does not match
        // again.
        generation = ++lastGeneration_;
        generation_ = generation;
    }
    publish(OSCListenerState::starting());
    thread_ = std::thread([this, generation, port, localOnly, allowsAddressReuse, wake] {
        pthread_setname_np(pthread_self(), "osc");
        run(generation, port, localOnly, allowsAddressReuse, wake);
    });
    return std::nullopt;
}

void OSCReceiver::stop()
{
    {
        // Cleared first, so a thread still binding finds its number gone and stays silent. One
        // already past that check may still publish, but the join below makes stopped the last
        // state.
        std::lock_guard lock(generationMutex_);
        generation_.reset();
    }
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // The counter is never read back, so the descriptor stays readable and wakes the thread
        // even if this write comes before its poll.
        [[maybe_unused]] const ssize_t written = write(wakeFD_, &one, sizeof one);
        // Join comes before close because the thread polls this descriptor, and a closed number
        // could be reused for something else. It also means nothing is yielded after the streams
        // are finished.
        thread_.join();
        close(wakeFD_);
        wakeFD_ = -1;
    }
    {
        std::lock_guard lock(sendersMutex_);
        senders_.clear();
    }
    commandSubscribers_->finishAll();
    valueSubscribers_->finishAll();
    publish(OSCListenerState::stopped());
}

SubscriberStream<OSCCommand> OSCReceiver::commands()
{
    return commandSubscribers_->subscribe(StreamBufferPolicy::unbounded());
}

SubscriberStream<OSCAddressValue> OSCReceiver::values()
{
    return valueSubscribers_->subscribe(StreamBufferPolicy::unbounded());
}

SubscriberStream<OSCListenerState> OSCReceiver::listenerStates()
{
    return stateSubscribers_->subscribe(StreamBufferPolicy::newest(8), listenerState());
}

OSCListenerState OSCReceiver::listenerState() const
{
    std::lock_guard lock(stateMutex_);
    return listenerState_;
}

size_t OSCReceiver::trackedSenderCount() const
{
    std::lock_guard lock(sendersMutex_);
    return senders_.size();
}

void OSCReceiver::publish(OSCListenerState state)
{
    {
        std::lock_guard lock(stateMutex_);
        listenerState_ = state;
    }
    stateSubscribers_->yield(state);
}

void OSCReceiver::publishIfCurrent(uint64_t generation, OSCListenerState state)
{
    {
        std::lock_guard lock(generationMutex_);
        if (generation_ != generation) return;
    }
    publish(std::move(state));
}

int OSCReceiver::openSocket(uint16_t port, bool localOnly, bool allowsAddressReuse, std::string& error) const
{
    auto fail = [&](int fd) {
        // errno is read before close, which may overwrite it.
        error = std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    };
    const int reuse = allowsAddressReuse ? 1 : 0;
    if (!localOnly) {
        const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0) {
            const int off = 0;
            // Must be set before bind; with it off, IPv4 senders reach this socket too, as mapped
            // addresses.
            if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return fail(fd);
            if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) return fail(fd);
            sockaddr_in6 any{};
            any.sin6_family = AF_INET6;
            any.sin6_addr = in6addr_any;
            any.sin6_port = htons(port);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return fail(fd);
            return fd;
        }
        // Only a system without IPv6 falls through to the IPv4 socket on all interfaces; another
        // error, such as too many open descriptors, is reported.
        if (errno != EAFNOSUPPORT) return fail(-1);
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(-1);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) return fail(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(localOnly ? INADDR_LOOPBACK : INADDR_ANY);
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail(fd);
    return fd;
}

void OSCReceiver::run(uint64_t generation, uint16_t port, bool localOnly, bool allowsAddressReuse, int wakeFD)
{
    std::string error;
    const int socketFD = openSocket(port, localOnly, allowsAddressReuse, error);
    if (socketFD < 0) {
        // A failed listener stays in place until stop.
        publishIfCurrent(generation, OSCListenerState::failed(error));
        pollfd wait{wakeFD, POLLIN, 0};
        while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    publishIfCurrent(generation, OSCListenerState::ready());

    // One byte more than the limit, so a longer datagram is known to be longer
    // even where MSG_TRUNC reports only what was copied.
    std::vector<uint8_t> buffer(maximumDatagramBytes + 1);
    for (;;) {
        pollfd fds[2] = {{wakeFD, POLLIN, 0}, {socketFD, POLLIN, 0}};
        int timeoutMs = -1;
        const double deadline = nextIdleDeadline();
        if (deadline < std::numeric_limits<double>::infinity()) {
            // An injected clock may move without us, so never sleep long while
            // senders wait for their idle check.
            const double wait = std::clamp(deadline - clock_.now(), 0.0, 0.05);
            // Rounded up: 0.4 ms left becomes a 1 ms wait, where truncation would give 0 and spin
            // until the deadline. The clamp makes 50 ms the longest.
            timeoutMs = int(std::ceil(wait * 1000.0));
        }
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) break;
        // Tested ahead of the socket so that stop wins over datagrams still queued.
        if (fds[0].revents != 0) break;
        if (ready > 0 && (fds[1].revents & POLLIN)) readDatagrams(socketFD, localOnly, buffer);
        checkIdleSenders();
    }
    close(socketFD);
}

void OSCReceiver::readDatagrams(int socketFD, bool localOnly, std::vector<uint8_t>& buffer)
{
    // A bounded batch per wake-up, so a flood cannot keep stop waiting.
    for (int i = 0; i < 256; ++i) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = recvfrom(socketFD, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) return;   // EAGAIN: drained; anything else: try again at the next wake-up
        const size_t trueLength = size_t(length);
        // On Linux MSG_TRUNC returns the full length, so a 20,000-byte datagram gives trueLength
        // 20,000 with 16,385 bytes held; the minimum keeps the span inside the buffer.
        const size_t copied = std::min(trueLength, buffer.size());
        handleDatagram(std::span<const uint8_t>(buffer.data(), copied), trueLength, from, fromLength, localOnly);
    }
}

bool OSCReceiver::admitSender(const sockaddr_storage& from)
{
    uint16_t port = 0;
    const auto address = mappedAddress(from, port);
    const double now = clock_.now();
    std::lock_guard lock(sendersMutex_);
    for (auto& sender : senders_) {
        if (sender.port == port && sender.address == address) {
            // nextIdleCheck is left alone: activity does not move the check, it only decides what
            // the check finds.
            sender.lastActivity = now;
            return true;
        }
    }
    // When the table is full newcomers are refused, while the 32 known senders are still heard,
    // until an idle check frees a place.
    if (senders_.size() >= maximumSenders) return false;
    senders_.push_back(Sender{address, port, now, now + idleTimeout_});
    return true;
}

double OSCReceiver::nextIdleDeadline() const
{
    std::lock_guard lock(sendersMutex_);
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& sender : senders_) earliest = std::min(earliest, sender.nextIdleCheck);
    return earliest;
}

void OSCReceiver::checkIdleSenders()
{
    const double now = clock_.now();
    std::lock_guard lock(sendersMutex_);
    // Checks fall every idle period counted from the sender's acceptance, so a
    // silent sender goes between one and two periods after it fell silent.
    std::erase_if(senders_, [&](Sender& sender) {
        if (now < sender.nextIdleCheck) return false;
        // With a 15 s timeout, a sender accepted at 0 and last heard at 1 is kept at 15 (14 s
        // silent), gets its next check at 30 and is dropped there (29 s).
        if (now - sender.lastActivity >= idleTimeout_) return true;
        while (sender.nextIdleCheck <= now) sender.nextIdleCheck += idleTimeout_;
        return false;
    });
}

bool OSCReceiver::admitByRate()
{
    const double now = clock_.now();
    std::lock_guard lock(rateMutex_);
    // The new window starts at this datagram, not on a multiple of the length: with a 1 s window,
    // one arriving at 5.3 after a quiet spell opens 5.3 to 6.3.
    if (now - windowStarted_ >= rateWindow_) {
        windowStarted_ = now;
        packetCount_ = 0;
    }
    if (packetCount_ >= maximumPacketsPerWindow) return false;
    ++packetCount_;
    return true;
}

void OSCReceiver::handleDatagram(std::span<const uint8_t> datagram, size_t trueLength, const sockaddr_storage& from,
                                 socklen_t fromLength, bool localOnly)
{
    // Comes first so that outside senders take no place in the table. Local-only needs no test
    // because its socket is bound to loopback.
    if (!localOnly && !isLocalNetworkSender(reinterpret_cast<const sockaddr*>(&from), fromLength)) return;
    if (!admitSender(from)) return;   // also refreshes the sender's activity
    if (trueLength == 0) return;
    // Empty and oversized datagrams have by now counted as sender activity, but they end before
    // the rate gate and use none of its quota.
    if (trueLength > maximumDatagramBytes) return;
    // Ahead of parsing, so malformed datagrams use up the quota too and a flood costs little
    // parsing.
    if (!admitByRate()) return;
    auto message = parseMessage(datagram);
    if (!message) return;
    // Independent of the command: an address makeCommand rejects can still yield a value, and when
    // both exist the value goes first.
    if (auto value = floatArgument(message->arguments); value && std::isfinite(*value)) {
        valueSubscribers_->yield(OSCAddressValue{message->address, *value});
    }
    auto command = makeCommand(message->address, message->arguments);
    if (!command) return;
    commandSubscribers_->yield(*command);
}

} // namespace velorama
