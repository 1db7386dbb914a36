#pragma once

// The OSC pane's connection test: one "/velorama/next" message with an empty
// type tag string (exactly 20 bytes) sent from a worker to 127.0.0.1 on the
// listener's port, after which the socket is closed. Starting a new test or
// destroying this object cancels one still under way.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace velorama {

class OSCSelfTest final {
public:
    static constexpr std::array<uint8_t, 20> message = {0x2f, 0x76, 0x65, 0x6c, 0x6f, 0x72, 0x61, 0x6d, 0x61, 0x2f,
                                                        0x6e, 0x65, 0x78, 0x74, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00};

    OSCSelfTest() = default;
    ~OSCSelfTest();
    OSCSelfTest(const OSCSelfTest&) = delete;
    OSCSelfTest& operator=(const OSCSelfTest&) = delete;

    // Cancels the earlier test, then sends on a worker.
    void send(uint16_t port);
    void cancel();

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::thread worker_;
};

} // namespace velorama
