// The OSC pane over the real control bridge and its UDP listener: the port
// rule, where the listener binds as /proc/net/udp shows it, the self-test
// through the pane's button, the host list and the "Copied" timer on the
// main loop's manual clock.

#include "ControlPaneRig.h"

#include "app/workspace/DirectOSCView.h"
#include "support/OSCDatagram.h"
#include "ui/DirectTheme.h"
#include "ui/ImGuiTestWindow.h"
#include "ui/WidgetProbe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace velorama::testing {
namespace {

using ui::DirectOSCView;

// Runs the OSC pane against a control bridge that opens UDP sockets, with only the clipboard and
// the address list replaced by recorders. A port goes from the pane's text field through its
// parser into the preferences, and from there to the listener if OSC is on. Listener starts finish
// later, so tests pump the loop until the state is ready before they look at sockets or counts.
// The kernel's socket tables then give a view of the binding that doesn't depend on what the
// bridge says about itself.
struct OSCPaneRig : ControlPaneRig {
    OSCPaneRig()
    {
        ui::DirectOSCViewServices services;
        // Both callbacks capture this rig, so the view must not outlive the members they touch.
        services.copyToClipboard = [this](const std::string& text) { clipboard.push_back(text); };
        services.listAddresses = [this] {
            // Counting the calls lets a test tell a fresh read from rows the pane had kept.
            ++addressReads;
            return addresses;
        };
        view = std::make_unique<DirectOSCView>(*bridge, std::vector<VisualParameterDescriptor>{}, executor(),
                                               std::move(services));
    }
    // The view goes first, while the base rig's bridge and executor and the recorders below still
    // exist.
    ~OSCPaneRig() { view.reset(); }

    std::vector<std::string> clipboard;
    std::vector<std::string> addresses{"192.168.1.20"};
    int addressReads = 0;
    std::unique_ptr<DirectOSCView> view;
};

// The local addresses of the UDP sockets bound to `port`, as the kernel lists
// them: "0100007F" for 127.0.0.1, "00000000" for every IPv4 interface and 32
// zeros for every IPv6 one (a dual-stack socket).
std::vector<std::string> boundAddresses(uint16_t port)
{
    char wanted[8];
    // The tables write ports as four upper-case hex digits, so 8000 is looked up as 1F40.
    std::snprintf(wanted, sizeof wanted, "%04X", port);
    std::vector<std::string> found;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);   // the header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            // The first field is the slot and the second is the local address with its port, as in
            // 0100007F:1F40; the rest of the row is ignored.
            fields >> slot >> local;
            const auto colon = local.find(':');
            if (colon != std::string::npos && local.substr(colon + 1) == wanted) found.push_back(local.substr(0, colon));
        }
    }
    return found;
}

// Checks the parser alone first, then the same rule through the pane, where a refused text must
// leave the stored port untouched.
TEST(DirectOSCView, ThePortRule)
{
    for (const char* text : {"0", "65536", "-1", "-0", "80a0", "", " 8000", "8000 ", "+", "+-1", "99999999999999999999",
                             "\u0668\u0660\u0660\u0660"})
        EXPECT_FALSE(DirectOSCView::parsePort(text).value_or(0) != 0) << '"' << text << '"';
    // A plus sign and leading zeros are allowed, and a leading zero doesn't mean octal: "08000" is
    // 8000.
    const std::pair<const char*, uint16_t> accepted[] = {{"1", 1}, {"65535", 65535}, {"+8000", 8000}, {"08000", 8000}};
    for (const auto& [text, value] : accepted) EXPECT_EQ(DirectOSCView::parsePort(text), value) << text;

    OSCPaneRig rig;
    EXPECT_EQ(rig.view->port, "8000") << "the stored port as the pane appears";
    for (const char* text : {"0", "65536", "-1", "-0", "80a0", "", " 8000", "8000 "}) {
        rig.view->port = text;
        // Taken before applying, to prove that a refused port causes no write at all, not even one
        // of the same value.
        const int writes = rig.preferences->writeCount();
        rig.view->applyPort();
        EXPECT_EQ(rig.view->portIssue, "Use a port from 1 to 65535.") << '"' << text << '"';
        EXPECT_EQ(rig.preferences->value().oscPort, 8000);
        EXPECT_EQ(rig.preferences->writeCount(), writes);
        EXPECT_EQ(rig.view->port, text) << "the field keeps the text";
    }
    for (const auto& [text, value] : accepted) {
        rig.view->port = text;
        rig.view->applyPort();
        // The first accepted text also has to clear the issue left by the refused ones above.
        EXPECT_EQ(rig.view->portIssue, std::nullopt) << text;
        EXPECT_EQ(rig.preferences->value().oscPort, value);
        EXPECT_EQ(rig.view->storedPortText(), std::to_string(value));
        // The field isn't normalised: after "+8000" it still reads "+8000", while the stored text
        // is "8000".
        EXPECT_EQ(rig.view->port, text);
    }
    EXPECT_EQ(rig.bridge->oscState.get(), OSCListenerState::stopped()) << "nothing started while OSC is off";
}

