/*
 * Builds a display's identity around a UUID derived from text, so the same text gives the same
 * UUID each time. The text comes from the EDID when there is one, and otherwise from the output or
 * display name.
 */
#include "platform/window/DisplayIdentity.h"

#include "platform/Uuid.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace velorama {

bool isBuiltInConnector(std::string_view outputName)
{
    // Compares prefixes without regard to case, so "edp-1" counts as built in.
    const auto startsWith = [&](std::string_view prefix) {
        if (outputName.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(outputName[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
        return true;
    };
    return startsWith("eDP") || startsWith("LVDS") || startsWith("DSI");
}

DisplayIdentity displayIdentity(uint32_t outputID, std::string_view outputName, const std::optional<Edid>& edid)
{
    DisplayIdentity identity;
    identity.number = outputID;
    identity.builtIn = isBuiltInConnector(outputName);
    if (edid) {
        std::array<char, 64> key{};
        // Vendor "ABC", product 0x12 and serial 3 give "ABC:0012:00000003". The connector is not
        // part of the key, so the UUID follows a monitor to another output; without an EDID it
        // follows the output name.
        std::snprintf(key.data(), key.size(), "%s:%04X:%08X", edid->vendor.c_str(), unsigned(edid->product), unsigned(edid->serial));
        identity.uuid = Uuid::nameBased(key.data()).toString();
        identity.name = edid->name.empty() ? std::string(outputName) : edid->name;
    } else {
        identity.uuid = Uuid::nameBased(outputName).toString();
        identity.name = outputName;
    }
    return identity;
}

DisplayIdentity displayIdentityFromName(std::string_view displayName)
{
    DisplayIdentity identity;
    const Uuid uuid = Uuid::nameBased(displayName);
    identity.uuid = uuid.toString();
    // Packs the first four UUID bytes with the highest first: 12, 34, 56, 78 in hex become
    // 0x12345678. Each is widened before its shift, as a byte promoted to int could overflow at 24
    // bits.
    identity.number = uint32_t(uuid.bytes[0]) << 24 | uint32_t(uuid.bytes[1]) << 16 | uint32_t(uuid.bytes[2]) << 8 | uuid.bytes[3];
    identity.name = displayName;
    return identity;
}

std::string displayResolutionText(const Screen& screen)
{
    return std::to_string(screen.width) + " \u00d7 " + std::to_string(screen.height);
}

} // namespace velorama
