/*
 * Gathers the settings that shape a world backend into a comparable key and hashes it, so that
 * requests with equal keys can share one backend.
 */
#include "output/VisualBackendKey.h"

namespace velorama {

VisualBackendKey VisualBackendKey::make(const VisualSystemID& world, VisualQualityTier quality,
                                        FluidFieldDetail fluidDetail, const RenderSceneSettings& settings)
{
    // The initialisers are positional and must follow the field order of VisualBackendKey. The
    // last two stand in for absent optional settings.
    VisualBackendKey key{world, quality, fluidDetail, settings.simulation, settings.geometry, settings.particles,
                         settings.atmosphere, SourcedWorldSettings{false, true, 1024},
                         ForestRenderingSettings{false, 1024, true, 1024, false, false}};
    if (settings.sourcedWorldDetail) key.worldDetail = *settings.sourcedWorldDetail;
    if (settings.sourcedForest) key.forest = *settings.sourcedForest;
    // Cleared after the copy above, which may have set them; otherwise toggling wind would change
    // the key.
    key.forest.wind = false;
    key.forest.fallingLeaves = false;
    return key;
}

size_t hashValue(const VisualBackendKey& key)
{
    size_t h = std::hash<std::string>{}(key.systemID.rawValue());
    // Each step depends on the running hash, so field order matters.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(size_t(key.quality));
    mix(size_t(key.fluidDetail));
    mix(size_t(key.simulation));
    mix(size_t(key.geometry));
    mix(size_t(key.particles));
    mix(size_t(key.atmosphere));
    mix(hashValue(key.worldDetail));
    mix(hashValue(key.forest));
    return h;
}

} // namespace velorama
