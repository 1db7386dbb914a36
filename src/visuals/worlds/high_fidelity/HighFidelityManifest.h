#pragma once

// The seven high-fidelity worlds and what each can do.

#include "model/catalog/VisualSystemID.h"
#include "visuals/worlds/high_fidelity/HighFidelityCapability.h"

#include <optional>
#include <set>

namespace velorama {

struct HighFidelityManifest {
    VisualSystemID systemID;
    std::set<HighFidelityCapability> capabilities;

    bool operator==(const HighFidelityManifest&) const = default;

    // The manifest of aurora-loom, worldheart, obsidian-dunes,
    // eclipse-reservoir, mirror-monsoon, basalt-pilgrimage or umbra-membrane;
    // nothing for any other world.
    static std::optional<HighFidelityManifest> forWorld(const VisualSystemID& systemID);
};

} // namespace velorama
