/*
 * Decodes the identity fields of a raw EDID block from their fixed offsets, then scans the
 * descriptors for the monitor's name. Only a short block or a wrong header fails the parse; a
 * missing name leaves that field empty.
 */
#include "platform/window/Edid.h"

#include <algorithm>

namespace velorama {

std::optional<Edid> Edid::parse(std::span<const uint8_t> block)
{
    static constexpr uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    if (block.size() < 128 || !std::equal(header, header + 8, block.begin())) return std::nullopt;

    Edid edid;
    // Three 5-bit letters, 1 = 'A', big-endian.
    const unsigned packed = unsigned(block[8]) << 8 | block[9];
    // The first letter sits highest. For bytes 0x10 0xAC the shifts give 4, 5 and 12, so "DEL"; a
    // value outside 1 to 26 becomes '?'.
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (packed >> shift) & 0x1f;
        edid.vendor.push_back(letter >= 1 && letter <= 26 ? char('A' + letter - 1) : '?');
    }
    // Product and serial are little-endian, unlike the vendor code above.
    edid.product = static_cast<uint16_t>(block[10] | block[11] << 8);
    edid.serial = uint32_t(block[12]) | uint32_t(block[13]) << 8 | uint32_t(block[14]) << 16 | uint32_t(block[15]) << 24;

    // Four 18-byte descriptors; a display descriptor starts with three zero bytes, then its tag.
    for (size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const uint8_t* d = block.data() + offset;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xfc) continue;
        std::string name;
        // The text fills at most 13 bytes and ends early at a newline; the padding spaces are
        // trimmed below.
        for (int i = 5; i < 18 && d[i] != '\n'; ++i)
            if (d[i] >= 0x20 && d[i] < 0x7f) name.push_back(char(d[i]));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        edid.name = name;
        break;
    }
    return edid;
}

} // namespace velorama
