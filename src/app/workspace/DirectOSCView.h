#pragma once

// The OSC pane of the Perform panel's OSC tab: switches OSC input on and off,
// opens it to the local network, shows what to enter in a controller app
// (this computer's addresses and the port), sends a test command to the
// computer's own listener, changes the port, and lists every command address,
// the active world's parameter addresses included.
//
// Everything that outlives the pane goes through the control bridge, which
// owns the listener, and the preferences it holds. The pane keeps view state
// only, made afresh with the pane (the host makes it when the tab is shown):
// the port field starts as the stored port and the addresses are read once.
// Nothing polls the network interfaces: they are read on appearing, when
// local-network control changes and by "Refresh address".
//
// Host addresses, the failure message, command addresses, hints and parameter
// titles are drawn as they come, never as a format string or a label.
//
// Main thread only. The bridge and the executor must outlive the pane; the
// "Copied" timer goes with it.

#include "model/catalog/VisualParameterDescriptor.h"
#include "platform/MainExecutor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {
class DirectControlBridge;
}

namespace velorama::ui {

struct DirectOSCViewServices {
    // Puts the text on the desktop's clipboard; none copies nowhere.
    std::function<void(const std::string&)> copyToClipboard;
    // This computer's local network addresses; localNetworkAddresses() when none.
    std::function<std::vector<std::string>()> listAddresses;
};

class DirectOSCView {
public:
    struct Address {
        std::string_view address;
        std::string_view hint;   // empty: no hint line
    };
    // The sixteen command addresses in display order.
    static const std::array<Address, 16>& addresses();

    static constexpr double copiedSeconds = 2.0;
    static constexpr const char* loopbackHost = "127.0.0.1";

    DirectOSCView(DirectControlBridge& bridge, std::vector<VisualParameterDescriptor> parameters,
                  MainExecutor& executor, DirectOSCViewServices services = {});

    // The active world's parameters, passed every frame.
    void setParameters(const std::vector<VisualParameterDescriptor>& parameters);
    const std::vector<VisualParameterDescriptor>& parameters() const { return parameters_; }

    // --- View state ---------------------------------------------------------------
    std::string port = "8000";
    std::optional<std::string> portIssue;
    std::vector<std::string> hosts;
    bool advanced = false;
    bool copied = false;

    // --- Rules ------------------------------------------------------------------
    // An optional single sign, then ASCII digits only, up to 65535; none
    // otherwise. A "-" parses only before zero.
    static std::optional<uint16_t> parsePort(std::string_view text);
    // "127.0.0.1" alone while local-network control is off, else `hosts`
    // (empty: the no-address message shows instead).
    std::vector<std::string> hostRows() const;
    bool showsNoAddress() const;
    std::string storedPortText() const;
    bool canSendTest() const;
    // "Received 12 commands".
    std::string receivedLine() const;

    // --- Operations ---------------------------------------------------------------
    void setOSCEnabled(bool enabled);
    void applyPort();
    void setLocalNetworkAllowed(bool allowed);
    void refreshHosts();
    void retryOSC();
    void sendTest();
    void copyToPasteboard(const std::string& text);

    // Fills the space offered, scrolling.
    void draw();

private:
    void drawStatus(float width);
    void drawConnection(float width);
    void drawAdvanced(float width);

    DirectControlBridge& bridge_;
    MainExecutor& executor_;
    std::vector<VisualParameterDescriptor> parameters_;
    DirectOSCViewServices services_;
    TaskHandle copiedTask_;
};

} // namespace velorama::ui
