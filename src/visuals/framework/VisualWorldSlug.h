#pragma once

// The slug of a world: its identifier after the last dot ("tidal-horizon" for
// "local.tolvik.velorama.visual.tidal-horizon"). The framework's per-world
// tables compare slugs, so a world keeps its tuning under either prefix.

#include "model/catalog/VisualSystemID.h"

#include <string_view>

namespace velorama {

inline std::string_view visualWorldSlug(const VisualSystemID& world)
{
    const std::string_view raw = world.rawValue();
    const size_t dot = raw.rfind('.');
    return dot == std::string_view::npos ? raw : raw.substr(dot + 1);
}

} // namespace velorama
