#include "velorama-pack/JourneyMeshes.h"

#include "velorama-pack/SeededRandom.h"

#include <array>
#include <cmath>
#include <optional>

namespace velorama::pack {

namespace {

constexpr float pi = 3.14159265358979f;

using Vec3 = std::array<float, 3>;

float rounded(float value) { return std::round(value * 4096.0f) / 4096.0f; }

Vec3 normalised(Vec3 v)
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return l > 0.0f ? Vec3{v[0] / l, v[1] / l, v[2] / l} : Vec3{0.0f, 1.0f, 0.0f};
}

struct Material {
    std::string name;
    Float4 color;
    std::optional<std::string> object;
    std::optional<std::vector<float>> pivot, axis;
    std::optional<float> angularRate;
};

// Builds one model part by part; each material's triangles form one range.
class Builder {
public:
    // Starts the parts of a material; later parts go to it until the next call.
    void material(Material m)
    {
        materials_.push_back(std::move(m));
        parts_.emplace_back();
    }

    // A vertex of the current material, normal given.
    uint32_t vertex(Vec3 p, Vec3 n)
    {
        const Vec3 u = normalised(n);
        const Float4 c = materials_.back().color;
        vertices_.push_back({{rounded(p[0]), rounded(p[1]), rounded(p[2]), 1.0f},
                             {rounded(u[0]), rounded(u[1]), rounded(u[2]), 0.0f},
                             {c.x, c.y, c.z, c.w}});
        return uint32_t(vertices_.size() - 1);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c) { parts_.back().insert(parts_.back().end(), {a, b, c}); }

    // A flat quad a-b-c-d (counter-clockwise seen from its front).
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
    {
        const Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const uint32_t i = vertex(a, n), j = vertex(b, n), k = vertex(c, n), l = vertex(d, n);
        triangle(i, j, k);
        triangle(i, k, l);
    }

