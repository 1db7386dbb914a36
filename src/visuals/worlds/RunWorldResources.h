#pragma once

// What the two run worlds size and make alike: the record count and terrain
// grid chosen from the scene settings' details (or the quality tier when no
// settings are given), the triangle indices of a grid whose vertices the
// terrain shader derives from their index, and the depth texture that follows
// the target's size.

#include "model/performance/RenderSceneSettings.h"
#include "model/performance/VisualQualityTier.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

namespace gpu {
class Buffer;
class DepthStencilState;
class Device;
class Texture;
}

struct RunWorldSizes {
    int count = 0;     // simulation records
    int columns = 0;
    int rows = 0;

    struct Grid {
        int columns;
        int rows;
    };
    // Low detail (or economy) takes the first entry, medium (standard) the
    // second, high and full (high, ultra) the third: `counts` by the particles
    // detail, `grids` by the geometry detail.
    static RunWorldSizes choose(VisualQualityTier quality, const std::optional<RenderSceneSettings>& settings,
                                const std::array<int, 3>& counts, const std::array<Grid, 3>& grids);
};

// Two triangles per cell over a (columns + 1) × (rows + 1) lattice numbered row
// by row: g, g + 1, g + columns + 1, g + columns + 1, g + 1, g + columns + 2,
// split along the other diagonal in the left half (g, g + 1, g + columns + 2,
// g, g + columns + 2, g + columns + 1). The lattice is mirrored about the run
// as the columns fan out from it: on either side a ridge along the run that
// the widening columns pass runs along the cells' diagonals, not across them.
std::vector<uint32_t> runWorldTerrainIndices(int columns, int rows);
// Those indices in a new shared buffer; throws resourceAllocation(`failure`).
std::shared_ptr<gpu::Buffer> makeRunWorldTerrainIndices(gpu::Device& device, int columns, int rows,
                                                        const std::string& label, const std::string& failure);

// Compare less with writes on (the scene), or less-or-equal with writes off
// (the sky and the blended particles); throws resourceAllocation(`failure`).
std::shared_ptr<gpu::DepthStencilState> makeRunWorldDepthState(gpu::Device& device, bool scene, const std::string& label,
                                                               const std::string& failure);

// Keeps `depth` a Depth32Float texture of the target's size, remaking it when
// it is missing or the size changed; throws resourceAllocation(`failure`).
void ensureRunWorldDepth(gpu::Device& device, std::shared_ptr<gpu::Texture>& depth, const gpu::Texture& target,
                         const std::string& label, const std::string& failure);

} // namespace velorama
