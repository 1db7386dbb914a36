/*
 * Maps a world's identifier to its capability set by stripping a fixed prefix and matching the
 * rest exactly. Two base sets cover the worlds, and one world extends its base.
 */
#include "visuals/worlds/high_fidelity/HighFidelityManifest.h"

#include <string_view>

namespace velorama {

std::optional<HighFidelityManifest> HighFidelityManifest::forWorld(const VisualSystemID& systemID)
{
    using C = HighFidelityCapability;
    constexpr std::string_view prefix = "local.tolvik.velorama.visual.";
    const std::string& raw = systemID.rawValue();
    // An identifier shorter than the prefix compares unequal rather than throwing, so the substr
    // below always starts within the string.
    if (raw.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string_view slug = std::string_view(raw).substr(prefix.size());

    const std::set<C> fabric{C::localizedMusicalForces, C::spatialGrid,     C::volumetricLighting, C::stylizedPBR,
                             C::persistentWorld,        C::xpbdFabric,      C::cinematicTemporal};
    const std::set<C> material{C::localizedMusicalForces, C::spatialGrid,     C::materialSurface, C::volumetricLighting,
                               C::stylizedPBR,            C::persistentWorld, C::cinematicTemporal};
    if (slug == "aurora-loom" || slug == "umbra-membrane") return HighFidelityManifest{systemID, fabric};
    if (slug == "worldheart") {
        // Copied because the base set is const; the two additions bring it to nine capabilities,
        // all but xpbdFabric.
        auto capabilities = material;
        capabilities.insert({C::thermalMagma, C::sdfTopology});
        return HighFidelityManifest{systemID, capabilities};
    }
    if (slug == "obsidian-dunes" || slug == "eclipse-reservoir" || slug == "mirror-monsoon" ||
        slug == "basalt-pilgrimage")
        return HighFidelityManifest{systemID, material};
    // A known prefix with an unlisted slug ends here, the same result as a foreign prefix.
    return std::nullopt;
}

} // namespace velorama
