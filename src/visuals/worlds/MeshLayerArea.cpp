#include "visuals/worlds/MeshLayerArea.h"

#include "platform/gpu/Buffer.h"
#include "visuals/framework/MeshVertex.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// The mesh layer's camera and the reef's ground (vrama_mesh_layer.glsl, vrama_reef_vertex.vert).
constexpr float focal = 1.7f;
constexpr float near = 0.1f;
constexpr float sandLevel = -1.8f;
constexpr float nearestFoot = 2.0f;
// Pixels added around every bound: multisampled edges and rounding.
constexpr uint32_t margin = 3;

struct Extent {
    float lowest = 0.0f, highest = 0.0f, radial = 0.0f, radius = 0.0f;
    bool any = false;
};

Extent extentOf(const GeneratedVisualMeshResource& mesh)
{
    Extent e;
    const auto& buffer = mesh.vertexBuffer();
    const auto* records = buffer ? static_cast<const MeshVertex*>(buffer->contents()) : nullptr;
    if (!records) return e;
    const size_t count = buffer->length() / sizeof(MeshVertex);
    for (size_t i = 0; i < count; ++i) {
        const Float4& p = records[i].position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Extent{};
        e.highest = e.any ? std::max(e.highest, p.y) : p.y;
        e.lowest = e.any ? std::min(e.lowest, p.y) : p.y;
        e.radial = std::max(e.radial, std::hypot(p.x, p.z));
        e.radius = std::max(e.radius, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
        e.any = true;
    }
    return e;
}

bool finite(const Float4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }

float aspectOf(const FlowFieldUniforms& uniforms)
{
    return std::max(uniforms.lanes[FlowFieldUniforms::timeLane].z, 0.001f);
}

// The pixel rectangle of an NDC box (y up), grown by the margin and clipped.
gpu::ScissorRect pixels(float left, float right, float bottom, float top, uint32_t width, uint32_t height)
{
    const auto column = [&](float ndc) { return (std::clamp(ndc, -1.0f, 1.0f) * 0.5f + 0.5f) * float(width); };
    const auto row = [&](float ndc) { return (0.5f - std::clamp(ndc, -1.0f, 1.0f) * 0.5f) * float(height); };
    const auto x0 = uint32_t(std::max(std::floor(column(left)) - float(margin), 0.0f));
    const auto x1 = uint32_t(std::min(std::ceil(column(right)) + float(margin), float(width)));
    const auto y0 = uint32_t(std::max(std::floor(row(top)) - float(margin), 0.0f));
    const auto y1 = uint32_t(std::min(std::ceil(row(bottom)) + float(margin), float(height)));
    return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// The NDC interval a sphere covers along one axis: the tangents from the eye
// in the plane of that axis and the view direction.
bool sphereInterval(float centre, float depth, float radius, float scale, float& low, float& high)
{
    const float reach = std::sqrt(centre * centre + depth * depth);
    if (depth - radius < near || reach <= radius) return false;
    const float angle = std::atan2(centre, depth);
    const float half = std::asin(radius / reach);
    if (std::abs(angle) + half >= 1.5f) return false;
    low = std::tan(angle - half) * scale;
    high = std::tan(angle + half) * scale;
    return true;
}

} // namespace

float meshRadius(const GeneratedVisualMeshResource& mesh)
{
    const Extent e = extentOf(mesh);
    return e.any ? e.radius : -1.0f;
}

ReefReach measureReefReach(const std::vector<GeneratedVisualMeshLibrary::ReefAsset>& assets)
{
    ReefReach reach;
    for (const auto& asset : assets) {
        if (!asset.resource) return {};
        const Extent e = extentOf(*asset.resource);
        if (!e.any) return {};
        const uint32_t kind = asset.kind;
        const bool seaweed = kind >= 1 && kind <= 3;
        // The largest copy of each kind, as the vertex stage sizes them.
        const float scale = 1.2f * (seaweed ? 0.5f : kind == 6 ? 0.8f : kind == 7 ? 0.45f : 0.9f);
        const float sway = seaweed ? 1.0f : kind == 6 ? 0.0f : 0.12f;
        const float rise = std::max(e.highest - asset.resource->mesh().minimumBounds[1], 0.0f);
        reach.top = std::max(reach.top, scale * rise);
        reach.sideways = std::max(reach.sideways, scale * e.radial);
        reach.bend = std::max(reach.bend, scale * sway * rise * rise * 0.09f);
    }
    reach.valid = std::isfinite(reach.top) && std::isfinite(reach.sideways) && std::isfinite(reach.bend);
    return reach;
}

std::optional<gpu::ScissorRect> reefArea(const ReefReach& reach, const FlowFieldUniforms& uniforms, uint32_t width,
                                         uint32_t height)
{
    const Float4 b = uniforms.lanes[FlowFieldUniforms::bandsLane];
    if (!reach.valid || !finite(b)) return std::nullopt;
    // The sway's swing across and along the view at its widest this frame.
    const float across = 0.35f + 0.8f * std::abs(b.x) + 0.4f * std::abs(b.y) + 2.0f * meshFlowReach;
    const float along = 0.4f + 2.0f * meshFlowReach;
    const float nearest = nearestFoot - reach.sideways - reach.bend * std::hypot(across, along);
    const float above = reach.top + sandLevel;   // above the eye's height, which projects onto the middle row
    if (above > 0.0f && nearest < 0.5f) return std::nullopt;
    const float top = above > 0.0f ? above * focal / nearest : 0.0f;
    if (!std::isfinite(top)) return std::nullopt;
    return pixels(-1.0f, 1.0f, -1.0f, top, width, height);
}

std::optional<gpu::ScissorRect> jellyArea(float radius, uint32_t jellies, bool single, const FlowFieldUniforms& uniforms,
                                          uint32_t width, uint32_t height)
{
    const Float4 clock = uniforms.lanes[FlowFieldUniforms::timeLane];
    const Float4 b = uniforms.lanes[FlowFieldUniforms::bandsLane];
    const float kick = uniforms.lanes[FlowFieldUniforms::rhythmLane].x;
    if (radius < 0.0f || !std::isfinite(radius) || !finite(clock) || !finite(b) || !std::isfinite(kick))
        return std::nullopt;
    const float time = clock.x;
    const float aspect = aspectOf(uniforms);
    const float pump = kick * (0.65f + 0.35f * b.x);
    static constexpr Float4 group[3] = {{0.0f, 0.1f, -6.0f, 0}, {-2.7f, 0.9f, -10.0f, 0}, {2.9f, -0.6f, -12.5f, 0}};

    float left = 1.0f, right = -1.0f, bottom = 1.0f, top = -1.0f;
    for (uint32_t jelly = 0; jelly < jellies; ++jelly) {
        const float seed = float(jelly) * 7.13f + 1.7f;
        Float4 home = single ? Float4{0.0f, 0.0f, -5.0f, 0} : group[jelly % 3];
        if (!single) home.z -= 4.0f * float(jelly / 3);
        home.y += 0.22f * std::sin(0.6f * time + seed) + 0.12f * pump;
        home.x += 0.15f * std::sin(0.37f * time + 2.0f * seed);
        // The squeeze and the lift of a kick, and the flow's drift of the centre.
        const float size = (single ? 0.75f : 0.6f) * radius * (1.0f + 0.18f * std::abs(pump))
                         + 0.3f * meshFlowReach * std::sqrt(2.0f);
        float x0, x1, y0, y1;
        if (!sphereInterval(home.x, -home.z, size, focal / aspect, x0, x1)
            || !sphereInterval(home.y, -home.z, size, focal, y0, y1))
            return std::nullopt;
        left = std::min(left, x0);
        right = std::max(right, x1);
        bottom = std::min(bottom, y0);
        top = std::max(top, y1);
    }
    if (jellies == 0 || !(left < right) || !(bottom < top)) return std::nullopt;
    return pixels(left, right, bottom, top, width, height);
}

gpu::ScissorRect refractionArea(const gpu::ScissorRect& area, const FlowFieldUniforms& uniforms, uint32_t width,
                                uint32_t height)
{
    // The bend of vrama_jellyfish_fragment.frag at its largest, in texture units, and a texel for filtering.
    const float kick = uniforms.lanes[FlowFieldUniforms::rhythmLane].x;
    const float bend = 0.05f * (1.0f + 0.6f * (std::isfinite(kick) ? std::abs(kick) : 1e6f));
    const float grow = std::min(bend, 1.0f);
    const auto dx = uint32_t(std::ceil(grow * float(width))) + 1;
    const auto dy = uint32_t(std::ceil(grow * float(height))) + 1;
    const uint32_t x0 = area.x > dx ? area.x - dx : 0, y0 = area.y > dy ? area.y - dy : 0;
    const uint32_t x1 = std::min(area.x + area.width + dx, width), y1 = std::min(area.y + area.height + dy, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace velorama
