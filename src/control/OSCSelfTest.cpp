/*
 * Sends one fixed datagram to loopback from a worker thread, keeping at most one worker alive
 * because each send first cancels and joins the last.
 */
#include "control/OSCSelfTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velorama {

OSCSelfTest::~OSCSelfTest() { cancel(); }

void OSCSelfTest::cancel()
{
    if (cancelled_) cancelled_->store(true);
    if (worker_.joinable()) worker_.join();
    cancelled_.reset();
}

void OSCSelfTest::send(uint16_t port)
{
    cancel();
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::thread([port, cancelled = cancelled_] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The only look at the flag: a cancel after this point waits in join until the send and
        // close are done.
        if (!cancelled->load()) {
            sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        close(fd);
    });
}

} // namespace velorama