    // An axis-aligned box around `centre` with half extents `half`.
    void box(Vec3 centre, Vec3 half)
    {
        const float x0 = centre[0] - half[0], x1 = centre[0] + half[0], y0 = centre[1] - half[1],
                    y1 = centre[1] + half[1], z0 = centre[2] - half[2], z1 = centre[2] + half[2];
        quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});   // +z
        quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0});   // -z
        quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1});   // +x
        quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});   // -x
        quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0});   // +y
        quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});   // -y
    }

    // A surface of revolution about the y axis through (cx, cz): `profile`
    // gives (radius, height) pairs from bottom to top; the ends are closed.
    void lathe(float cx, float cz, const std::vector<std::array<float, 2>>& profile, int sides, float squashX = 1.0f,
               float squashZ = 1.0f)
    {
        const uint32_t first = uint32_t(vertices_.size());
        for (size_t i = 0; i < profile.size(); ++i) {
            const size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 < profile.size() ? i + 1 : i;
            const float dr = profile[hi][0] - profile[lo][0], dy = profile[hi][1] - profile[lo][1];
            for (int s = 0; s <= sides; ++s) {
                const float a = 2.0f * pi * float(s % sides) / float(sides);
                const float r = profile[i][0];
                vertex({cx + squashX * r * std::cos(a), profile[i][1], cz + squashZ * r * std::sin(a)},
                       {dy * std::cos(a) * squashZ, -dr, dy * std::sin(a) * squashX});
            }
        }
        const uint32_t row = uint32_t(sides + 1);
        for (uint32_t i = 0; i + 1 < profile.size(); ++i)
            for (uint32_t s = 0; s < uint32_t(sides); ++s) {
                const uint32_t a = first + i * row + s, b = a + 1, c = a + row, d = c + 1;
                triangle(a, c, b);
                triangle(b, c, d);
            }
        cap(cx, cz, profile.front(), sides, squashX, squashZ, false);
        cap(cx, cz, profile.back(), sides, squashX, squashZ, true);
    }

    // A lathe laid along z: the profile's height runs along +z from `z0`.
    void latheAlongZ(float cx, float cy, const std::vector<std::array<float, 2>>& profile, int sides, float squashX,
                     float squashY)
    {
        const uint32_t first = uint32_t(vertices_.size());
        for (size_t i = 0; i < profile.size(); ++i) {
            const size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 < profile.size() ? i + 1 : i;
            const float dr = profile[hi][0] - profile[lo][0], dz = profile[hi][1] - profile[lo][1];
            for (int s = 0; s <= sides; ++s) {
                const float a = 2.0f * pi * float(s % sides) / float(sides);
                const float r = profile[i][0];
                vertex({cx + squashX * r * std::cos(a), cy + squashY * r * std::sin(a), profile[i][1]},
                       {dz * std::cos(a) * squashY, dz * std::sin(a) * squashX, -dr});
            }
        }
        const uint32_t row = uint32_t(sides + 1);
        for (uint32_t i = 0; i + 1 < profile.size(); ++i)
            for (uint32_t s = 0; s < uint32_t(sides); ++s) {
                const uint32_t a = first + i * row + s, b = a + 1, c = a + row, d = c + 1;
                triangle(a, b, c);
                triangle(b, d, c);
            }
    }

    // A wheel: a short cylinder about the x axis.
    void wheel(Vec3 centre, float radius, float width, int sides)
    {
        const uint32_t first = uint32_t(vertices_.size());
        for (int side = 0; side < 2; ++side) {
            const float x = centre[0] + (side == 0 ? -width : width);
            for (int s = 0; s <= sides; ++s) {
                const float a = 2.0f * pi * float(s % sides) / float(sides);
                vertex({x, centre[1] + radius * std::cos(a), centre[2] + radius * std::sin(a)},
                       {0.0f, std::cos(a), std::sin(a)});
            }
        }
        const uint32_t row = uint32_t(sides + 1);
        for (uint32_t s = 0; s < uint32_t(sides); ++s) {
            triangle(first + s, first + s + 1, first + row + s);
            triangle(first + s + 1, first + row + s + 1, first + row + s);
        }
        for (int side = 0; side < 2; ++side) {
            const float x = centre[0] + (side == 0 ? -width : width);
            const Vec3 n{side == 0 ? -1.0f : 1.0f, 0.0f, 0.0f};
            const uint32_t middle = vertex({x, centre[1], centre[2]}, n);
            uint32_t previous = 0;
            for (int s = 0; s <= sides; ++s) {
                const float a = 2.0f * pi * float(s % sides) / float(sides);
                const uint32_t v = vertex({x, centre[1] + radius * std::cos(a), centre[2] + radius * std::sin(a)}, n);
                if (s > 0) side == 0 ? triangle(middle, v, previous) : triangle(middle, previous, v);
                previous = v;
            }
        }
    }

    JourneyMesh finish() const
    {
        JourneyMesh out;
        out.vertices = vertices_;
        for (size_t m = 0; m < materials_.size(); ++m) {
            const auto& part = parts_[m];
            if (part.empty()) continue;
            journey::Manifest::Material material;
            material.name = materials_[m].name;
            const Float4 c = materials_[m].color;
            material.color = {c.x, c.y, c.z, c.w};
            material.object = materials_[m].object;
            material.pivot = materials_[m].pivot;
            material.axis = materials_[m].axis;
            material.angularRate = materials_[m].angularRate;
            out.manifest.ranges.push_back({int64_t(out.indices.size()), int64_t(part.size()),
                                           int64_t(out.manifest.materials.size())});
            out.manifest.materials.push_back(std::move(material));
            out.indices.insert(out.indices.end(), part.begin(), part.end());
        }
        out.manifest.vertices = int64_t(out.indices.size());
        out.manifest.frames = 1;
        out.manifest.uniqueVertices = int64_t(out.vertices.size());
        return out;
    }

private:
    void cap(float cx, float cz, std::array<float, 2> ring, int sides, float squashX, float squashZ, bool top)
    {
        if (ring[0] <= 0.0f) return;
        const Vec3 n{0.0f, top ? 1.0f : -1.0f, 0.0f};
        const uint32_t middle = vertex({cx, ring[1], cz}, n);
        uint32_t previous = 0;
        for (int s = 0; s <= sides; ++s) {
            const float a = 2.0f * pi * float(s % sides) / float(sides);
            const uint32_t v = vertex({cx + squashX * ring[0] * std::cos(a), ring[1], cz + squashZ * ring[0] * std::sin(a)}, n);
            if (s > 0) top ? triangle(middle, v, previous) : triangle(middle, previous, v);
            previous = v;
        }
    }

    std::vector<MeshVertex> vertices_;
    std::vector<Material> materials_;
    std::vector<std::vector<uint32_t>> parts_;
};

