/*
 * Decides, frame by frame, which pieces of a procedural world's mesh the main view, the shadow map
 * and the water reflection draw, and at which level of detail. The constructor sorts the solid
 * chunks into moving, resting and plant ones and sizes the working arrays. An update then grows
 * the boxes by this frame's possible movement, tests them against the main view, and records how
 * deep the visible surfaces read the shadow map. The shadow lists build on that record and the
 * reflection lists reuse the grown boxes, so those steps must keep their order. The part lookups
 * and the scissor extent read what the last update left behind.
 */
#include "visuals/worlds/spatial/ProceduralPassCulling.h"

#include "visuals/framework/Float3Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorama {

using float3::dot;

namespace {

// What stands in for "anywhere": far beyond every world yet finite, so box
// arithmetic stays clear of infinities and NaN.
constexpr float unbounded = 1.0e6f;
// Kept beyond every bound, for the rounding of the GPU's own arithmetic.
constexpr float margin = 0.02f;

Float3 xyz(const Float4& v) { return {v.x, v.y, v.z}; }

Float3 centreOf(const Float3& lower, const Float3& upper)
{
    return {0.5f * (lower.x + upper.x), 0.5f * (lower.y + upper.y), 0.5f * (lower.z + upper.z)};
}

Float3 halfOf(const Float3& lower, const Float3& upper)
{
    return {0.5f * (upper.x - lower.x), 0.5f * (upper.y - lower.y), 0.5f * (upper.z - lower.z)};
}

// The range of n · p over the box, n · p = dot(n, p) + offset.
struct Span {
    float low, high;
};

// Uses the centre and half extents instead of eight corners: the box reaches furthest along n by
// the sum of its half extents weighted with |n|. For x from -1 to 3, n = (1, 0, 0) and offset 2,
// the middle is 3 and the half 2, so the span is 1 to 5. n need not have unit length; the span
// scales with it.
Span spanOver(const Float3& lower, const Float3& upper, const Float3& n, float offset)
{
    const Float3 c = centreOf(lower, upper), e = halfOf(lower, upper);
    const float middle = dot(n, c) + offset;
    const float half = std::abs(n.x) * e.x + std::abs(n.y) * e.y + std::abs(n.z) * e.z;
    return {middle - half, middle + half};
}

// Whether any point of the box lies inside the view block's frustum, as the
// vertex stage projects (x / (t·a), y / t, far·(z − near) / (far − near), z)
// and the clip volume keeps −w ≤ x, y ≤ w and 0 ≤ depth ≤ w.
bool inFrustum(const Float3& lower, const Float3& upper, const ProceduralViewUniforms& v)
{
    const Float3 eye = xyz(v.eye), right = xyz(v.right), up = xyz(v.cameraUp), forward = xyz(v.forward);
    const float t = v.forward.w, a = std::max(v.right.w, 0.01f), near = v.eye.w, far = v.cameraUp.w;
    const float sx = 1.0f / (t * a), sy = 1.0f / t;
    // Rejects the box when even its furthest point along n lies behind the plane. Near a frustum
    // edge or corner a box can pass all the plane tests without touching the frustum; that costs a
    // draw but never drops a visible piece.
    const auto outside = [&](Float3 n, float offset) {
        return spanOver(lower, upper, n, offset - dot(n, eye)).high < 0.0f;
    };
    // The side planes come from multiplying the projection's bounds by the depth z: x / (t·a) ≤ z
    // becomes dot(forward − right·sx, p − eye) ≥ 0. No division by z is involved, so boxes that
    // reach behind the eye are handled too.
    const auto minus = [](Float3 p, Float3 q, float s) { return Float3{p.x - q.x * s, p.y - q.y * s, p.z - q.z * s}; };
    if (outside(forward, -near)) return false;
    if (outside(float3::scale(forward, -1.0f), far)) return false;
    if (outside(minus(forward, right, sx), 0.0f) || outside(minus(forward, right, -sx), 0.0f)) return false;
    if (outside(minus(forward, up, sy), 0.0f) || outside(minus(forward, up, -sy), 0.0f)) return false;
    return true;
}

// The box in the sun's orthographic space: x, y over the light extents, z over its depth.
struct LightBox {
    Span x, y, z;
};

LightBox lightBoxOf(const Float3& lower, const Float3& upper, const ProceduralViewUniforms& v)
{
    const Float3 anchor = xyz(v.anchor);
    // Dividing the axis by the lane's w makes the light's half extent one unit, and subtracting
    // the anchor centres the range on it. The anchor itself therefore lands at x = 0, y = 0 and,
    // through the bias, depth 0.5. The w of all three lanes must not be zero.
    const auto axis = [&](const Float4& lane, float bias) {
        const Float3 n = float3::scale(xyz(lane), 1.0f / lane.w);
        return spanOver(lower, upper, n, bias - dot(n, anchor));
    };
    return {axis(v.lightRight, 0.0f), axis(v.lightUp, 0.0f), axis(v.light, 0.5f)};
}

// The negated comparison also counts a NaN bound as empty. Only x is looked at.
bool isEmpty(const PWMeshChunk& chunk) { return !(chunk.lower.x <= chunk.upper.x); }

// The squared distance from `eye` to the nearest point of the box.
float distanceSquared(const Float4& eye, const Float3& lower, const Float3& upper)
{
    // On each axis at most one of the two differences is positive, and the zero wins when the eye
    // is between the bounds. With x from 2 to 5, an eye at 1 gives 1, at 3 gives 0 and at 7 gives
    // 2. An eye inside the box has distance 0.
    const float dx = std::max({lower.x - eye.x, 0.0f, eye.x - upper.x});
    const float dy = std::max({lower.y - eye.y, 0.0f, eye.y - upper.y});
    const float dz = std::max({lower.z - eye.z, 0.0f, eye.z - upper.z});
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

ProceduralPassCulling::ProceduralPassCulling(const PWSceneMesh& mesh, int style) : mesh_(mesh), style_(style)
{
    const size_t solid = mesh.solidChunks().size(), parts = mesh.translucentPieces().size();
    solidBoxes_.resize(solid);
    partBoxes_.resize(mesh.translucentChunks().size());
    mainVisible_.reserve(solid);
    reflectionVisible_.reserve(solid);
    byDistance_.reserve(solid);
    shadow_.reserve(solid);
    resting_.reserve(solid);
    movingChunks_.resize(solid);
    plantChunks_.resize(solid);
    // Plants are told apart once, here, because their switch to coarser forms is scaled
    // differently when the draws are ordered.
    for (size_t k = 0; k < solid; ++k) plantChunks_[k] = isPlant(mesh.solidChunks()[k].materials) ? 1 : 0;
    // Under a moving sun every caster's shadow moves.
    const bool sunMoves = proceduralSunFollowsPhase(style);
    for (size_t k = 0; k < solid; ++k) {
        // The conditional binds last, so either reason, the sun or the materials, marks the chunk
        // as moving.
        movingChunks_[k] = sunMoves || moves(mesh.solidChunks()[k].materials, style) ? 1 : 0;
        movingCasters_ = movingCasters_ || movingChunks_[k];
    }
    main_.reserve(solid);
    reflection_.reserve(solid);
    mainParts_.resize(parts);
    mainForms_.reserve(parts);
    // One entry per translucent primitive, in the order of the pieces; the lookups rely on this
    // shared index. Until the first update the entries hold the full forms.
    for (const auto& piece : mesh.translucentPieces()) mainForms_.push_back({piece.start, piece.count});
    reflectionForms_ = mainForms_;
    deepestRead_.resize(size_t(shadowCells * shadowCells));
    reflectionParts_.resize(parts);
}

// Bounds how far the vertices may leave their stored box, from the material bits present. Sideways
// reach also counts upwards. With bits 2 and 3 and a displacement of 0.1 it gives 0.16 across and
// 0.32 up; with 0.5 it gives 0.8 on all axes. If this bound were smaller than the real movement,
// visible pieces would vanish at the edges of the view.
Float3 ProceduralPassCulling::reach(uint32_t materials, float displacement, int style)
{
    if (materials & PWMeshChunk::otherMaterial) return {unbounded, unbounded, unbounded};
    const auto has = [&](int m) { return (materials >> m) & 1u; };
    float across = 0.0f, up = 0.0f;
    if (has(2)) up = 0.16f * 2.0f;   // the field's height stays within ±2
    if (has(3)) across = std::max(across, 1.6f * displacement);
    if (has(4) && style == 15) across = std::max(across, displacement);
    if (has(4) && (style == 1 || style == 5 || style == 11 || style == 22))
        across = std::max(across, style == 11 ? 3.0f : style == 5 ? 1.6f : 4.5f);   // the cloth's clamped reach
    if (has(7) && style == 9) up = std::max(up, 0.35f);   // the thermal height, within ±1
    return {across, std::max(across, up), across};
}

bool ProceduralPassCulling::moves(uint32_t materials, int style)
{
    // A displacement of 1 serves as a probe: any material that can respond counts as moving, even
    // in a frame where the displacement happens to be 0.
    const Float3 r = reach(materials, 1.0f, style);
    return r.x > 0.0f || r.y > 0.0f || r.z > 0.0f;
}

bool ProceduralPassCulling::hasMovingCasters(const PWSceneMesh& mesh, int style)
{
    // Gives the same answer as the flag the constructor gathers, without building the culling
    // object.
    if (proceduralSunFollowsPhase(style)) return !mesh.solidChunks().empty();
    return std::any_of(mesh.solidChunks().begin(), mesh.solidChunks().end(),
                       [&](const PWMeshChunk& chunk) { return moves(chunk.materials, style); });
}

ProceduralPassCulling::Box ProceduralPassCulling::grown(const PWMeshChunk& chunk, float displacement) const
{
    // A chunk without valid bounds gets a box around everything, so it is kept rather than lost.
    if (isEmpty(chunk)) return {{-unbounded, -unbounded, -unbounded}, {unbounded, unbounded, unbounded}};
    const Float3 r = reach(chunk.materials, displacement, style_);
    return {{chunk.lower.x - r.x - margin, chunk.lower.y - r.y - margin, chunk.lower.z - r.z - margin},
            {chunk.upper.x + r.x + margin, chunk.upper.y + r.y + margin, chunk.upper.z + r.z + margin}};
}

bool ProceduralPassCulling::shows(const std::vector<uint8_t>& parts, int64_t start) const
{
    const auto& pieces = mesh_.translucentPieces();
    // The binary search needs the pieces sorted by their start.
    const auto found = std::lower_bound(pieces.begin(), pieces.end(), start,
                                        [](const PWSceneMesh::TranslucentPieces& p, int64_t s) { return p.start < s; });
    // A start that belongs to no known primitive counts as visible, so an unmatched draw is kept.
    if (found == pieces.end() || found->start != start) return true;
    return parts[size_t(found - pieces.begin())] != 0;
}

ProceduralPassCulling::CoarseFrom ProceduralPassCulling::coarseDistances(const ProceduralViewUniforms& view,
                                                                          uint32_t height)
{
    // A length s at distance z covers s·height / (2·z·t) pixels, t the tangent of half the vertical field.
    CoarseFrom from;
    const float t = view.forward.w;
    // Solving for one pixel gives z = s·height / (2·t): a cell of 0.02, a height of 1000 and t =
    // 0.5 give 20. A height of 0 or an unusable tangent gives infinity, which no finite distance
    // reaches, so the full forms stay. The test !(t > 0) catches NaN as well.
    for (size_t level = 0; level < from.size(); ++level)
        from[level] = height == 0 || !(t > 0.0f) || !std::isfinite(t)
                          ? std::numeric_limits<float>::infinity()
                          : PWSceneMesh::coarseCells[level] * float(height) / (2.0f * t);
    return from;
}

ProceduralPassCulling::CoarseFrom ProceduralPassCulling::coarseTexels(const ProceduralViewUniforms& view,
                                                                       uint32_t shadowSize)
{
    // The sun's map is orthographic: a texel spans the same length everywhere.
    CoarseFrom from;
    // The map spans twice the half extent, and the smaller extent gives the finer texel, which is
    // the stricter limit. Half extents of 10 over 2048 texels give about 0.0098.
    const float texel = 2.0f * std::min(view.lightRight.w, view.lightUp.w) / float(std::max<uint32_t>(shadowSize, 1));
    // Distance plays no part here, so a threshold is either 0, which every distance meets, or
    // infinity, which no finite one does.
    for (size_t level = 0; level < from.size(); ++level)
        from[level] = PWSceneMesh::coarseCells[level] <= texel ? 0.0f : std::numeric_limits<float>::infinity();
    return from;
}

ProceduralPassCulling::Draw ProceduralPassCulling::formOf(int64_t start, int64_t count, const CoarseSpans& coarse,
                                                          float distanceSquared, const CoarseFrom& coarseFrom)
{
    // The coarsest form there is whose cells cover a pixel (or texel) or less.
    for (size_t level = PWMeshChunk::coarseLevels; level-- > 0;)
        if (coarse[level].count > 0 && distanceSquared >= coarseFrom[level] * coarseFrom[level])
            return {coarse[level].start, coarse[level].count};
    return {start, count};
}

void ProceduralPassCulling::append(std::vector<Draw>& draws, Draw draw)
{
    // Joins a range that starts where the last one ends: {0, 300} followed by {300, 60} becomes
    // {0, 360}. Only the last draw is compared, so the merging depends on the order of the calls.
    if (!draws.empty() && draws.back().start + draws.back().count == draw.start)
        draws.back().count += draw.count;
    else
        draws.push_back(draw);
}

// Writes the visible chunks nearest first, with all those not lit as ground ahead of the ground,
// and returns how many draws precede the ground. The caller can split the list at that count. The
// boxes must already hold this frame's growth.
size_t ProceduralPassCulling::order(const Float4& eye, const std::vector<uint32_t>& visible, const CoarseFrom& coarseFrom,
                                    std::vector<Draw>& draws)
{
    byDistance_.clear();
    for (const uint32_t k : visible)
        byDistance_.emplace_back(distanceSquared(eye, solidBoxes_[k].lower, solidBoxes_[k].upper), k);
    // Equal distances fall back to the chunk index, which keeps the order the same from frame to
    // frame.
    std::sort(byDistance_.begin(), byDistance_.end());
    draws.clear();
    const auto& chunks = mesh_.solidChunks();
    // Dividing the distance by plantPixels lets a plant's cells cover that many pixels, instead of
    // one, before the coarser form is taken.
    const CoarseFrom plantFrom = scaled(coarseFrom, 1.0f / plantPixels);
    size_t plain = 0;
    for (const bool ground : {false, true}) {
        for (const auto& [distance, k] : byDistance_) {
            if (PWMeshChunk::litAsGround(chunks[k].materials) != ground) continue;
            const Draw draw = formOf(chunks[k].start, chunks[k].count, chunks[k].coarse, distance,
                                     plantChunks_[k] ? plantFrom : coarseFrom);
            // The ground's first draw never joins the others' last.
            if (ground && draws.size() == plain)
                draws.push_back(draw);
            else
                append(draws, draw);
        }
        if (!ground) plain = draws.size();
    }
    return plain;
}

ProceduralPassCulling::CoarseFrom ProceduralPassCulling::scaled(const CoarseFrom& from, float s)
{
    CoarseFrom out = from;
    for (float& distance : out) distance *= s;
    return out;
}

bool ProceduralPassCulling::isPlant(uint32_t materials)
{
    constexpr uint32_t plantParts = 1u << 3 | 1u << 9 | 1u << 15;   // stems and leaves, buds, solid petals
    // Bit 3 must be present and nothing outside the three parts may be: bits 3 and 9 together
    // qualify, bit 9 alone or bits 3 and 2 together do not.
    return (materials & (1u << 3)) != 0 && (materials & ~plantParts) == 0;
}

// Picks one form for a whole translucent primitive by its nearest piece, so no part of it is
// coarser than its distance allows. Pieces outside the view count too. The forms must already have
// one entry per primitive.
void ProceduralPassCulling::chooseParts(const Float4& eye, const CoarseFrom& pixelFrom, std::vector<Draw>& forms) const
{
    const CoarseFrom coarseFrom = scaled(pixelFrom, 1.0f / translucentPixels);
    const auto& pieces = mesh_.translucentPieces();
    for (size_t k = 0; k < pieces.size(); ++k) {
        // Left at infinity, this would satisfy even an infinite threshold and select a coarse
        // form, hence the reset to 0 for a primitive without pieces.
        float nearest = std::numeric_limits<float>::infinity();
        for (size_t i = pieces[k].first; i < pieces[k].first + pieces[k].pieces; ++i)
            nearest = std::min(nearest, distanceSquared(eye, partBoxes_[i].lower, partBoxes_[i].upper));
        // A primitive without pieces (no triangle) has no box: drawn as it is.
        if (pieces[k].pieces == 0) nearest = 0.0f;
        forms[k] = formOf(pieces[k].start, pieces[k].count, pieces[k].coarse, nearest, coarseFrom);
    }
}

ProceduralPassCulling::Draw ProceduralPassCulling::partForm(const std::vector<Draw>& forms, int64_t start,
                                                            int64_t count) const
{
    const auto& pieces = mesh_.translucentPieces();
    const auto found = std::lower_bound(pieces.begin(), pieces.end(), start,
                                        [](const PWSceneMesh::TranslucentPieces& p, int64_t s) { return p.start < s; });
    // The count must match as well as the start; a request for a different range gets that range
    // back unchanged.
    if (found == pieces.end() || found->start != start || found->count != count) return {start, count};
    return forms[size_t(found - pieces.begin())];
}

void ProceduralPassCulling::update(const ProceduralViewUniforms& view, const ProceduralViewUniforms* mirrored,
                                   std::span<const Float4> displacements, uint32_t shadowSize, CoarseViews coarse)
{
    // How far plants and filaments may move this frame: the longest finite
    // displacement (the vertex stage reads a non-finite one as none).
    float displacement = displacements.empty() ? unbounded : 0.0f;
    for (const Float4& d : displacements) {
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && std::isfinite(d.w))
            displacement = std::max(displacement, std::min(length, unbounded));
    }

    const auto& chunks = mesh_.solidChunks();
    const auto& parts = mesh_.translucentChunks();
    for (size_t k = 0; k < chunks.size(); ++k) solidBoxes_[k] = grown(chunks[k], displacement);
    for (size_t k = 0; k < parts.size(); ++k) partBoxes_[k] = grown(parts[k], displacement);

    // The main view, and where its surfaces read the shadow map: over a grid
    // of the light's square, the deepest such surface in each cell (the
    // lookup's normal offset, its taps and filtering added), so a caster
    // matters only over cells where it lies in front of one.
    const float texels = 8.0f / float(std::max<uint32_t>(shadowSize, 1));
    // In light units the map is 2 wide, so 8 / size is four texels. The smaller extent turns the
    // world length of 0.1 into the larger, more careful padding.
    const float offset = 0.1f / std::min(view.lightRight.w, view.lightUp.w) + texels;
    const float depthOffset = 0.1f / view.light.w + 0.01f;
    // A cell that no visible surface reads keeps this very low depth, so casters over it are
    // normally dropped.
    std::fill(deepestRead_.begin(), deepestRead_.end(), -unbounded);
    const auto cellsOf = [](const Span& s, float pad) {
        const auto cell = [](float v) {
            // Maps -1 to the first cell and 0 to the middle; +1 would fall one past the end and is
            // clamped to the last. Clamping before the conversion also keeps the huge boxes within
            // the range of int.
            return int(std::clamp(std::floor((v + 1.0f) * 0.5f * float(shadowCells)), 0.0f, float(shadowCells - 1)));
        };
        return std::pair{cell(s.low - pad), cell(s.high + pad)};
    };
    const auto receive = [&](const Box& b) {
        const LightBox l = lightBoxOf(b.lower, b.upper, view);
        if (l.x.high < -1.0f - offset || l.x.low > 1.0f + offset || l.y.high < -1.0f - offset ||
            l.y.low > 1.0f + offset)
            return;
        const auto [x0, x1] = cellsOf(l.x, offset);
        const auto [y0, y1] = cellsOf(l.y, offset);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                float& deepest = deepestRead_[size_t(y * shadowCells + x)];
                // Depth grows away from the sun, so keeping the furthest value preserves every
                // caster that could shade any surface in the cell.
                deepest = std::max(deepest, l.z.high + depthOffset);
            }
    };
    mainVisible_.clear();
    for (size_t k = 0; k < chunks.size(); ++k) {
        if (!inFrustum(solidBoxes_[k].lower, solidBoxes_[k].upper, view)) continue;
        mainVisible_.push_back(uint32_t(k));
        receive(solidBoxes_[k]);
    }
    const auto& pieces = mesh_.translucentPieces();
    for (size_t k = 0; k < pieces.size(); ++k) {
        mainParts_[k] = 0;
        for (size_t i = pieces[k].first; i < pieces[k].first + pieces[k].pieces; ++i) {
            if (!inFrustum(partBoxes_[i].lower, partBoxes_[i].upper, view)) continue;
            mainParts_[k] = 1;
            // The loop carries on after the first visible piece, because each visible one has to
            // record where it reads the shadow map.
            receive(partBoxes_[i]);
        }
    }
    const CoarseFrom mainFrom = coarseDistances(view, coarse.mainHeight);
    mainPlain_ = order(view.eye, mainVisible_, mainFrom, main_);
    chooseParts(view.eye, mainFrom, mainForms_);

