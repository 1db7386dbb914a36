/*
 * Checks how radio output sinks are listed, chosen and switched, against a private PulseTestServer
 * started by each test. Changes to the server go through pactl, while the code under test works
 * through its own PulseClient, so results are compared with what the server itself reports.
 * Refusals are compared by their exact message text, which failureOf takes from the thrown
 * RadioFailure.
 */
#include "radio/RadioOutputDevice.h"

#include "platform/audio/PulsePlaybackStream.h"
#include "radio/RadioFailure.h"
#include "support/PulseTestServer.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <sstream>

using namespace velorama;
using velorama::testing::PulseTestServer;

namespace {

// The sink index each sink input plays on, from `pactl list short sink-inputs`.
std::vector<uint32_t> sinksOfInputs(const PulseTestServer& server)
{
    std::vector<uint32_t> sinks;
    std::istringstream lines(server.pactl({"list", "short", "sink-inputs"}).output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        uint32_t input = 0, sink = 0;
        // The first column is the sink input's own index, read only to reach the sink in the
        // second. A line without two leading numbers adds nothing.
        if (fields >> input >> sink) sinks.push_back(sink);
    }
    return sinks;
}

// Returns an empty string when body finishes normally, so a missing failure shows up as a text
// mismatch. Exceptions other than RadioFailure pass through and fail the test.
std::string failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const RadioFailure& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(RadioOutputDevice, ListsSinksOnlyAndSelectsByNameOrTheCurrentDefault)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    server.pactl({"load-module", "module-null-sink", "sink_name=radioB", "sink_properties=device.description=Radio-B"});
    PulseClient client;

    const auto devices = radioOutputDevices(client);
    std::vector<std::string> uids;
    for (const auto& d : devices) uids.push_back(d.uid);
    EXPECT_EQ(uids, (std::vector<std::string>{"vnull", "vmicsink", "radioB"})); // no sources, no monitors
    for (const auto& sink : client.sinks()) {
        const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.uid == sink.name; });
        ASSERT_NE(it, devices.end());
        EXPECT_EQ(it->id, sink.index);
        EXPECT_EQ(it->name, sink.description);
    }
    EXPECT_EQ(devices.back().name, "Radio-B");

    EXPECT_EQ(selectRadioOutput(client, "radioB"), "radioB");
    EXPECT_EQ(selectRadioOutput(client, std::nullopt), "vnull");
    // The same client is used before and after this change, so an answer remembered from the
    // previous call would fail the next check.
    server.pactl({"set-default-sink", "radioB"});
    EXPECT_EQ(selectRadioOutput(client, std::nullopt), "radioB"); // the default at the time of the call
    EXPECT_EQ(failureOf([&] { selectRadioOutput(client, "gone"); }), "The selected radio output isn’t connected.");
    // A monitor is a source, so its name must be refused just like an unknown one.
    EXPECT_EQ(failureOf([&] { selectRadioOutput(client, "vnull.monitor"); }),
              "The selected radio output isn’t connected.");
}

TEST(RadioOutputDevice, MovesAPlayingStreamAndKeepsItWhereItWasWhenRefused)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    std::string moduleB =
        server.pactl({"load-module", "module-null-sink", "sink_name=radioB", "sink_properties=device.description=Radio-B"})
            .output;
    // pactl prints the new module's index with a line break, which must go before it serves as an
    // argument: "7\n" becomes "7". Empty output stays empty, since npos + 1 is 0.
    moduleB.erase(moduleB.find_last_not_of(" \n") + 1);
    PulseClient client;
    // Both indexes are read while both sinks exist, because radioB is unloaded later.
    const auto sinkA = client.sink("vnull"), sinkB = client.sink("radioB");
    ASSERT_TRUE(sinkA && sinkB);

    PulsePlaybackStream playback(client, "Velorama Radio", {44100, 2});
    playback.connect("vnull", 0.2);
    playback.waitUntilPlaying();
    EXPECT_EQ(sinksOfInputs(server), std::vector<uint32_t>{sinkA->index});

    moveRadioOutput(client, playback.serverIndex(), "radioB");
    EXPECT_EQ(sinksOfInputs(server), std::vector<uint32_t>{sinkB->index});

    EXPECT_EQ(failureOf([&] { moveRadioOutput(client, playback.serverIndex(), "nowhere"); }),
              "Couldn’t use the selected radio output (" + std::to_string(PA_ERR_NOENTITY) + ").");
    EXPECT_EQ(sinksOfInputs(server), std::vector<uint32_t>{sinkB->index});

    // A sink that has just gone away refuses the same way.
    moveRadioOutput(client, playback.serverIndex(), "vnull");
    // The stream is already back on vnull, so unloading radioB removes only the move's target.
    server.pactl({"unload-module", moduleB});
    EXPECT_EQ(failureOf([&] { moveRadioOutput(client, playback.serverIndex(), "radioB"); }),
              "Couldn’t use the selected radio output (" + std::to_string(PA_ERR_NOENTITY) + ").");
    EXPECT_EQ(sinksOfInputs(server), std::vector<uint32_t>{sinkA->index});
    playback.disconnect();
}

TEST(RadioOutputDevice, ListingWithoutAServerIsEmpty)
{
    PulseTestServer server;
    ASSERT_TRUE(server.isRunning()) << server.error();
    PulseClient client("Velorama", {}, 1.0);
    // The client was built while the server ran, so this covers a server lost afterwards.
    server.crash();
    EXPECT_TRUE(radioOutputDevices(client).empty());
}
