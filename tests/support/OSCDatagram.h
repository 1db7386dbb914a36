/*
 * Appends OSC fields to a byte vector and sends such vectors over UDP. Each builder call returns
 * the object, so address, type tags and arguments chain in the order they go out. Nothing checks
 * that tags and arguments agree, which is how a test can build a broken message.
 */
#pragma once

// Builds OSC datagrams byte by byte for tests, including malformed ones, and
// sends them over UDP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace velorama::testing {

class OSCDatagram {
public:
    // A padded string: the text, a NUL, and NULs up to a multiple of 4.
    OSCDatagram& text(std::string_view s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        // The NUL comes before the padding test, so a text of 3 bytes takes 4 and one of 4 takes
        // 8. Padding counts from the start of the datagram, not of the string.
        bytes.push_back(0);
        while (bytes.size() % 4) bytes.push_back(0);
        return *this;
    }
    OSCDatagram& int32(int32_t v) { return word(uint32_t(v)); }
    // Keeps the float's bit pattern: 1.0f goes out as 3F 80 00 00.
    OSCDatagram& float32(float v) { return word(std::bit_cast<uint32_t>(v)); }
    OSCDatagram& word(uint32_t v)
    {
        // Most significant byte first whatever the host's order: 0x01020304 becomes 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
        return *this;
    }
    // Adds no padding, so it can leave the next field off its 4-byte boundary.
    OSCDatagram& raw(std::initializer_list<uint8_t> b)
    {
        bytes.insert(bytes.end(), b);
        return *this;
    }

    // Common shapes.
    static OSCDatagram withFloat(std::string_view address, float v) { return OSCDatagram().text(address).text(",f").float32(v); }
    static OSCDatagram withInt(std::string_view address, int32_t v) { return OSCDatagram().text(address).text(",i").int32(v); }
    static OSCDatagram withText(std::string_view address, std::string_view v) { return OSCDatagram().text(address).text(",s").text(v); }
    // The lone comma is a type tag string that announces no arguments.
    static OSCDatagram bare(std::string_view address) { return OSCDatagram().text(address).text(","); }

    std::vector<uint8_t> bytes;
};

// A UDP socket bound to `fromAddress` (any port), for sending test datagrams.
class UdpSender {
public:
    explicit UdpSender(const char* fromAddress = "127.0.0.1")
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, fromAddress, &local.sin_addr);
        // The port is still 0 here, so the system picks one.
        bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    ~UdpSender()
    {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool send(const std::vector<uint8_t>& bytes, uint16_t port, const char* toAddress = "127.0.0.1") const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, toAddress, &to.sin_addr);
        // True means the system took the whole datagram, not that it arrived.
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to)
            == ssize_t(bytes.size());
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A UDP port that was free a moment ago on 127.0.0.1.
inline uint16_t freeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    // Replaces the 0 given to bind() with the port the system chose, in network byte order.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace velorama::testing