    shadow_.clear();
    resting_.clear();
    const CoarseFrom shadowFrom =
        coarse.shadow ? coarseTexels(view, shadowSize) : coarseDistances(view, 0);
    const auto shadowForm = [&](const PWMeshChunk& chunk) {
        // The distance is 0 because the thresholds are 0 or infinity and decide alone.
        return formOf(chunk.start, chunk.count, chunk.coarse, 0.0f, shadowFrom);
    };
    for (size_t k = 0; k < chunks.size(); ++k) {
        const LightBox l = lightBoxOf(solidBoxes_[k].lower, solidBoxes_[k].upper, view);
        // Depths at or past 1 are clamped to the cleared 1 and change nothing.
        if (l.x.low > 1.0f || l.x.high < -1.0f || l.y.low > 1.0f || l.y.high < -1.0f || l.z.low >= 1.0f) continue;
        // Resting chunks skip the test against the visible surfaces. Their list then depends on
        // the light, the map size and the coarse setting, not on where the main view looks.
        if (!movingChunks_[k]) {
            append(resting_, shadowForm(chunks[k]));
            continue;
        }
        // No padding is needed for casters, since the receivers were padded when they were
        // recorded.
        const auto [x0, x1] = cellsOf(l.x, 0.0f);
        const auto [y0, y1] = cellsOf(l.y, 0.0f);
        bool casts = false;
        // One cell where the caster's nearest depth is not behind the deepest surface read is
        // enough, and the search stops there.
        for (int y = y0; y <= y1 && !casts; ++y)
            for (int x = x0; x <= x1 && !casts; ++x) casts = l.z.low <= deepestRead_[size_t(y * shadowCells + x)];
        if (casts) append(shadow_, shadowForm(chunks[k]));
    }