Material plain(const char* name, Float4 color) { return {name, color, {}, {}, {}, {}}; }

Material wheels(const char* object, Float4 color, Vec3 pivot, float rate)
{
    return {object, color, std::string(object), std::vector<float>{pivot[0], pivot[1], pivot[2]},
            std::vector<float>{1.0f, 0.0f, 0.0f}, rate};
}

} // namespace

JourneyMesh fishMesh()
{
    Builder b;
    b.material(plain("fish-body", {0.78f, 0.82f, 0.9f, 1.0f}));
    // Body along z: nose at +0.5, tail root at -0.35; 0.14 wide, 0.22 tall.
    std::vector<std::array<float, 2>> body;
    for (int i = 0; i <= 10; ++i) {
        const float t = float(i) / 10.0f;
        body.push_back({0.11f * std::sin(pi * std::pow(t, 0.8f)) + 0.004f, -0.35f + 0.85f * t});
    }
    b.latheAlongZ(0.0f, 0.12f, body, 12, 0.65f, 1.0f);
    b.material(plain("fish-fins", {0.55f, 0.62f, 0.78f, 1.0f}));
    b.quad({0.0f, 0.12f, -0.33f}, {0.0f, 0.26f, -0.52f}, {0.0f, 0.12f, -0.44f}, {0.0f, 0.0f, -0.52f});   // tail
    b.quad({0.0f, 0.0f, -0.52f}, {0.0f, 0.12f, -0.44f}, {0.0f, 0.26f, -0.52f}, {0.0f, 0.12f, -0.33f});   // its back
    b.quad({0.0f, 0.22f, 0.05f}, {0.0f, 0.3f, -0.08f}, {0.0f, 0.22f, -0.12f}, {0.0f, 0.22f, -0.02f});    // dorsal fin
    b.quad({0.0f, 0.22f, -0.02f}, {0.0f, 0.22f, -0.12f}, {0.0f, 0.3f, -0.08f}, {0.0f, 0.22f, 0.05f});
    return b.finish();
}

JourneyMesh clothMesh()
{
    Builder b;
    b.material(plain("ribbon-silk", {0.95f, 0.88f, 0.9f, 1.0f}));
    // One unit wide in x, a thin sheet at y 0.01, from z -0.5 to 0.5 in 96 rows.
    constexpr int rows = 96;
    for (int face = 0; face < 2; ++face) {
        const float y = face == 0 ? 0.012f : 0.0f;
        const Vec3 n{0.0f, face == 0 ? 1.0f : -1.0f, 0.0f};
        std::vector<uint32_t> left, right;
        for (int i = 0; i <= rows; ++i) {
            const float z = -0.5f + float(i) / float(rows);
            left.push_back(b.vertex({-0.5f, y, z}, n));
            right.push_back(b.vertex({0.5f, y, z}, n));
        }
        for (int i = 0; i < rows; ++i) {
            if (face == 0) {
                b.triangle(left[size_t(i)], left[size_t(i + 1)], right[size_t(i)]);
                b.triangle(right[size_t(i)], left[size_t(i + 1)], right[size_t(i + 1)]);
            } else {
                b.triangle(left[size_t(i)], right[size_t(i)], left[size_t(i + 1)]);
                b.triangle(right[size_t(i)], right[size_t(i + 1)], left[size_t(i + 1)]);
            }
        }
    }
    return b.finish();
}

namespace {

// The running gear and body shared by the locomotive and the coaches: one
// unit long along z, 0.13 wide, standing on its wheels.
void carriageWheels(Builder& b, float front, float back)
{
    for (const float z : {front, back}) {
        b.material(wheels(z == front ? "wheels-front" : "wheels-rear", {0.16f, 0.16f, 0.18f, 1.0f}, {0.0f, 0.022f, z},
                          -6.0f));
        for (const float dz : {-0.05f, 0.05f})
            for (const float x : {-0.058f, 0.058f}) b.wheel({x, 0.022f, z + dz}, 0.022f, 0.006f, 14);
    }
}

} // namespace

