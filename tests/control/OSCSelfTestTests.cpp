// The OSC connection test's datagram and the local address list.

#include "control/LocalNetworkAddresses.h"
#include "control/OSCReceiver.h"
#include "control/OSCSelfTest.h"
#include "support/OSCDatagram.h"

#include <gtest/gtest.h>

#include <thread>

namespace velorama {
namespace {

TEST(OSCSelfTest, SendsTheTwentyByteNextMessageToTheListener)
{
    const auto expected = testing::OSCDatagram::bare("/velorama/next").bytes;
    // The length follows from OSC padding: the 14 characters of the address fill up to 16 bytes
    // with zeros, and the lone comma of an empty type tag fills 4 more, 20 in all.
    ASSERT_EQ(std::vector<uint8_t>(OSCSelfTest::message.begin(), OSCSelfTest::message.end()), expected);

    OSCReceiver receiver;
    auto commands = receiver.commands();
    const uint16_t port = testing::freeUdpPort();
    ASSERT_EQ(receiver.start(port, true, false), std::nullopt);
    // Waits about 2.5 s at least before giving up, and does not fail by itself; a listener that
    // never got ready shows as a missing command below.
    for (int i = 0; i < 500 && receiver.listenerState() != OSCListenerState::ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    OSCSelfTest test;
    test.send(port);
    auto command = commands.next(5.0);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(describe(*command), "performance(nextVisual)");
    test.send(port);   // a second press replaces the first
    test.cancel();
}

TEST(LocalNetworkAddresses, KeepsWiredAndWirelessIPv4AddressesThatAreUp)
{
    const std::vector<NetworkInterfaceAddress> interfaces = {
        {"lo", true, true, "127.0.0.1"},
        {"eth0", false, true, "10.0.0.5"},
        {"wlp2s0", true, true, "192.168.1.20"},
        {"wlp2s0", true, false, "fe80::1"},
        {"docker0", true, true, "172.17.0.1"},
        {"enp3s0", true, true, "192.168.1.7"},
        {"enp3s0", true, true, "192.168.1.20"},
        {"eth1", true, true, "10.1.0.2"},
    };
    EXPECT_EQ(localNetworkAddresses(interfaces),
              (std::vector<std::string>{"10.1.0.2", "192.168.1.20", "192.168.1.7"}));
    // Reads the real machine's interfaces, so only a property that also holds for an empty list
    // can be checked.
    for (const auto& address : localNetworkAddresses()) EXPECT_NE(address, "127.0.0.1");
}

} // namespace
} // namespace velorama
