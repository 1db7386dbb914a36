#pragma once

// The fixed ports of each node kind. A port is named after the kind of data
// it carries; the codes are the ones the compiler's GPU routes carry.

#include "craft/model/CraftNodeKind.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velorama {

enum class CraftPortType : uint32_t { image = 0, geometry = 1, particles = 2, motion = 3, scalar = 4 };

struct CraftPort {
    std::string_view name;
    CraftPortType type;
};

namespace craftPorts {

std::string_view name(CraftPortType type);
std::span<const CraftPort> inputs(CraftNodeKind kind);
std::span<const CraftPort> outputs(CraftNodeKind kind);
std::optional<CraftPortType> input(CraftNodeKind kind, std::string_view port);
std::optional<CraftPortType> output(CraftNodeKind kind, std::string_view port);
// An output may feed an input of its own type; a motion input takes any type.
bool canFeed(CraftPortType source, CraftPortType destination);

} // namespace craftPorts
} // namespace velorama