    reflection_.clear();
    reflectionPlain_ = 0;
    std::fill(reflectionParts_.begin(), reflectionParts_.end(), uint8_t(0));
    if (!mirrored) {
        // Without a reflection the draw lists stay empty and, through the height of 0, the forms
        // go back to full detail, so nothing from an earlier frame lingers.
        chooseParts(view.eye, coarseDistances(view, 0), reflectionForms_);
        return;
    }
    // The reflection discards what lies more than 0.02 beyond the plane on the far side from the eye.
    const float plane = mirrored->waterPlane.x, side = mirrored->waterPlane.z;
    const auto onEyeSide = [&](const Box& b) {
        // With the plane at 0 and the eye above, a box is kept when its top is at -0.04 or higher.
        // One whose top is at -0.05 is dropped.
        return side >= 0.0f ? b.upper.y >= plane - 0.02f - margin : b.lower.y <= plane + 0.02f + margin;
    };
    reflectionVisible_.clear();
    for (size_t k = 0; k < chunks.size(); ++k) {
        const Box& b = solidBoxes_[k];
        if (onEyeSide(b) && inFrustum(b.lower, b.upper, *mirrored)) reflectionVisible_.push_back(uint32_t(k));
    }
    for (size_t k = 0; k < pieces.size(); ++k)
        for (size_t i = pieces[k].first; i < pieces[k].first + pieces[k].pieces && !reflectionParts_[k]; ++i)
            reflectionParts_[k] = onEyeSide(partBoxes_[i]) && inFrustum(partBoxes_[i].lower, partBoxes_[i].upper, *mirrored);
    const CoarseFrom reflectionFrom = coarseDistances(*mirrored, coarse.reflectionHeight);
    reflectionPlain_ = order(mirrored->eye, reflectionVisible_, reflectionFrom, reflection_);
    chooseParts(mirrored->eye, reflectionFrom, reflectionForms_);
}