JourneyMesh expressLeadMesh()
{
    Builder b;
    b.material(plain("locomotive-body", {0.12f, 0.16f, 0.3f, 1.0f}));
    b.box({0.0f, 0.085f, -0.1f}, {0.065f, 0.055f, 0.4f});
    b.box({0.0f, 0.05f, -0.1f}, {0.055f, 0.02f, 0.42f});   // skirt
    // The streamlined nose: a tapering shell from the body to the front.
    std::vector<std::array<float, 2>> nose;
    for (int i = 0; i <= 8; ++i) {
        const float t = float(i) / 8.0f;
        nose.push_back({0.065f * std::sqrt(std::max(1.0f - t * t, 0.0f)) + 0.002f, 0.3f + 0.2f * t});
    }
    b.latheAlongZ(0.0f, 0.085f, nose, 16, 1.0f, 0.85f);
    b.material(plain("cab-glass", {0.5f, 0.7f, 0.85f, 1.0f}));
    b.quad({-0.056f, 0.11f, 0.33f}, {0.056f, 0.11f, 0.33f}, {0.05f, 0.13f, 0.3f}, {-0.05f, 0.13f, 0.3f});
    b.material(plain("front_light", {1.0f, 0.92f, 0.7f, 1.0f}));
    b.box({0.0f, 0.07f, 0.497f}, {0.014f, 0.008f, 0.004f});
    b.material(plain("side-windows", {0.85f, 0.75f, 0.5f, 1.0f}));
    for (const float x : {-0.0655f, 0.0655f}) b.box({x, 0.11f, -0.1f}, {0.001f, 0.012f, 0.3f});
    carriageWheels(b, 0.2f, -0.38f);
    return b.finish();
}

JourneyMesh expressCoachMesh()
{
    Builder b;
    b.material(plain("coach-body", {0.14f, 0.18f, 0.32f, 1.0f}));
    b.box({0.0f, 0.085f, 0.0f}, {0.065f, 0.055f, 0.49f});
    b.box({0.0f, 0.145f, 0.0f}, {0.058f, 0.006f, 0.48f});   // roof
    b.material(plain("coach-windows", {0.95f, 0.8f, 0.5f, 1.0f}));
    for (const float x : {-0.0655f, 0.0655f})
        for (int w = 0; w < 9; ++w) b.box({x, 0.105f, -0.4f + 0.1f * float(w)}, {0.001f, 0.014f, 0.035f});
    carriageWheels(b, 0.36f, -0.36f);
    return b.finish();
}

JourneyMesh trackMesh()
{
    Builder b;
    b.material(plain("sleepers", {0.3f, 0.24f, 0.18f, 1.0f}));
    for (int i = 0; i < 8; ++i) b.box({0.0f, 0.008f, -0.4375f + 0.125f * float(i)}, {0.12f, 0.008f, 0.03f});
    b.material(plain("rails", {0.55f, 0.55f, 0.58f, 1.0f}));
    for (const float x : {-0.065f, 0.065f}) b.box({x, 0.022f, 0.0f}, {0.005f, 0.006f, 0.5f});
    return b.finish();
}

JourneyMesh facadeMesh()
{
    Builder b;
    b.material(plain("station-stone", {0.72f, 0.68f, 0.62f, 1.0f}));
    b.box({0.0f, 0.45f, -0.05f}, {0.5f, 0.45f, 0.05f});
    b.box({0.0f, 0.93f, -0.03f}, {0.52f, 0.03f, 0.07f});   // cornice
    for (const float x : {-0.47f, 0.0f, 0.47f}) b.box({x, 0.45f, 0.01f}, {0.03f, 0.45f, 0.02f});
    b.material(plain("station-windows", {1.0f, 0.82f, 0.55f, 1.0f}));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            const float x = -0.35f + 0.233f * float(col), y = 0.25f + 0.4f * float(row);
            b.quad({x - 0.07f, y - 0.12f, 0.001f}, {x + 0.07f, y - 0.12f, 0.001f}, {x + 0.07f, y + 0.12f, 0.001f},
                   {x - 0.07f, y + 0.12f, 0.001f});
        }
    return b.finish();
}

JourneyMesh railLampMesh()
{
    Builder b;
    b.material(plain("lamp-post", {0.2f, 0.22f, 0.24f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.06f, 0.0f}, {0.05f, 0.05f}, {0.022f, 0.08f}, {0.018f, 0.86f}}, 10);
    b.lathe(0.0f, 0.0f, {{0.07f, 0.96f}, {0.08f, 0.98f}, {0.0f, 1.02f}}, 10);   // hood
    b.material(plain("lamp-glass", {1.0f, 0.9f, 0.7f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.03f, 0.86f}, {0.06f, 0.9f}, {0.06f, 0.94f}, {0.07f, 0.96f}}, 10);
    return b.finish();
}

