/*
 * Copies the system's interface list into plain records and filters those down to a sorted list of
 * addresses. The filter asks nothing of the system, so the same records give the same result.
 */
#include "control/LocalNetworkAddresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace velorama {

namespace {
bool isLocalNetworkInterface(const std::string& name)
{
    // "enp3s0", "eth0" and "wlan0" pass; "lo", "docker0" and "veth1" do not.
    return name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
}
} // namespace

std::vector<std::string> localNetworkAddresses(const std::vector<NetworkInterfaceAddress>& interfaces)
{
    std::vector<std::string> out;
    for (const auto& entry : interfaces) {
        if (!entry.isUp || !entry.isIPv4 || entry.numericAddress.empty()) continue;
        if (!isLocalNetworkInterface(entry.interfaceName)) continue;
        out.push_back(entry.numericAddress);
    }
    std::sort(out.begin(), out.end());
    // unique removes only neighbouring duplicates, so the sort must come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::string> localNetworkAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<NetworkInterfaceAddress> interfaces;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs may list an interface without an address, and reading its family would then
        // dereference null.
        if (!a->ifa_addr || !a->ifa_name) continue;
        NetworkInterfaceAddress entry;
        entry.interfaceName = a->ifa_name;
        entry.isUp = (a->ifa_flags & IFF_UP) != 0;
        entry.isIPv4 = a->ifa_addr->sa_family == AF_INET;
        if (entry.isIPv4) {
            char host[NI_MAXHOST] = {};
            // NI_NUMERICHOST avoids a name lookup. On failure the address stays empty, and the
            // filter drops the entry.
            if (getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
                entry.numericAddress = host;
            }
        }
        interfaces.push_back(std::move(entry));
    }
    freeifaddrs(list);
    return localNetworkAddresses(interfaces);
}

} // namespace velorama