// Follows one listener through start, widening to the network, restart, retry and stop. Generation
// numbers show whether a restart was asked for, even where the state reads ready both before and
// after.
TEST(DirectOSCView, TheListenerBindsAsTheLocalNetworkSwitchSays)
{
    OSCPaneRig rig;
    // A port that is free now keeps the test clear of other programs and makes the empty socket
    // list below meaningful.
    const uint16_t port = freeUdpPort();
    rig.view->port = std::to_string(port);
    rig.view->applyPort();
    EXPECT_EQ(rig.bridge->oscState.get(), OSCListenerState::stopped()) << "stored, not started";
    EXPECT_TRUE(boundAddresses(port).empty());

    rig.view->setOSCEnabled(true);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->oscState.get() == OSCListenerState::ready(); }))
        << describe(rig.bridge->oscState.get());
    // With the network switch off, the one socket is bound to loopback, which the table shows with
    // its bytes reversed.
    EXPECT_EQ(boundAddresses(port), std::vector<std::string>{"0100007F"});
    EXPECT_EQ(rig.view->hostRows(), std::vector<std::string>{"127.0.0.1"});

    const int reads = rig.addressReads;
    rig.view->setLocalNetworkAllowed(true);
    // Allowing the network reads the addresses once, so the rows can show them without a separate
    // refresh.
    EXPECT_EQ(rig.addressReads, reads + 1);
    EXPECT_EQ(rig.view->hostRows(), rig.addresses);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->oscState.get() == OSCListenerState::ready(); }));
    // The loopback socket of the first start closes on the listener's queue.
    ASSERT_TRUE(rig.pumpUntil([&] { return boundAddresses(port).size() == 1; }));
    const auto everywhere = boundAddresses(port);
    ASSERT_EQ(everywhere.size(), 1u);
    // Either an IPv4 socket or a dual-stack IPv6 one satisfies the rule, since both listen on
    // every interface.
    EXPECT_TRUE(everywhere[0] == "00000000" || everywhere[0] == std::string(32, '0')) << everywhere[0];

    // The same port while on: saved and restarted.
    const int writes = rig.preferences->writeCount();
    const uint64_t generation = rig.bridge->oscGeneration();
    rig.view->applyPort();
    // Applying an unchanged port isn't skipped: it costs exactly one write and moves the
    // generation on.
    EXPECT_EQ(rig.preferences->writeCount(), writes + 1);
    EXPECT_GT(rig.bridge->oscGeneration(), generation);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->oscState.get() == OSCListenerState::ready(); }));

    // Retry restarts only while OSC is enabled.
    const uint64_t beforeRetry = rig.bridge->oscGeneration();
    rig.view->retryOSC();
    EXPECT_GT(rig.bridge->oscGeneration(), beforeRetry);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->oscState.get() == OSCListenerState::ready(); }));
    rig.view->setOSCEnabled(false);
    EXPECT_EQ(rig.bridge->oscState.get(), OSCListenerState::stopped());
    const uint64_t offGeneration = rig.bridge->oscGeneration();
    rig.view->retryOSC();
    rig.view->setLocalNetworkAllowed(false);
    // With OSC off, neither retry nor the network switch may start a listener, so the generation
    // stands still.
    EXPECT_EQ(rig.bridge->oscGeneration(), offGeneration);
    EXPECT_EQ(rig.bridge->oscState.get(), OSCListenerState::stopped());
}

TEST(DirectOSCView, TheHostListIsReadOnlyWhenAsked)
{
    OSCPaneRig rig;
    EXPECT_EQ(rig.addressReads, 1) << "read as the pane appears";
    // Written straight to the preferences, going round the pane's own switch, which would have
    // read the addresses again.
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.oscLAN = true; });
    rig.addresses = {};
    EXPECT_EQ(rig.view->hostRows(), std::vector<std::string>{"192.168.1.20"}) << "not read again by itself";
    rig.view->refreshHosts();
    EXPECT_EQ(rig.addressReads, 2);
    // The notice needs both network access and an empty list; turning the network off below
    // removes it although the list is still empty.
    EXPECT_TRUE(rig.view->showsNoAddress());
    rig.preferences->updateValue([](DirectPreferenceDocument& d) { d.oscLAN = false; });
    EXPECT_FALSE(rig.view->showsNoAddress());
    EXPECT_EQ(rig.view->hostRows(), std::vector<std::string>{"127.0.0.1"});
}

