#pragma once

// What a built world backend depends on: the world, the tier asked for, the
// fluid detail and the scene settings that shape a backend. Two requests with
// equal keys may share one backend. Forest wind and falling leaves are kept
// out (always false here): they change nothing a backend builds.

#include "model/performance/RenderSceneSettings.h"
#include "model/performance/VisualQualityTier.h"
#include "model/catalog/VisualSystemID.h"
#include "rendering/FluidFieldDetail.h"

#include <cstddef>
#include <functional>

namespace velorama {

struct VisualBackendKey {
    VisualSystemID systemID;
    VisualQualityTier quality = VisualQualityTier::ultra;
    FluidFieldDetail fluidDetail = FluidFieldDetail::detailed;
    RenderDetail simulation = RenderDetail::full;
    RenderDetail geometry = RenderDetail::full;
    RenderDetail particles = RenderDetail::full;
    RenderDetail atmosphere = RenderDetail::full;
    SourcedWorldSettings worldDetail;
    ForestRenderingSettings forest;

    // An absent world detail counts as {off, supporting objects, 1024}; an
    // absent forest as {off, 1024, supporting objects, 1024, no wind, no leaves}.
    static VisualBackendKey make(const VisualSystemID& world, VisualQualityTier quality, FluidFieldDetail fluidDetail,
                                 const RenderSceneSettings& settings);

    bool operator==(const VisualBackendKey&) const = default;
};

size_t hashValue(const VisualBackendKey& key);

} // namespace velorama

template <> struct std::hash<velorama::VisualBackendKey> {
    size_t operator()(const velorama::VisualBackendKey& key) const noexcept { return velorama::hashValue(key); }
};