// Bounds the visible translucent pieces of the chosen materials by a pixel rectangle. It uses the
// visibility and boxes of the last update, so v should be the main view given there.
gpu::ScissorRect ProceduralPassCulling::mainExtent(uint32_t materials, const ProceduralViewUniforms& v,
                                                   uint32_t width, uint32_t height) const
{
    const Float3 eye = xyz(v.eye), right = xyz(v.right), up = xyz(v.cameraUp), forward = xyz(v.forward);
    const float t = v.forward.w, a = std::max(v.right.w, 0.01f), near = v.eye.w;
    const gpu::ScissorRect whole{0, 0, width, height};
    // The bounds start inside out, so they stay empty when no piece qualifies.
    float x0 = 1.0f, y0 = 1.0f, x1 = -1.0f, y1 = -1.0f;
    const auto& parts = mesh_.translucentParts();
    const auto& pieces = mesh_.translucentPieces();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const int64_t m = parts[k].material;
        // The range check on m comes before the shift, which would be undefined for a negative or
        // too large count.
        if (!mainParts_[k] || m < 0 || m > 31 || ((materials >> m) & 1u) == 0) continue;
        for (size_t i = pieces[k].first; i < pieces[k].first + pieces[k].pieces; ++i) {
            const Box& b = partBoxes_[i];
            if (!inFrustum(b.lower, b.upper, v)) continue;
            for (int corner = 0; corner < 8; ++corner) {
                const Float3 p{(corner & 1 ? b.upper.x : b.lower.x) - eye.x,
                               (corner & 2 ? b.upper.y : b.lower.y) - eye.y,
                               (corner & 4 ? b.upper.z : b.lower.z) - eye.z};
                const float z = dot(p, forward);
                // Dividing by z has no meaning for a corner at or behind the eye, so any corner
                // nearer than the near plane gives up the bound and returns the full target. With
                // all corners in front, the projected corners enclose the whole box.
                if (!(z >= near)) return whole;
                const float x = dot(p, right) / (z * t * a), y = dot(p, up) / (z * t);
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    }
    x0 = std::max(x0, -1.0f), y0 = std::max(y0, -1.0f), x1 = std::min(x1, 1.0f), y1 = std::min(y1, 1.0f);
    // Catches both the case without pieces and bounds that lie wholly off the target; an empty
    // rectangle is returned.
    if (!(x0 <= x1 && y0 <= y1)) return {};
    // Clip y runs up, the target's rows down.
    const float w = float(width), h = float(height);
    const auto pixel = [](float v, float size) { return std::clamp(v, 0.0f, size); };
    // Rounds outwards and adds two pixels on each side. For a width of 1000 and x from -0.5 to
    // 0.5, the edges are 248 and 752, so the rectangle is 504 wide.
    const float left = pixel(std::floor((x0 + 1.0f) * 0.5f * w) - 2.0f, w);
    const float rightEdge = pixel(std::ceil((x1 + 1.0f) * 0.5f * w) + 2.0f, w);
    // The upper clip bound gives the top row. For a height of 1000 and y from 0 to 0.5, the rows
    // run from 248 to 502.
    const float top = pixel(std::floor((1.0f - y1) * 0.5f * h) - 2.0f, h);
    const float bottom = pixel(std::ceil((1.0f - y0) * 0.5f * h) + 2.0f, h);
    return {uint32_t(left), uint32_t(top), uint32_t(rightEdge - left), uint32_t(bottom - top)};
}

} // namespace velorama