// The timer belongs to the copy that made the label appear, and a later copy neither restarts nor
// lengthens it.
TEST(DirectOSCView, CopiedGoesTwoSecondsAfterTheCopyThatShowedIt)
{
    OSCPaneRig rig;
    auto& clock = rig.rig.clock;
    rig.view->copyToPasteboard("127.0.0.1");
    EXPECT_TRUE(rig.view->copied);
    clock.advance(1.0);
    rig.settle();
    // Copied at 1.0 s: the clipboard gets the new text, but the label still ends by the first
    // copy's time.
    rig.view->copyToPasteboard("/velorama/next");
    EXPECT_EQ(rig.clipboard, (std::vector<std::string>{"127.0.0.1", "/velorama/next"}));
    // Reaches 1.99 s, just short of the limit; the next step of 0.02 s takes it to 2.01 s.
    clock.advance(0.99);
    rig.settle();
    EXPECT_TRUE(rig.view->copied);
    clock.advance(0.02);
    rig.settle();
    EXPECT_FALSE(rig.view->copied) << "2 s after the first copy";
    rig.view->copyToPasteboard("x");
    rig.view.reset();   // the timer goes with the pane
    // Runs past the time at which the pending timer would have fired, with its pane already
    // destroyed.
    clock.advance(3.0);
    rig.settle();
}

// Draws the pane in a tall, narrow window and clicks its controls by identifier, on top of the
// same rig as the tests above.
class OSCPaneWindow : public ::testing::Test {
protected:
    OSCPaneWindow()
    {
        ui::DirectTheme::installFonts(*ImGui::GetIO().Fonts, 1.0f);
        ui::DirectTheme::applyStyle(ImGui::GetStyle());
    }
    void click(const char* identifier)
    {
        window.frame(widgets);
        const auto rect = probe.rect(identifier);
        ASSERT_TRUE(rect) << identifier << " was not drawn";
        window.click(rect->center(), widgets);
    }

    ImGuiTestWindow window{360, 1600};
    ui::WidgetProbe probe;
    OSCPaneRig rig;
    std::function<void()> widgets = [this] { rig.view->draw(); };
};

TEST_F(OSCPaneWindow, TheTestButtonCountsAndMovesTheWorld)
{
    // Sets a free port while OSC is still off, so the first start already uses it and stays on
    // loopback.
    rig.preferences->updateValue([](DirectPreferenceDocument& d) {
        d.oscPort = freeUdpPort();
        d.oscLAN = false;
    });
    click("direct.oscTest");
    // The click lands on a drawn button, yet nothing is counted because no listener is running.
    EXPECT_EQ(rig.bridge->receivedOSCCount.get(), 0) << "disabled while stopped";

    click("direct.oscEnabled");
    ASSERT_TRUE(rig.preferences->value().oscEnabled);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->oscState.get() == OSCListenerState::ready(); }));
    const auto before = rig.active();
    click("direct.oscTest");
    // The command comes back through the UDP listener, so the count changes only once the loop has
    // been pumped.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->receivedOSCCount.get() == 1; }));
    EXPECT_NE(rig.active(), before) << "the show moved to the next world";
    EXPECT_EQ(rig.view->receivedLine(), "Received 1 commands");

    // The count survives switching OSC off and on.
    click("direct.oscEnabled");
    EXPECT_EQ(rig.bridge->oscState.get(), OSCListenerState::stopped());
    click("direct.oscEnabled");
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->oscState.get() == OSCListenerState::ready(); }));
    // Read before another test command is sent, so that a count reset by the restart can't be
    // hidden by a new arrival.
    EXPECT_EQ(rig.bridge->receivedOSCCount.get(), 1);
    click("direct.oscTest");
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.bridge->receivedOSCCount.get() == 2; }));

    // The copy buttons reach the clipboard seam; the address rows show with Advanced.
    click("direct.oscCopyHost");
    EXPECT_EQ(rig.clipboard, std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(rig.view->copied);
    rig.view->advanced = true;
    // The probe reports the advanced rows only after a frame has been drawn with the flag set.
    window.frame(widgets);
    EXPECT_TRUE(probe.rect("direct.oscPort"));
    EXPECT_TRUE(probe.rect("direct.oscCopyAddress"));
}

} // namespace
} // namespace velorama::testing
