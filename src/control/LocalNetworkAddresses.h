#pragma once

// The machine's IPv4 addresses that OSC senders on the local network can
// reach: those of interfaces that are up and whose names are Linux's wired or
// wireless ones ("en…", "eth…", "wl…"), de-duplicated and sorted. Loopback,
// bridges and containers' interfaces are left out.

#include <string>
#include <vector>

namespace velorama {

struct NetworkInterfaceAddress {
    std::string interfaceName;
    bool isUp = false;
    bool isIPv4 = false;
    std::string numericAddress;
};

// The rule over a given interface list.
std::vector<std::string> localNetworkAddresses(const std::vector<NetworkInterfaceAddress>& interfaces);
// The rule over this machine's interfaces (getifaddrs).
std::vector<std::string> localNetworkAddresses();

} // namespace velorama
