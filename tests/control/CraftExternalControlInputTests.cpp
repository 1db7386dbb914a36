// Craft's own controller input: values arrive under their keys, and
// destroying it leaves no receiver thread and no bound socket behind.

#include "control/CraftExternalControlInput.h"
#include "support/OSCDatagram.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <thread>

namespace velorama {
namespace {

// Counts this process's threads by the name the kernel holds, read from /proc, so it works on
// Linux only. If the directory can't be opened, the result is 0.
int threadsNamed(const std::string& name)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        if (text == name) ++count;
    }
    if (tasks) closedir(tasks);
    return count;
}

// The probe doesn't set address reuse, so it fails while another socket holds the port. It closes
// its own socket at once and leaves the port free.
bool canBind(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

TEST(CraftExternalControlInput, FeedsOSCValuesAndTearsDownBothInputs)
{
    MainExecutor executor;
    const uint16_t port = testing::freeUdpPort();
    // Later counts are compared with this one, so "osc" threads that already exist don't matter.
    const int oscThreadsBefore = threadsNamed("osc");
    std::vector<std::pair<std::string, double>> seen;
    {
        CraftExternalControlInput input(executor, MIDIBackend::jack);
        input.onOSC = [&](const std::string& key, double value) { seen.emplace_back(key, value); };
        input.setOSCEnabled(true, port, true);
        // Waits up to 500 × 5 ms, about 2.5 s. UDP doesn't resend, so a datagram sent before the
        // listener is ready could be lost.
        for (int i = 0; i < 500 && input.osc().listenerState() != OSCListenerState::ready(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        testing::UdpSender sender;
        sender.send(testing::OSCDatagram::withFloat("/craft/knob", 0.25f).bytes, port);
        for (int i = 0; i < 500 && seen.empty(); ++i) {
            executor.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(canBind(port));
        EXPECT_EQ(threadsNamed("osc"), oscThreadsBefore + 1);
    }
    // 0.25 is exact in both float and double, so plain equality holds.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>>{{"/craft/knob", 0.25}}));
    EXPECT_EQ(threadsNamed("osc"), oscThreadsBefore);
    EXPECT_EQ(threadsNamed("midi-hotplug"), 0);
    EXPECT_TRUE(canBind(port)) << "the socket is closed";
    // Work still queued must not touch the destroyed input.
    executor.pump();
}

} // namespace
} // namespace velorama
