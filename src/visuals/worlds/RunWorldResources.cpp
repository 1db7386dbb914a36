/*
 * Chooses how many records and grid cells a run world uses and makes the GPU objects that go with
 * them. The grid's indices are computed on the CPU and uploaded as one buffer, while the depth
 * texture is compared with the target at each call and replaced when the size differs. The makers
 * turn both an exception and a null result into one resourceAllocation error carrying the caller's
 * text.
 */
#include "visuals/worlds/RunWorldResources.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <exception>

namespace velorama {

namespace {

int detailSlot(RenderDetail detail)
{
    switch (detail) {
    case RenderDetail::low: return 0;
    case RenderDetail::medium: return 1;
    case RenderDetail::high:
    case RenderDetail::full: return 2;
    }
    // Reached only by a value outside the enumerators, which then takes the largest size.
    return 2;
}

int tierSlot(VisualQualityTier quality)
{
    switch (quality) {
    case VisualQualityTier::economy: return 0;
    case VisualQualityTier::standard: return 1;
    case VisualQualityTier::high:
    case VisualQualityTier::ultra: return 2;
    }
    return 2;
}

} // namespace

RunWorldSizes RunWorldSizes::choose(VisualQualityTier quality, const std::optional<RenderSceneSettings>& settings,
                                    const std::array<int, 3>& counts, const std::array<Grid, 3>& grids)
{
    // The two details are independent: low particles with full geometry pair the first count with
    // the third grid. Once settings are given, the quality tier has no effect.
    const int countSlot = settings ? detailSlot(settings->particles) : tierSlot(quality);
    const int gridSlot = settings ? detailSlot(settings->geometry) : tierSlot(quality);
    return {counts[size_t(countSlot)], grids[size_t(gridSlot)].columns, grids[size_t(gridSlot)].rows};
}

std::vector<uint32_t> runWorldTerrainIndices(int columns, int rows)
{
    std::vector<uint32_t> indices;
    indices.reserve(size_t(columns) * size_t(rows) * 6);
    // A row has one more vertex than it has cells. With 4 columns the stride is 5, so the cell at
    // row 1, column 2 has corners 7, 8, 12 and 13.
    const auto stride = uint32_t(columns + 1);
    for (uint32_t r = 0; r < uint32_t(rows); ++r) {
        for (uint32_t c = 0; c < uint32_t(columns); ++c) {
            const uint32_t g = r * stride + c;
            // True when the cell's centre lies left of the middle. With 4 columns, cells 0 and 1
            // take the first split and 2 and 3 the second; with 5, the middle cell 2 takes the
            // second. Both splits wind their triangles the same way, which any change has to
            // preserve.
            if (2 * c + 1 < uint32_t(columns))
                indices.insert(indices.end(), {g, g + 1, g + stride + 1, g, g + stride + 1, g + stride});
            else
                indices.insert(indices.end(), {g, g + 1, g + stride, g + stride, g + 1, g + stride + 1});
        }
    }
    return indices;
}

std::shared_ptr<gpu::Buffer> makeRunWorldTerrainIndices(gpu::Device& device, int columns, int rows,
                                                        const std::string& label, const std::string& failure)
{
    const std::vector<uint32_t> indices = runWorldTerrainIndices(columns, rows);
    std::shared_ptr<gpu::Buffer> buffer;
    try {
        buffer = device.makeBuffer(indices.size() * sizeof(uint32_t), gpu::StorageMode::shared, indices.data(), label);
    } catch (const std::exception&) {
    }
    // An exception swallowed above leaves the buffer null, so both kinds of failure arrive here.
    if (!buffer) throw GeneratedVisualBackendError::resourceAllocation(failure);
    return buffer;
}

std::shared_ptr<gpu::DepthStencilState> makeRunWorldDepthState(gpu::Device& device, bool scene, const std::string& label,
                                                               const std::string& failure)
{
    gpu::DepthStencilDescriptor descriptor;
    // The depth is cleared to 1, so a sky drawn at exactly 1 passes only with less-or-equal; plain
    // less would reject it even where nothing else was drawn.
    descriptor.depthCompareFunction = scene ? gpu::CompareFunction::less : gpu::CompareFunction::lessEqual;
    descriptor.depthWriteEnabled = scene;
    descriptor.label = label;
    std::shared_ptr<gpu::DepthStencilState> state;
    try {
        state = device.makeDepthStencilState(descriptor);
    } catch (const std::exception&) {
    }
    if (!state) throw GeneratedVisualBackendError::resourceAllocation(failure);
    return state;
}

void ensureRunWorldDepth(gpu::Device& device, std::shared_ptr<gpu::Texture>& depth, const gpu::Texture& target,
                         const std::string& label, const std::string& failure)
{
    if (depth && depth->width() == target.width() && depth->height() == target.height()) return;
    // Released first so that a failed allocation leaves null, not a texture of the old size, and
    // the next call tries again.
    depth.reset();
    try {
        depth = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::depth32Float, target.width(),
                                                                     target.height(), gpu::textureUsageRenderTarget,
                                                                     label));
    } catch (const std::exception&) {
    }
    if (!depth) throw GeneratedVisualBackendError::resourceAllocation(failure);
}

} // namespace velorama