JourneyMesh treeMesh()
{
    Builder b;
    SeededRandom random(0x7EE5);
    b.material(plain("bark", {0.36f, 0.27f, 0.2f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.045f, 0.0f}, {0.035f, 0.3f}, {0.02f, 0.6f}}, 8);
    b.material(plain("needles", {0.2f, 0.36f, 0.22f, 1.0f}));
    for (int tier = 0; tier < 3; ++tier) {
        const float base = 0.22f + 0.22f * float(tier), radius = 0.3f - 0.07f * float(tier);
        const float lean = random.range(-0.02f, 0.02f);
        std::vector<std::array<float, 2>> cone;
        for (int i = 0; i <= 4; ++i) {
            const float t = float(i) / 4.0f;
            cone.push_back({radius * (1.0f - t) * (1.0f + 0.06f * std::sin(7.0f * t)), base + 0.36f * t});
        }
        b.lathe(lean, -lean, cone, 12);
    }
    return b.finish();
}

JourneyMesh lanternMesh()
{
    Builder b;
    b.material(plain("lantern-paper-glass", {1.0f, 0.62f, 0.3f, 1.0f}));
    std::vector<std::array<float, 2>> body;
    for (int i = 0; i <= 8; ++i) {
        const float t = float(i) / 8.0f;
        body.push_back({0.12f + 0.14f * std::sin(pi * t), 0.06f + 0.42f * t});
    }
    b.lathe(0.0f, 0.0f, body, 14);
    b.material(plain("lantern-cap", {0.25f, 0.1f, 0.08f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.0f, 0.0f}, {0.13f, 0.02f}, {0.13f, 0.06f}}, 14);
    b.lathe(0.0f, 0.0f, {{0.13f, 0.48f}, {0.13f, 0.52f}, {0.0f, 0.55f}}, 14);
    return b.finish();
}

JourneyMesh riverBirdMesh()
{
    Builder b;
    b.material(plain("bird-body", {0.2f, 0.22f, 0.26f, 1.0f}));
    std::vector<std::array<float, 2>> body;
    for (int i = 0; i <= 8; ++i) {
        const float t = float(i) / 8.0f;
        body.push_back({0.07f * std::sin(pi * std::pow(t, 0.7f)) + 0.003f, -0.35f + 0.7f * t});
    }
    b.latheAlongZ(0.0f, 0.08f, body, 10, 0.9f, 0.8f);
    b.material(plain("bird-wings", {0.28f, 0.3f, 0.34f, 1.0f}));
    for (const float side : {-1.0f, 1.0f}) {
        const Vec3 root0{0.03f * side, 0.09f, 0.1f}, root1{0.03f * side, 0.09f, -0.08f};
        const Vec3 tip0{0.55f * side, 0.14f, -0.05f}, tip1{0.5f * side, 0.13f, -0.16f};
        if (side > 0) {
            b.quad(root0, tip0, tip1, root1);
            b.quad(root1, tip1, tip0, root0);
        } else {
            b.quad(root0, root1, tip1, tip0);
            b.quad(tip0, tip1, root1, root0);
        }
    }
    b.quad({0.0f, 0.08f, -0.33f}, {0.09f, 0.08f, -0.45f}, {-0.09f, 0.08f, -0.45f}, {0.0f, 0.08f, -0.33f});   // tail
    b.quad({0.0f, 0.08f, -0.33f}, {-0.09f, 0.08f, -0.45f}, {0.09f, 0.08f, -0.45f}, {0.0f, 0.08f, -0.33f});
    return b.finish();
}

std::vector<std::pair<std::string, JourneyMesh (*)()>> journeySceneryModels()
{
    return {{"fish", fishMesh},           {"cloth", clothMesh},        {"express-lead", expressLeadMesh},
            {"express-coach", expressCoachMesh}, {"track", trackMesh}, {"facade", facadeMesh},
            {"rail-lamp", railLampMesh},  {"tree", treeMesh},          {"lantern", lanternMesh},
            {"river-bird", riverBirdMesh}};
}

} // namespace velorama::pack
