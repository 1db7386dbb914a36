/*
 * Collects vertices and triangle indices in one growing mesh and hands it over at the end. The
 * lathe and the box only describe their shapes as functions of (s, t); the surface routine samples
 * those on a grid and adds the points and the cells through the two basic calls. Indices are
 * positions in the shared vertex list, so shapes can be appended in any order. Finishing moves the
 * mesh out of the builder, so it has to be the last call.
 */
#include "velorama-pack/TexturedMeshBuilder.h"

#include <cmath>

namespace velorama::pack {

uint32_t TexturedMeshBuilder::vertex(Vec3 p, float u, float v)
{
    // Only the position is rounded, u and v are kept as given: 0.3 becomes 1229 / 4096, about
    // 0.30005.
    const auto rounded = [](float value) { return std::round(value * 4096.0f) / 4096.0f; };
    mesh_.vertices.push_back({{rounded(p[0]), rounded(p[1]), rounded(p[2]), 1.0f},
                              {0.0f, 1.0f, 0.0f, 0.0f},
                              {u, v, 0.0f, 1.0f}});
    return uint32_t(mesh_.vertices.size() - 1);
}

void TexturedMeshBuilder::triangle(uint32_t a, uint32_t b, uint32_t c)
{
    mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
}

// Both counts must be at least 1, since s and t are divided by them.
void TexturedMeshBuilder::surface(int rows, int columns, const std::function<Vec3(float, float)>& place,
                                  const std::function<std::array<float, 2>(float, float)>& uv)
{
    const uint32_t first = uint32_t(mesh_.vertices.size());
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const float s = float(c) / float(columns), t = float(r) / float(rows);
            const auto [u, v] = uv(s, t);
            vertex(place(s, t), u, v);
        }
    const uint32_t row = uint32_t(columns + 1);
    for (uint32_t r = 0; r < uint32_t(rows); ++r)
        for (uint32_t c = 0; c < uint32_t(columns); ++c) {
            // With 2 columns a row holds 3 points, so the first cell has a = 0, b = 1, d = 3, e =
            // 4 and gives the triangles 0 1 4 and 0 4 3. They wind counter-clockwise when s runs
            // right and t up.
            const uint32_t a = first + r * row + c, b = a + 1, d = a + row, e = d + 1;
            triangle(a, b, e);
            triangle(a, e, d);
        }
}

void TexturedMeshBuilder::lathe(float cx, float cz, const std::vector<std::array<float, 2>>& profile, int sides,
                                float vLow, float vHigh)
{
    const int rows = int(profile.size()) - 1;
    surface(
        rows, sides,
        [&](float s, float t) {
            // t is r / rows, so the product is r again give or take a float error; rounding keeps
            // that error from picking the step before.
            const auto& p = profile[size_t(std::lround(t * float(rows)))];
            const float a = 2.0f * 3.14159265358979f * s;
            // The angle's first and last columns meet in the same place but have u 0 and 1, so the
            // picture wraps without running backwards. With z subtracted, a profile that rises in
            // height faces outward.
            return Vec3{cx + p[0] * std::cos(a), p[1], cz - p[0] * std::sin(a)};
        },
        [&](float s, float t) { return std::array<float, 2>{s, vLow + (vHigh - vLow) * t}; });
}

void TexturedMeshBuilder::box(Vec3 low, Vec3 high, float vLow, float vHigh)
{
    const auto face = [&](Vec3 origin, Vec3 across, Vec3 up) {
        surface(1, 1,
                [&](float s, float t) {
                    return Vec3{origin[0] + across[0] * s + up[0] * t, origin[1] + across[1] * s + up[1] * t,
                                origin[2] + across[2] * s + up[2] * t};
                },
                [&](float s, float t) { return std::array<float, 2>{s, vLow + (vHigh - vLow) * t}; });
    };
    const float dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
    // On each face, across × up points out of the box, which keeps the winding outward. Faces
    // share no vertices, because each needs its own texture corners: a box adds 24 vertices and 36
    // indices.
    face({low[0], low[1], high[2]}, {dx, 0, 0}, {0, dy, 0});     // +z
    face({high[0], low[1], low[2]}, {-dx, 0, 0}, {0, dy, 0});    // -z
    face({high[0], low[1], high[2]}, {0, 0, -dz}, {0, dy, 0});   // +x
    face({low[0], low[1], low[2]}, {0, 0, dz}, {0, dy, 0});      // -x
    face({low[0], high[1], high[2]}, {dx, 0, 0}, {0, 0, -dz});   // +y
    face({low[0], low[1], low[2]}, {dx, 0, 0}, {0, 0, dz});      // -y
}

JourneyMesh TexturedMeshBuilder::finish(const char* materialName)
{
    journey::Manifest& m = mesh_.manifest;
    // The vertex count here is the drawn one, an entry per index; the stored ones go in
    // uniqueVertices. A single box gives 36 and 24.
    m.vertices = int64_t(mesh_.indices.size());
    m.frames = 1;
    m.uniqueVertices = int64_t(mesh_.vertices.size());
    m.materials.push_back({});
    m.materials.back().name = materialName;
    m.materials.back().color = {1.0f, 1.0f, 1.0f, 1.0f};
    m.ranges.push_back({0, m.vertices, 0});
    return std::move(mesh_);
}

} // namespace velorama::pack
