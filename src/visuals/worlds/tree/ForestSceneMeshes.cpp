/*
 * Builds the forest's shapes as vertex and index lists, with no state kept between calls. Branches
 * become open tubes through addTube, while crowns, stones and the sky all come from blob, a
 * subdivided octahedron. treeParts undoes one tree's placement, so that the result can be
 * instanced with other placements. The fern, leaf and floor are laid out directly.
 */
#include "visuals/worlds/tree/ForestSceneMeshes.h"

#include "visuals/framework/Float3Math.h"

#include <cmath>
#include <numbers>

namespace velorama::ForestSceneMeshes {

namespace {

using namespace float3;

constexpr float pi = std::numbers::pi_v<float>;

// A vector too short to give a direction returns the fallback unchanged, so callers pass one that
// is already of unit length.
Float3 normalizedOr(Float3 v, Float3 fallback)
{
    const float length = std::sqrt(lengthSquared(v));
    return length > 1e-8f ? scale(v, 1.0f / length) : fallback;
}

// Any unit vector at right angles to `axis`.
Float3 perpendicular(Float3 axis)
{
    // The helper must not be nearly parallel to the axis, or the cross product would vanish; a
    // vertical axis therefore takes x instead of y.
    const Float3 helper = std::fabs(axis.y) < 0.9f ? Float3{0, 1, 0} : Float3{1, 0, 0};
    return normalizedOr(cross(axis, helper), {1, 0, 0});
}

// Appends a tube without end caps. Start and end corners alternate, so side i owns base + 2i and
// base + 2i + 1, and neighbouring sides share them. The normals point straight out from the axis
// and leave the taper out of account.
void addTube(Scene3DGeometry& geometry, Float3 start, Float3 end, float startRadius, float endRadius, int sides)
{
    const Float3 axis = normalizedOr(sub(end, start), {0, 1, 0});
    const Float3 u = perpendicular(axis);
    const Float3 v = cross(axis, u);
    const auto base = uint32_t(geometry.vertices.size());
    for (int i = 0; i < sides; ++i) {
        const float angle = 2.0f * pi * float(i) / float(sides);
        const Float3 around = add(scale(u, std::cos(angle)), scale(v, std::sin(angle)));
        geometry.vertices.push_back({add(start, scale(around, startRadius)), around});
        geometry.vertices.push_back({add(end, scale(around, endRadius)), around});
    }
    for (int i = 0; i < sides; ++i) {
        const uint32_t a = base + uint32_t(2 * i);
        // The modulo closes the ring: with 5 sides, the last one joins corner pair 8 and 9 to pair
        // 0 and 1.
        const uint32_t b = base + uint32_t(2 * ((i + 1) % sides));
        geometry.indices.insert(geometry.indices.end(), {a, b, a + 1, b, b + 1, a + 1});
    }
}

// A low sphere: an octahedron with each face split in four, pushed out to the radius.
Scene3DGeometry blob(Float3 centre, Float3 radii)
{
    static const Float3 corners[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const int faces[8][3] = {{0, 2, 4}, {4, 2, 1}, {1, 2, 5}, {5, 2, 0},
                                    {4, 3, 0}, {1, 3, 4}, {5, 3, 1}, {0, 3, 5}};
    Scene3DGeometry geometry;
    // Appends the point where a direction meets the ellipsoid. The normal is the direction itself,
    // so copies of a corner in neighbouring faces agree and shade without a seam.
    const auto point = [&](Float3 direction) {
        const Float3 unit = normalizedOr(direction, {0, 1, 0});
        geometry.vertices.push_back(
            {add(centre, {unit.x * radii.x, unit.y * radii.y, unit.z * radii.z}), unit});
        return uint32_t(geometry.vertices.size() - 1);
    };
    // Faces share no vertices: each adds 6 points and 4 triangles, 48 points and 32 triangles in
    // all. An edge's middle is the sum of its ends, which point() brings back to unit length.
    for (const auto& face : faces) {
        const Float3 a = corners[face[0]], b = corners[face[1]], c = corners[face[2]];
        const uint32_t ia = point(a), ib = point(b), ic = point(c);
        const uint32_t ab = point(add(a, b)), bc = point(add(b, c)), ca = point(add(c, a));
        geometry.indices.insert(geometry.indices.end(), {ia, ab, ca, ab, ib, bc, ca, bc, ic, ab, bc, ca});
    }
    return geometry;
}

} // namespace

TreeParts treeParts(const TreeWorldModel& model, uint32_t treeIndex, Float3 base, float scaleFactor, int sides)
{
    TreeParts parts;
    // Lengths and radii are divided alike, so instancing at the same scale restores the tree. A
    // scale of 0 or less counts as 1.
    const float inverse = scaleFactor > 0.0f ? 1.0f / scaleFactor : 1.0f;
    const auto local = [&](Float3 p) { return scale(sub(p, base), inverse); };
    for (const TreeWorldBranch& branch : model.branches) {
        if (branch.treeIndex != treeIndex) {
            continue;
        }
        addTube(parts.bark, local(branch.restStart), local(branch.restEnd), branch.startRadius * inverse,
                branch.endRadius * inverse, sides);
    }
    for (const TreeWorldCanopy& canopy : model.canopies) {
        // A canopy names only its branch, so its tree is found through that; branchIndex must lie
        // within model.branches.
        const TreeWorldBranch& branch = model.branches[canopy.branchIndex];
        if (branch.treeIndex != treeIndex) {
            continue;
        }
        // A cluster of leaves around the twig's end, flattened a little.
        const float radius = 2.6f * canopy.radius * inverse;
        parts.crowns.append(blob(local(branch.restEnd), {radius, 0.7f * radius, radius}));
    }
    return parts;
}

// A blade has 5 pairs of corners and 8 triangles. Its arch reaches about 0.209 at the second and
// third steps and falls to 0.129 at the tip, while its half-width narrows from 0.05 to 0.01.
Scene3DGeometry fernFrond()
{
    // Five blades fanning out from the root, each a thin arched strip.
    Scene3DGeometry geometry;
    for (int blade = 0; blade < 5; ++blade) {
        const float angle = 2.0f * pi * float(blade) / 5.0f + 0.3f;
        const Float3 out{std::cos(angle), 0, std::sin(angle)};
        const Float3 side{-out.z, 0, out.x};
        const auto base = uint32_t(geometry.vertices.size());
        for (int step = 0; step <= 4; ++step) {
            const float t = float(step) / 4.0f;
            const Float3 centre = add(scale(out, 0.28f * t), {0, 0.22f * std::sin(pi * 0.8f * t), 0});
            const float width = 0.05f * (1.0f - 0.8f * t);
            const Float3 normal = normalizedOr({-out.x * 0.4f, 1.0f, -out.z * 0.4f}, {0, 1, 0});
            geometry.vertices.push_back({add(centre, scale(side, width)), normal});
            geometry.vertices.push_back({sub(centre, scale(side, width)), normal});
        }
        for (uint32_t step = 0; step < 4; ++step) {
            const uint32_t a = base + 2 * step;
            geometry.indices.insert(geometry.indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
        }
    }
    return geometry;
}

// Reaches from 0.04 below the origin to 0.10 above it, so a stone placed at ground level sits
// partly sunk.
Scene3DGeometry stone() { return blob({0, 0.03f, 0}, {0.11f, 0.07f, 0.09f}); }

Scene3DGeometry leafCard()
{
    // This offset and the trailing translation in SceneGraphForestBackend::encode cancel out;
    // changing one alone would make the leaves swing about a distant point.
    const Float3 centre{-0.25615f, 3.96526f, 0.25602f};
    const Float3 n{0, 0, 1};
    Scene3DGeometry geometry;
    // A pointed oval: tip, two shoulders, stem.
    geometry.vertices = {{add(centre, {0, 0.045f, 0}), n},
                         {add(centre, {-0.022f, 0.008f, 0}), n},
                         {add(centre, {0.022f, 0.008f, 0}), n},
                         {add(centre, {0, -0.035f, 0}), n}};
    geometry.indices = {0, 1, 2, 1, 3, 2};
    return geometry;
}

Scene3DGeometry skyDome(float radius)
{
    Scene3DGeometry geometry = blob({0, 0, 0}, {radius, radius, radius});
    // Only the normals turn inward; the triangles keep the order blob gave them.
    for (Scene3DVertex& vertex : geometry.vertices) {
        vertex.normal = scale(vertex.normal, -1.0f);  // seen from inside
    }
    return geometry;
}

Scene3DGeometry forestFloor(float radius)
{
    Scene3DGeometry geometry;
    const Float3 up{0, 1, 0};
    geometry.vertices.push_back({{0, 0, 0}, up});
    const int segments = 48;
    for (int i = 0; i < segments; ++i) {
        const float angle = 2.0f * pi * float(i) / float(segments);
        geometry.vertices.push_back({{radius * std::cos(angle), 0, radius * std::sin(angle)}, up});
    }
    for (uint32_t i = 0; i < uint32_t(segments); ++i) {
        // Vertex 0 is the centre and the rim is 1 to 48, so the last triangle wraps to {0, 1, 48}.
        // Taking the next rim corner before the current one makes the triangles face up, like
        // their normals.
        geometry.indices.insert(geometry.indices.end(), {0, 1 + (i + 1) % uint32_t(segments), 1 + i});
    }
    return geometry;
}

} // namespace velorama::ForestSceneMeshes
