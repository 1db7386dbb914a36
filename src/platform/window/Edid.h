#pragma once

// The parts of a monitor's EDID block that identify it: who made it, which model
// and which unit, and the name the maker gave it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velorama {

struct Edid {
    std::string vendor;     // three-letter manufacturer code, "DEL"
    uint16_t product = 0;
    uint32_t serial = 0;
    std::string name;       // the monitor-name descriptor; empty when the block has none

    // Nothing unless the block is at least 128 bytes and starts with the EDID header.
    static std::optional<Edid> parse(std::span<const uint8_t> block);

    bool operator==(const Edid&) const = default;
};

} // namespace velorama
