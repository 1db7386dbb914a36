/*
 * Bounds the pixels that the reef pieces and the jellies can cover in one frame, by repeating on
 * the CPU the placement the shaders compute. Mesh records are scanned by measureReefReach and
 * meshRadius, and the resulting figures go with the frame's uniforms into reefArea and jellyArea.
 * Both of these project their bounds with the same focal length and hand an NDC box to pixels,
 * which turns it into a clipped rectangle. Where a bound cannot be worked out they return nullopt,
 * which callers must read as the whole target. Nothing is kept between calls.
 */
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

// The zeros mean something only once any is set. radial is measured from the y axis and radius
// from the origin.
struct Extent {
    float lowest = 0.0f, highest = 0.0f, radial = 0.0f, radius = 0.0f;
    bool any = false;
};

// Scans every record once. A missing buffer, null contents or an empty buffer all come back with
// any false, which callers treat as failure.
Extent extentOf(const GeneratedVisualMeshResource& mesh)
{
    Extent e;
    const auto& buffer = mesh.vertexBuffer();
    const auto* records = buffer ? static_cast<const MeshVertex*>(buffer->contents()) : nullptr;
    if (!records) return e;
    const size_t count = buffer->length() / sizeof(MeshVertex);
    for (size_t i = 0; i < count; ++i) {
        const Float4& p = records[i].position;
        // One non-finite position discards the whole mesh, since a bound over the remaining
        // records could be too small.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Extent{};
        // The first record sets both heights, so a mesh lying wholly above or below y = 0 does not
        // get zero mixed into its range. The two distances cannot be negative and may start from
        // zero.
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
    // Rows count downwards while NDC y points up, hence the subtraction: NDC 0.5 in a height of
    // 1080 gives row 270, and the margin then makes it 267.
    const auto row = [&](float ndc) { return (0.5f - std::clamp(ndc, -1.0f, 1.0f) * 0.5f) * float(height); };
    const auto x0 = uint32_t(std::max(std::floor(column(left)) - float(margin), 0.0f));
    const auto x1 = uint32_t(std::min(std::ceil(column(right)) + float(margin), float(width)));
    const auto y0 = uint32_t(std::max(std::floor(row(top)) - float(margin), 0.0f));
    const auto y1 = uint32_t(std::min(std::ceil(row(bottom)) + float(margin), float(height)));
    // The differences are unsigned, so an empty span must become 0 here instead of wrapping round
    // to a huge size.
    return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// The NDC interval a sphere covers along one axis: the tangents from the eye
// in the plane of that axis and the view direction.
bool sphereInterval(float centre, float depth, float radius, float scale, float& low, float& high)
{
    const float reach = std::sqrt(centre * centre + depth * depth);
    // Fails, leaving low and high unset, when the sphere comes closer than the near plane or the
    // eye is inside it, where no tangents exist.
    if (depth - radius < near || reach <= radius) return false;
    const float angle = std::atan2(centre, depth);
    const float half = std::asin(radius / reach);
    // The tangent grows without limit towards a right angle (about 1.571), so the interval is
    // given up just short of it.
    if (std::abs(angle) + half >= 1.5f) return false;
    // The tangent lines reach a little wider than radius / depth: centre 0, depth 5, radius 1 and
    // scale 1.7 give about ±0.347, not ±0.34.
    low = std::tan(angle - half) * scale;
    high = std::tan(angle + half) * scale;
    return true;
}

} // namespace

// The -1 for an unreadable mesh is turned down by jellyArea, which then answers nullopt.
float meshRadius(const GeneratedVisualMeshResource& mesh)
{
    const Extent e = extentOf(mesh);
    return e.any ? e.radius : -1.0f;
}

// One unreadable piece empties the whole list instead of being skipped: reefArea takes an empty
// list as unbounded, while a shortened one would leave that piece out of the rectangle.
std::vector<ReefReach> measureReefReach(const std::vector<GeneratedVisualMeshLibrary::ReefAsset>& assets)
{
    std::vector<ReefReach> pieces;
    for (const auto& asset : assets) {
        if (!asset.resource || asset.instances < 0) return {};
        const Extent e = extentOf(*asset.resource);
        if (!e.any) return {};
        const float rise = std::max(e.highest - asset.resource->mesh().minimumBounds[1], 0.0f);
        if (!std::isfinite(rise)) return {};
        pieces.push_back({asset.kind, uint32_t(std::min<int64_t>(asset.instances, 1 << 20)), rise, e.radial});
    }
    return pieces;
}

namespace {

// vrama_noise.glsl's hash11, with whether the rasteriser's rounding could put
// it elsewhere: near a step of either fract the two may land on different sides.
struct Hash {
    float value;
    bool sure;
};

constexpr float hashSlack = 0.02f;

// The value is the fract of 2q², so a tiny difference in p can move it a long way near a step.
// Callers must check sure before relying on the value and otherwise assume the worst case.
Hash hash11(float p)
{
    const float first = p * 0.1031f - std::floor(p * 0.1031f);
    float q = first * (first + 33.33f);
    q *= q + q;
    const float value = q - std::floor(q);
    const bool sure = first > 1e-3f && first < 1.0f - 1e-3f && value > hashSlack && value < 1.0f - hashSlack;
    return {value, sure};
}

} // namespace

std::optional<gpu::ScissorRect> reefArea(const std::vector<ReefReach>& pieces, const FlowFieldUniforms& uniforms,
                                         uint32_t width, uint32_t height)
{
    const Float4 b = uniforms.lanes[FlowFieldUniforms::bandsLane];
    const float time = uniforms.lanes[FlowFieldUniforms::timeLane].x;
    const float detailScale = uniforms.lanes[0].w;
    if (pieces.empty() || !finite(b) || !std::isfinite(time) || !std::isfinite(detailScale)) return std::nullopt;
    const float aspect = aspectOf(uniforms);
    // Maps a scale of 0.35 to 0 and 1.0 to 1, so 0.675 gives 0.5.
    const float detail = std::clamp((detailScale - 0.35f) / 0.65f, 0.0f, 1.0f);
    // The sway's swing across and along the view at its widest this frame.
    const float swing = std::hypot(0.35f + 0.8f * std::abs(b.x) + 0.4f * std::abs(b.y) + 2.0f * meshFlowReach,
                                   0.4f + 2.0f * meshFlowReach);
    constexpr float gardenDepth = 26.0f;
    constexpr float distanceSlack = 0.05f;

    float top = 0.0f;   // in NDC; the middle row is the eye's height, under which the sand lies
    for (const ReefReach& piece : pieces) {
        const uint32_t kind = piece.kind;
        const bool seaweed = kind >= 1 && kind <= 3;
        const float size = seaweed ? 0.5f : kind == 6 ? 0.8f : kind == 7 ? 0.45f : 0.9f;
        const float sway = seaweed ? 1.0f : kind == 6 ? 0.0f : 0.12f;
        // The tallest a copy of this piece can stand; none above the eye cannot reach the upper half.
        if (1.2f * size * piece.rise + sandLevel <= 0.0f) continue;
        // The share of copies that stay: all of them at detail 1, and at detail 0 only 0.4 of the
        // seaweed but still every copy of kind 7.
        const float keep = detail + (1.0f - detail) * (seaweed || kind == 6 ? 0.4f : kind == 7 ? 1.0f : 0.5f);
        const float bend = sway * piece.rise * piece.rise * 0.09f;
        const float slots = float(std::max(piece.instances, 1u));
        for (uint32_t i = 0; i < piece.instances; ++i) {
            const float seed = float(kind) * 17.31f + float(i) * 1.618f;
            const Hash grown = hash11(seed + 5.7f);
            // Growth runs from 0.8 to 1.2 times the size. The slack is added so that the bound is
            // not below the drawn scale, and an unsure hash takes the full 1.2.
            const float scale = size * (0.8f + 0.4f * (grown.sure ? std::min(grown.value + hashSlack, 1.0f) : 1.0f));
            const float above = scale * piece.rise + sandLevel;
            if (above <= 0.0f) continue;
            const Hash kept = hash11(seed + 11.3f);
            // A copy is left out only when its hash is sure and clears the threshold by the slack;
            // a doubtful one still counts.
            if (kept.sure && kept.value > keep + hashSlack) continue;

            const Hash jitter = hash11(seed + 1.9f);
            const float slot = (float(i) + 0.5f + 0.8f * (jitter.value - 0.5f)) / slots;
            const float along = slot * gardenDepth - 0.55f * time;
            // Wraps the drifting place into 0 to 26, for negative values too: slot 0.5 at time 100
            // gives 13 - 55 = -42, which wraps to 10, so the foot stands 12 from the eye.
            const float wrapped = along - gardenDepth * std::floor(along / gardenDepth);
            // Close to either end of the wrap the shader may put the copy at the opposite end, so
            // such a copy is taken as both nearest and farthest.
            const bool certain = jitter.sure && wrapped > distanceSlack && wrapped < gardenDepth - distanceSlack;
            const float nearest = certain ? nearestFoot + wrapped - distanceSlack : nearestFoot;

            const Hash across = hash11(seed + 9.2f);
            const float sideways = 1.3f + 9.0f * (across.sure ? std::max(across.value - hashSlack, 0.0f) : 0.0f);
            const float farthest = certain ? nearestFoot + wrapped + distanceSlack : nearestFoot + gardenDepth;
            // Compares the least sideways offset with the half width of the view at the greatest
            // distance, so both errors lean towards keeping the copy.
            if (sideways > farthest * aspect / focal + 2.5f * scale + 0.5f) continue;   // beside the view

            const float closest = nearest - scale * (piece.radial + bend * swing);
            // The projection below divides by this distance, so a copy this close ends the search
            // with no bound at all.
            if (closest < 0.5f) return std::nullopt;
            top = std::max(top, above * focal / closest);
        }
    }
    if (!std::isfinite(top)) return std::nullopt;
    return pixels(-1.0f, 1.0f, -1.0f, top, width, height);
}

// Encloses each jelly in a sphere, projects it on both axes and joins the intervals into one box.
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
    // "articulation" (lane 24 z) scales the pump, as the vertex stage does.
    const float pump = kick * (0.65f + 0.35f * b.x) * (0.25f + 1.29f * std::clamp(uniforms.lanes[24].z, 0.0f, 1.0f));
    static constexpr Float4 group[3] = {{0.0f, 0.1f, -6.0f, 0}, {-2.7f, 0.9f, -10.0f, 0}, {2.9f, -0.6f, -12.5f, 0}};

    // The box starts inside out, so the first jelly sets all four sides.
    float left = 1.0f, right = -1.0f, bottom = 1.0f, top = -1.0f;
    for (uint32_t jelly = 0; jelly < jellies; ++jelly) {
        const float seed = float(jelly) * 7.13f + 1.7f;
        Float4 home = single ? Float4{0.0f, 0.0f, -5.0f, 0} : group[jelly % 3];
        // Every further group of three repeats the homes 4 units deeper: jelly 4 takes the second
        // home at z = -10 - 4 = -14.
        if (!single) home.z -= 4.0f * float(jelly / 3);
        home.y += 0.22f * std::sin(0.6f * time + seed) + 0.12f * pump;
        home.x += 0.15f * std::sin(0.37f * time + 2.0f * seed);
        // The squeeze and the lift of a kick, and the flow's drift of the centre.
        // "crownScale" (lane 24 x) sizes the jellies, as the vertex stage does.
        const float crown = 0.7f + 0.45f * std::clamp(uniforms.lanes[24].x, 0.0f, 1.0f);
        const float size = (single ? 0.75f : 0.6f) * crown * radius * (1.0f + 0.18f * std::abs(pump))
                         + 0.3f * meshFlowReach * std::sqrt(2.0f);
        float x0, x1, y0, y1;
        // The camera looks along negative z, so the depth is -home.z. One jelly without an
        // interval makes the whole box unusable.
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

} // namespace velorama
