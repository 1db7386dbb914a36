/*
 * Builds the journeys' scenery meshes from numbers written in the code. A mesh function makes a
 * Builder, opens a material, adds shapes to it, opens the next, and returns finish(), which joins
 * the parts into one index list with a manifest range for each material that has triangles. Shapes
 * share the Builder's one vertex list, so the order of the calls decides the vertex numbers, and
 * raise() has to come before the shapes it is to move. Shapes that vary draw from a generator with
 * a fixed seed, so their form also depends on the order of the draws. A table at the end pairs
 * model names with these functions.
 */
#include "velorama-pack/JourneyMeshes.h"

#include "velorama-pack/SeededRandom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace velorama::pack {

namespace {

constexpr float pi = 3.14159265358979f;

using Vec3 = std::array<float, 3>;

// Snaps a value to the nearest 1/4096, moving it by at most 1/8192: 0.3 becomes 1229/4096, about
// 0.30005. Tiny differences in the last bits of a sine or cosine mostly vanish here, and surfaces
// meant to lie apart need a gap wider than one step.
float rounded(float value) { return std::round(value * 4096.0f) / 4096.0f; }

// A vector without length has no direction, so straight up stands in for it and the division by
// zero is avoided. A quad whose fourth corner repeats its first comes through here with a zero
// cross product.
Vec3 normalised(Vec3 v)
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return l > 0.0f ? Vec3{v[0] / l, v[1] / l, v[2] / l} : Vec3{0.0f, 1.0f, 0.0f};
}

// A colour with optional movement. The optional fields reach the manifest as they are, so a part
// that stands still leaves them unset; pivot and axis hold three numbers, x, y and z, where they
// are given.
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
        // The two lists grow together, so parts_[m] holds the triangles of materials_[m]; finish()
        // pairs them by this number.
        materials_.push_back(std::move(m));
        parts_.emplace_back();
    }

    // Every vertex made from now on stands `height` higher: a model laid out
    // from its foot is moved to the origin its journeys place it by.
    void raise(float height) { raised_ = height; }

    // A vertex of the current material, normal given.
    uint32_t vertex(Vec3 p, Vec3 n)
    {
        // The given normal may have any length, so callers can pass a raw cross product or slope.
        const Vec3 u = normalised(n);
        // Needs an earlier call of material(): back() on an empty list is undefined. The colour is
        // copied into the vertex, so a corner shared by two materials would keep the colour it was
        // made with.
        const Float4 c = materials_.back().color;
        // Adding 0 to -0 gives +0, which would change the stored bits, so the sum is made only
        // when there is something to add.
        const float y = raised_ != 0.0f ? p[1] + raised_ : p[1];   // keeps a -0 as it was
        vertices_.push_back({{rounded(p[0]), rounded(y), rounded(p[2]), 1.0f},
                             {rounded(u[0]), rounded(u[1]), rounded(u[2]), 0.0f},
                             {c.x, c.y, c.z, c.w}});
        // The number counts from the start of the whole model, not of the material, so finish()
        // can join the parts without renumbering them.
        return uint32_t(vertices_.size() - 1);
    }
    // The corners go to the material opened last, whichever material their vertices were made
    // under.
    void triangle(uint32_t a, uint32_t b, uint32_t c) { parts_.back().insert(parts_.back().end(), {a, b, c}); }

    // A flat quad a-b-c-d (counter-clockwise seen from its front).
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
    {
        // The edges from a to b and from a to d give the normal for the four corners, so the quad
        // is shaded flat. If c lies outside the plane of the others, it still gets this normal.
        const Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const uint32_t i = vertex(a, n), j = vertex(b, n), k = vertex(c, n), l = vertex(d, n);
        // Both triangles share the diagonal a-c. For a shape with a dent, that diagonal has to run
        // inside it, so the dented corner belongs at a or c.
        triangle(i, j, k);
        triangle(i, k, l);
    }

    // An axis-aligned box around `centre` with half extents `half`.
    void box(Vec3 centre, Vec3 half)
    {
        // The quads below share no corners, since each face needs its own normal: a box costs 24
        // vertices and 12 triangles. `half` is measured from the centre, so a half extent of 0.5
        // gives a side one unit long.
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
        // Other shapes may already be in the list, so the ring's numbers are counted from here.
        const uint32_t first = uint32_t(vertices_.size());
        for (size_t i = 0; i < profile.size(); ++i) {
            // The slope at a ring is taken between its two neighbours, which rounds the shading
            // over the rings. The first and last ring have one neighbour and use themselves as the
            // other end.
            const size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 < profile.size() ? i + 1 : i;
            const float dr = profile[hi][0] - profile[lo][0], dy = profile[hi][1] - profile[lo][1];
            // One column more than there are sides: the last repeats the first. The remainder
            // turns the last angle back to exactly 0, so both columns of the seam get the same
            // position and normal and no crack opens.
            for (int s = 0; s <= sides; ++s) {
                const float a = 2.0f * pi * float(s % sides) / float(sides);
                const float r = profile[i][0];
                // The normal leans against the change of radius: a profile that narrows upward (dr
                // below 0) gets a normal pointing partly up. The squash factors are swapped
                // between x and z because an ellipse's normal turns toward its shorter axis.
                vertex({cx + squashX * r * std::cos(a), profile[i][1], cz + squashZ * r * std::sin(a)},
                       {dy * std::cos(a) * squashZ, -dr, dy * std::sin(a) * squashX});
            }
        }
        const uint32_t row = uint32_t(sides + 1);
        for (uint32_t i = 0; i + 1 < profile.size(); ++i)
            for (uint32_t s = 0; s < uint32_t(sides); ++s) {
                // a and b are neighbours on one ring, c and d stand above them on the next. With 8
                // sides a row has 9 vertices, so a = 0 gives b = 1, c = 9 and d = 10.
                const uint32_t a = first + i * row + s, b = a + 1, c = a + row, d = c + 1;
                // These turn counter-clockwise seen from outside as long as the profile rises. A
                // profile listed from top to bottom would turn both the triangles and the normals
                // inward.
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
        // No caps are added here, unlike in lathe(): a profile has to close to a small radius by
        // itself, or its open end has to lie against another part.
        const uint32_t first = uint32_t(vertices_.size());
        for (size_t i = 0; i < profile.size(); ++i) {
            const size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 < profile.size() ? i + 1 : i;
            const float dr = profile[hi][0] - profile[lo][0], dz = profile[hi][1] - profile[lo][1];
            for (int s = 0; s <= sides; ++s) {
                // The angle runs from +x to +y here, where in lathe() it runs from +x to +z.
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
                // The opposite corner order from lathe(): angle and height now run along y and z
                // instead of z and y, which swaps the side a triangle faces. The profile has to
                // run toward +z to face outward.
                triangle(a, b, c);
                triangle(b, d, c);
            }
    }

    // A wheel: a short cylinder about the x axis.
    void wheel(Vec3 centre, float radius, float width, int sides)
    {
        const uint32_t first = uint32_t(vertices_.size());
        for (int side = 0; side < 2; ++side) {
            // `width` counts from the centre to each side, so the wheel is twice that wide: 0.006
            // gives 0.012.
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
        // The two discs get vertices of their own, because the rim's corners carry normals
        // pointing away from the axle and would shade the flat sides as if they were round.
        for (int side = 0; side < 2; ++side) {
            const float x = centre[0] + (side == 0 ? -width : width);
            const Vec3 n{side == 0 ? -1.0f : 1.0f, 0.0f, 0.0f};
            const uint32_t middle = vertex({x, centre[1], centre[2]}, n);
            uint32_t previous = 0;
            for (int s = 0; s <= sides; ++s) {
                const float a = 2.0f * pi * float(s % sides) / float(sides);
                const uint32_t v = vertex({x, centre[1] + radius * std::cos(a), centre[2] + radius * std::sin(a)}, n);
                // The first corner has no predecessor, so triangles start at the second. The two
                // sides face opposite ways along x and so need opposite corner orders.
                if (s > 0) side == 0 ? triangle(middle, v, previous) : triangle(middle, previous, v);
                previous = v;
            }
        }
    }

    // Copies the parts out and leaves the Builder as it was. Indices are joined in the order the
    // materials were opened, so a range is one unbroken run.
    JourneyMesh finish() const
    {
        JourneyMesh out;
        out.vertices = vertices_;
        for (size_t m = 0; m < materials_.size(); ++m) {
            const auto& part = parts_[m];
            // A material without triangles gets neither a range nor a manifest entry. Later
            // materials move down one number, which is why the range below takes its number from
            // the output list and not from m.
            if (part.empty()) continue;
            journey::Manifest::Material material;
            material.name = materials_[m].name;
            const Float4 c = materials_[m].color;
            material.color = {c.x, c.y, c.z, c.w};
            material.object = materials_[m].object;
            material.pivot = materials_[m].pivot;
            material.axis = materials_[m].axis;
            material.angularRate = materials_[m].angularRate;
            // Start, length and material number. It must come before the two additions below: both
            // sizes are read while they still mean the place where this part will begin.
            out.manifest.ranges.push_back({int64_t(out.indices.size()), int64_t(part.size()),
                                           int64_t(out.manifest.materials.size())});
            out.manifest.materials.push_back(std::move(material));
            out.indices.insert(out.indices.end(), part.begin(), part.end());
        }
        // Counts the corners drawn, which is the index count: a box gives 36 here but 24 unique
        // vertices.
        out.manifest.vertices = int64_t(out.indices.size());
        out.manifest.frames = 1;
        out.manifest.uniqueVertices = int64_t(out.vertices.size());
        return out;
    }

private:
    void cap(float cx, float cz, std::array<float, 2> ring, int sides, float squashX, float squashZ, bool top)
    {
        // A ring of radius 0 is already a point and needs no disc. A tip with a small radius, such
        // as 0.001, still gets one.
        if (ring[0] <= 0.0f) return;
        const Vec3 n{0.0f, top ? 1.0f : -1.0f, 0.0f};
        // The disc repeats the ring's corners with a straight normal, so the edge between the side
        // and the end stays sharp.
        const uint32_t middle = vertex({cx, ring[1], cz}, n);
        uint32_t previous = 0;
        for (int s = 0; s <= sides; ++s) {
            const float a = 2.0f * pi * float(s % sides) / float(sides);
            const uint32_t v = vertex({cx + squashX * ring[0] * std::cos(a), ring[1], cz + squashZ * ring[0] * std::sin(a)}, n);
            if (s > 0) top ? triangle(middle, v, previous) : triangle(middle, previous, v);
            previous = v;
        }
    }

    // Added to the height of later vertices; those already in the list stay where they are.
    float raised_ = 0.0f;
    // Shared by the materials of the model; the index lists point into it.
    std::vector<MeshVertex> vertices_;
    std::vector<Material> materials_;
    // One index list for each entry of materials_, in the same order.
    std::vector<std::vector<uint32_t>> parts_;
};

// Every `step`-th entry of a lathe's profile, its first and last kept: the
// rings a far form is turned from.
std::vector<std::array<float, 2>> turnedProfile(const std::vector<std::array<float, 2>>& profile, int step)
{
    // Needs at least one entry and a step above 0: an empty profile has no last entry, and a step
    // of 0 would not move the loop on.
    std::vector<std::array<float, 2>> kept;
    for (size_t i = 0; i < profile.size(); i += size_t(step)) kept.push_back(profile[i]);
    // Adds the last entry only if the steps missed it. Seven rings at step 2 keep 0, 2, 4 and 6,
    // so nothing is added; four rings keep 0 and 2, and then 3 is appended.
    if ((profile.size() - 1) % size_t(step) != 0) kept.push_back(profile.back());
    return kept;
}

// The four empty braces leave object, pivot, axis and rate unset, so the part does not turn.
Material plain(const char* name, Float4 color) { return {name, color, {}, {}, {}, {}}; }

// The object's name serves as the material's name too, and the axis is fixed to x, the axis
// wheel() builds around.
Material wheels(const char* object, Float4 color, Vec3 pivot, float rate)
{
    return {object, color, std::string(object), std::vector<float>{pivot[0], pivot[1], pivot[2]},
            std::vector<float>{1.0f, 0.0f, 0.0f}, rate};
}

// A fish; its far form (`step` 2) turns the body from every other side and
// ring of the same profile.
JourneyMesh fishMesh(int step)
{
    Builder b;
    b.material(plain("fish-body", {0.78f, 0.82f, 0.9f, 1.0f}));
    // Body along z: nose at +0.5, tail root at -0.35; 0.14 wide, 0.22 tall.
    std::vector<std::array<float, 2>> body;
    for (int i = 0; i <= 10; ++i) {
        const float t = float(i) / 10.0f;
        // The power moves the fullest ring: the sine peaks where t to the 0.8 is 0.5, at t about
        // 0.42, so z about 0.007. The added 0.004 keeps both ends just above radius 0.
        body.push_back({0.11f * std::sin(pi * std::pow(t, 0.8f)) + 0.004f, -0.35f + 0.85f * t});
    }
    // The step has to divide 12. At step 2 the 11 rings become 6 and the 12 sides become 6, and
    // since side k of 6 has the same angle as side 2k of 12, the far form's corners are corners of
    // the whole form.
    b.latheAlongZ(0.0f, 0.12f, turnedProfile(body, step), 12 / step, 0.65f, 1.0f);
    b.material(plain("fish-fins", {0.55f, 0.62f, 0.78f, 1.0f}));
    // The third corner is the notch between the two lobes. It lies opposite the first, so the
    // shared diagonal runs inside the fin and not across the gap.
    b.quad({0.0f, 0.12f, -0.33f}, {0.0f, 0.26f, -0.52f}, {0.0f, 0.12f, -0.44f}, {0.0f, 0.0f, -0.52f});   // tail
    b.quad({0.0f, 0.0f, -0.52f}, {0.0f, 0.12f, -0.44f}, {0.0f, 0.26f, -0.52f}, {0.0f, 0.12f, -0.33f});   // its back
    b.quad({0.0f, 0.22f, 0.05f}, {0.0f, 0.3f, -0.08f}, {0.0f, 0.22f, -0.12f}, {0.0f, 0.22f, -0.02f});    // dorsal fin
    b.quad({0.0f, 0.22f, -0.02f}, {0.0f, 0.22f, -0.12f}, {0.0f, 0.3f, -0.08f}, {0.0f, 0.22f, 0.05f});
    return b.finish();
}

} // namespace

// The argument picks the overload above that takes a step; without it this function would call
// itself.
JourneyMesh fishMesh() { return fishMesh(1); }
JourneyMesh fishFarMesh() { return fishMesh(2); }

JourneyMesh clothMesh()
{
    Builder b;
    b.material(plain("ribbon-silk", {0.95f, 0.88f, 0.9f, 1.0f}));
    // One unit wide in x, a sheet at y 0.012, from z -0.5 to 0.5 in 96 rows.
    // One face: the surface shader lights whichever side faces the eye, so a
    // second face under it would only give the rasteriser every triangle twice.
    constexpr int rows = 96;
    const Vec3 n{0.0f, 1.0f, 0.0f};
    // The vertex numbers of the two edges, one per row, so neighbouring strips share their
    // corners: 97 rows give 194 vertices for 192 triangles.
    std::vector<uint32_t> left, right;
    for (int i = 0; i <= rows; ++i) {
        const float z = -0.5f + float(i) / float(rows);
        left.push_back(b.vertex({-0.5f, 0.012f, z}, n));
        right.push_back(b.vertex({0.5f, 0.012f, z}, n));
    }
    for (int i = 0; i < rows; ++i) {
        // From the left edge along +z and back to the right edge: this order faces up, like the
        // normal n.
        b.triangle(left[size_t(i)], left[size_t(i + 1)], right[size_t(i)]);
        b.triangle(right[size_t(i)], left[size_t(i + 1)], right[size_t(i + 1)]);
    }
    return b.finish();
}

namespace {

// The running gear and body shared by the locomotive and the coaches: one
// unit long along z, 0.13 wide, standing on its wheels.
void carriageWheels(Builder& b, float front, float back)
{
    // Opens a material for the wheels around each z, as the two groups are separate objects.
    // Comparing floats is exact here, because z is a copy of `front` itself.
    for (const float z : {front, back}) {
        b.material(wheels(z == front ? "wheels-front" : "wheels-rear", {0.16f, 0.16f, 0.18f, 1.0f}, {0.0f, 0.022f, z},
                          -6.0f));
        // Two axles 0.05 before and behind z with a wheel at either end. The wheel centres lie one
        // radius, 0.022, above 0, so the wheels touch y = 0 before raise() moves them.
        for (const float dz : {-0.05f, 0.05f})
            for (const float x : {-0.058f, 0.058f}) b.wheel({x, 0.022f, z + dz}, 0.022f, 0.006f, 14);
    }
}

} // namespace

JourneyMesh expressLeadMesh()
{
    Builder b;
    // Placed 2.8 up at 24 times its size, its wheels meet the rails' top (0.18).
    b.raise(-0.109f);
    b.material(plain("locomotive-body", {0.12f, 0.16f, 0.3f, 1.0f}));
    // Reaches from z -0.5 to 0.3, where the nose takes over, and from y 0.03 to 0.14.
    b.box({0.0f, 0.085f, -0.1f}, {0.065f, 0.055f, 0.4f});
    b.box({0.0f, 0.05f, -0.1f}, {0.055f, 0.02f, 0.42f});   // skirt
    // The streamlined nose: a tapering shell from the body to the front.
    std::vector<std::array<float, 2>> nose;
    for (int i = 0; i <= 8; ++i) {
        const float t = float(i) / 8.0f;
        // A quarter ellipse: full radius at z 0.3, closing to 0.002 at z 0.5. The max keeps the
        // root from a number just below 0 if rounding should ever produce one.
        nose.push_back({0.065f * std::sqrt(std::max(1.0f - t * t, 0.0f)) + 0.002f, 0.3f + 0.2f * t});
    }
    // The open back lies at the body's front face. Its half height is 0.067 times 0.85, about
    // 0.057, against the body's 0.055, so the two outlines nearly match.
    b.latheAlongZ(0.0f, 0.085f, nose, 16, 1.0f, 0.85f);
    b.material(plain("cab-glass", {0.5f, 0.7f, 0.85f, 1.0f}));
    b.quad({-0.056f, 0.11f, 0.33f}, {0.056f, 0.11f, 0.33f}, {0.05f, 0.13f, 0.3f}, {-0.05f, 0.13f, 0.3f});
    b.material(plain("front_light", {1.0f, 0.92f, 0.7f, 1.0f}));
    b.box({0.0f, 0.07f, 0.497f}, {0.014f, 0.008f, 0.004f});
    b.material(plain("side-windows", {0.85f, 0.75f, 0.5f, 1.0f}));
    // The body's side is at 0.065 and the strip spans 0.0645 to 0.0665, so its outer face stands
    // clear of the wall and its inner face is buried in it.
    for (const float x : {-0.0655f, 0.0655f}) b.box({x, 0.11f, -0.1f}, {0.001f, 0.012f, 0.3f});
    carriageWheels(b, 0.2f, -0.38f);
    return b.finish();
}

JourneyMesh expressCoachMesh()
{
    Builder b;
    // Placed 2.087 up at 24.15 times its size, its wheels meet the rails' top (0.18).
    b.raise(-0.079f);
    b.material(plain("coach-body", {0.14f, 0.18f, 0.32f, 1.0f}));
    // The half length of 0.49 leaves the coach just short of one unit, 0.01 free at either end.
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
    // Half a gap is left at both ends: the last sleeper is at 0.4375 and the first of a piece laid
    // one unit on at 0.5625, so the spacing of 0.125 carries over the joint.
    for (int i = 0; i < 8; ++i) b.box({0.0f, 0.008f, -0.4375f + 0.125f * float(i)}, {0.12f, 0.008f, 0.03f});
    b.material(plain("rails", {0.55f, 0.55f, 0.58f, 1.0f}));
    // The rails' underside is at 0.016, the top of the sleepers, and they fill the whole unit of
    // length so that pieces laid end to end join.
    for (const float x : {-0.065f, 0.065f}) b.box({x, 0.022f, 0.0f}, {0.005f, 0.006f, 0.5f});
    return b.finish();
}

JourneyMesh facadeMesh()
{
    Builder b;
    // One storey, centred on its origin: the station fronts stand 4 up at 8
    // high, the street's ground floor 2.5 up at 5, under the window storeys.
    b.raise(-0.5f);
    b.material(plain("station-stone", {0.72f, 0.68f, 0.62f, 1.0f}));
    // The wall's face is at z 0; the pilasters and windows below are placed against that.
    b.box({0.0f, 0.45f, -0.05f}, {0.5f, 0.45f, 0.05f});
    b.box({0.0f, 0.93f, -0.03f}, {0.52f, 0.03f, 0.07f});   // cornice
    for (const float x : {-0.47f, 0.0f, 0.47f}) b.box({x, 0.45f, 0.01f}, {0.03f, 0.45f, 0.02f});
    b.material(plain("station-windows", {1.0f, 0.82f, 0.55f, 1.0f}));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            // The centres fall at about -0.35, -0.117, 0.116 and 0.349. With a half width of 0.07
            // the windows clear the pilasters, which are 0.03 to either side of -0.47, 0 and 0.47.
            const float x = -0.35f + 0.233f * float(col), y = 0.25f + 0.4f * float(row);
            // Lies 0.001 before the wall, about four rounding steps, so the two surfaces do not
            // share a plane.
            b.quad({x - 0.07f, y - 0.12f, 0.001f}, {x + 0.07f, y - 0.12f, 0.001f}, {x + 0.07f, y + 0.12f, 0.001f},
                   {x - 0.07f, y + 0.12f, 0.001f});
        }
    return b.finish();
}

JourneyMesh railLampMesh()
{
    Builder b;
    // Hung over the middle track 7.2 up at 2.2 times its size, inside the
    // stations: a lamp under a wire strung across to the station fronts, which
    // stand 8 either side, so nothing stands in the air on its own.
    b.material(plain("lamp-post", {0.2f, 0.22f, 0.24f, 1.0f}));
    b.box({0.0f, 0.0f, 0.0f}, {3.56f, 0.006f, 0.006f});        // the wire, into the fronts
    b.box({0.0f, -0.13f, 0.0f}, {0.006f, 0.13f, 0.006f});      // the drop
    // Starts at the wide rim and closes to a point at -0.24, above the lower end of the drop at
    // -0.26, so the two overlap. The rim is wider than the glass that meets it at -0.34.
    b.lathe(0.0f, 0.0f, {{0.09f, -0.34f}, {0.08f, -0.32f}, {0.03f, -0.26f}, {0.0f, -0.24f}}, 10);   // hood
    b.material(plain("lamp-glass", {1.0f, 0.9f, 0.7f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.0f, -0.42f}, {0.03f, -0.41f}, {0.06f, -0.38f}, {0.07f, -0.34f}}, 10);
    return b.finish();
}

JourneyMesh treeMesh()
{
    Builder b;
    // A fixed seed, so the draws do not depend on when or how often the tree is built.
    SeededRandom random(0x7EE5);
    // The journeys stand a tree 6 above the ground at 15 times its size (6.5
    // at 16 by the river): its foot is 0.41 below its origin, a little into
    // the ground at both.
    b.raise(-0.41f);
    b.material(plain("bark", {0.36f, 0.27f, 0.2f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.045f, 0.0f}, {0.035f, 0.3f}, {0.02f, 0.6f}}, 8);
    b.material(plain("needles", {0.2f, 0.36f, 0.22f, 1.0f}));
    for (int tier = 0; tier < 3; ++tier) {
        // The tiers start at 0.22, 0.44 and 0.66 and are 0.36 tall, so each reaches 0.14 into the
        // next one's height, with base radii of 0.3, 0.23 and 0.16.
        const float base = 0.22f + 0.22f * float(tier), radius = 0.3f - 0.07f * float(tier);
        // One draw for each tier, used for x and with its sign turned for z, so a tier leans along
        // one diagonal.
        const float lean = random.range(-0.02f, 0.02f);
        std::vector<std::array<float, 2>> cone;
        for (int i = 0; i <= 4; ++i) {
            const float t = float(i) / 4.0f;
            // The factor (1 - t) reaches exactly 0 at the tip, so lathe() closes the bottom with a
            // disc and leaves the point alone.
            cone.push_back({radius * (1.0f - t) * (1.0f + 0.06f * std::sin(7.0f * t)), base + 0.36f * t});
        }
        b.lathe(lean, -lean, cone, 12);
    }
    return b.finish();
}

JourneyMesh lanternMesh()
{
    Builder b;
    // The river floats its lanterns 0.6 up at 1.1 times their size: the base
    // sits on the water.
    b.raise(-0.53f);
    b.material(plain("lantern-paper-glass", {1.0f, 0.62f, 0.3f, 1.0f}));
    std::vector<std::array<float, 2>> body;
    for (int i = 0; i <= 8; ++i) {
        const float t = float(i) / 8.0f;
        // The radius is about 0.12 at both ends and 0.26 halfway. The two caps have a radius of
        // 0.13 and meet the body at 0.06 and 0.48, so their edges cover the joints.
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
        // Mirroring x turns a quad's facing round, so the left wing lists its corners the other
        // way. On both sides the first quad is the upper face and the second the lower.
        if (side > 0) {
            b.quad(root0, tip0, tip1, root1);
            b.quad(root1, tip1, tip0, root0);
        } else {
            b.quad(root0, root1, tip1, tip0);
            b.quad(tip0, tip1, root1, root0);
        }
    }
    // The fourth corner repeats the first, so the quad's second triangle has no area and a plain
    // triangle is left. The edge to that corner has no length, and the normal comes from
    // normalised() as straight up.
    b.quad({0.0f, 0.08f, -0.33f}, {0.09f, 0.08f, -0.45f}, {-0.09f, 0.08f, -0.45f}, {0.0f, 0.08f, -0.33f});   // tail
    b.quad({0.0f, 0.08f, -0.33f}, {-0.09f, 0.08f, -0.45f}, {0.09f, 0.08f, -0.45f}, {0.0f, 0.08f, -0.33f});
    return b.finish();
}

namespace {

// Like wheels(), but with a free axis and with the material's name apart from the object's, so
// several materials can name one object.
Material turning(const char* name, const char* object, Float4 color, Vec3 pivot, Vec3 axis, float rate)
{
    return {name, color, std::string(object), std::vector<float>{pivot[0], pivot[1], pivot[2]},
            std::vector<float>{axis[0], axis[1], axis[2]}, rate};
}

// A ring of square section about `axis` (0 x, 1 y, 2 z) through `centre`.
void ring(Builder& b, Vec3 centre, int axis, float radius, float thickness, int sides)
{
    // A point at angle a and distance r from the ring's axis, moved by `off` along it. Only the
    // mapping to x, y and z depends on the axis, so the quads below are written once.
    const auto at = [&](float a, float r, float off) {
        Vec3 p = centre;
        const float c = r * std::cos(a), s = r * std::sin(a);
        if (axis == 0) p = {centre[0] + off, centre[1] + c, centre[2] + s};
        else if (axis == 1) p = {centre[0] + c, centre[1] + off, centre[2] + s};
        else p = {centre[0] + c, centre[1] + s, centre[2] + off};
        return p;
    };
    // The section reaches half the thickness to both sides of the radius and of the plane: a ring
    // of 0.3 and 0.02 spans 0.29 to 0.31.
    const float t = 0.5f * thickness;
    for (int i = 0; i < sides; ++i) {
        // The last angle is a full turn and not wrapped to 0, which leaves a difference of about a
        // ten-millionth; the rounding in vertex() normally hides it.
        const float a0 = 2.0f * pi * float(i) / float(sides), a1 = 2.0f * pi * float(i + 1) / float(sides);
        b.quad(at(a0, radius + t, -t), at(a1, radius + t, -t), at(a1, radius + t, t), at(a0, radius + t, t));   // outer
        b.quad(at(a0, radius - t, t), at(a1, radius - t, t), at(a1, radius - t, -t), at(a0, radius - t, -t));   // inner
        b.quad(at(a0, radius - t, -t), at(a1, radius - t, -t), at(a1, radius + t, -t), at(a0, radius + t, -t));
        b.quad(at(a0, radius + t, t), at(a1, radius + t, t), at(a1, radius - t, t), at(a0, radius - t, t));
    }
}

// A two-sided quad, for leaves, wings and paper.
void sheet(Builder& b, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3)
{
    // The reversed order gives the second quad the opposite normal. The two are split along
    // different diagonals, so they coincide only if the four points lie in one plane.
    b.quad(p0, p1, p2, p3);
    b.quad(p3, p2, p1, p0);
}

// A bent strip of two-sided quads through `points`, `width` wide across x.
void frond(Builder& b, const std::vector<Vec3>& points, float width)
{
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        // Divides by the number of points and not of pieces, so the tip keeps some width and the
        // last triangles some area. Six points at 0.06 give 0.06, 0.05, 0.04, 0.03, 0.02 and 0.01.
        const float w0 = width * (1.0f - float(i) / float(points.size())), w1 = width * (1.0f - float(i + 1) / float(points.size()));
        const Vec3 a = points[i], c = points[i + 1];
        // The widths count from the middle line to both sides, so the strip starts twice `width`
        // across. A piece ends with the width the next begins with, and the pieces join.
        sheet(b, {a[0] - w0, a[1], a[2]}, {a[0] + w0, a[1], a[2]}, {c[0] + w1, c[1], c[2]}, {c[0] - w1, c[1], c[2]});
    }
}

// One book standing on y = 0: spine along +x, `thick` through x, `tall`
// up, `deep` along z, with a cover, the pages' block and a band on the spine.
JourneyMesh bookMesh(Float4 cover, Float4 band, float thick, float tall, float deep, bool leaning)
{
    Builder b;
    b.material(plain("book-cover", cover));
    // Shifts the book's parts together along x; they stay upright.
    const float lean = leaning ? 0.04f : 0.0f;
    b.box({lean, 0.5f * tall, 0.0f}, {0.5f * thick, 0.5f * tall, 0.5f * deep});
    b.material(plain("book-pages", {0.93f, 0.89f, 0.78f, 1.0f}));
    // Reaches from 0.002 inside the cover to 0.006 outside it, so the pages show beyond the
    // cover's face at +z and no planes coincide.
    b.box({lean, 0.5f * tall, 0.5f * deep + 0.002f}, {0.42f * thick, 0.47f * tall, 0.004f});
    b.material(plain("book-band", band));
    // Placed by share of the height, 18 and 82 percent, so books of different heights carry their
    // bands alike. The extra 0.002 lets a band stand out past the cover at both sides.
    for (const float y : {0.18f, 0.82f}) b.box({lean, y * tall, -0.5f * deep - 0.002f}, {0.5f * thick + 0.002f, 0.03f, 0.003f});
    return b.finish();
}

// A mushroom: a stem under a cap of `capRadius` whose underside sits at
// `stemHeight`; `dome` shapes the cap from flat (0) to round (1). Its far
// form (`step` 2) is turned from every other side and ring of the same
// profiles: each of its corners is one of the whole form's.
JourneyMesh mushroomMesh(Float4 capColour, Float4 stemColour, float stemHeight, float stemRadius, float capRadius,
                         float dome, float flare, uint64_t seed, int step)
{
    Builder b;
    SeededRandom random(seed);
    b.material(plain("mushroom-stem", stemColour));
    std::vector<std::array<float, 2>> stem;
    for (int i = 0; i <= 6; ++i) {
        const float t = float(i) / 6.0f;
        // One draw for each ring of the whole profile, before any ring is dropped. The far form
        // therefore gets the same numbers as the whole one; drawing after turnedProfile() would
        // give it another stem.
        stem.push_back({stemRadius * (1.25f - 0.35f * t + 0.1f * std::sin(5.0f * t + random.range(0.0f, 1.0f))), stemHeight * t});
    }
    // The step has to divide 12 here and 18 below, so that the far form's angles are among the
    // whole form's.
    b.lathe(0.0f, 0.0f, turnedProfile(stem, step), 12 / step);
    b.material(plain("mushroom-cap", capColour));
    std::vector<std::array<float, 2>> cap;
    for (int i = 0; i <= 8; ++i) {
        const float t = float(i) / 8.0f;
        // A quarter cosine from rim to top. The flare widens the rim by up to 15 percent and fades
        // upward: a cap radius of 0.3 with flare 1 gives a rim of 0.345.
        const float r = capRadius * std::cos(0.5f * pi * t) * (1.0f + flare * (1.0f - t) * 0.15f);
        // The height grows with the dome: a cap of 0.32 with dome 0.8 rises 0.32 times 0.72, about
        // 0.23, above the stem. The 0.001 keeps the topmost radius above 0, so lathe() closes it
        // with a tiny disc.
        cap.push_back({r + 0.001f, stemHeight + capRadius * (0.12f + dome * 0.75f) * std::sin(0.5f * pi * t)});
    }
    // Pulls the rim ring a little below the next ones, so the cap's edge turns down. It has to
    // come before turnedProfile(), which keeps the first ring in both forms.
    cap.front()[1] = stemHeight - 0.04f * capRadius;
    b.lathe(0.0f, 0.0f, turnedProfile(cap, step), 18 / step);
    b.material(plain("mushroom-gills-glow", {capColour.x * 1.2f, capColour.y * 1.1f, capColour.z, 1.0f}));
    // The radius grows much faster than the height, so the normals point almost straight down. Two
    // rings are the least that make a surface, so the far form thins just the sides.
    b.lathe(0.0f, 0.0f, {{stemRadius, stemHeight - 0.05f * capRadius}, {0.92f * capRadius, stemHeight - 0.03f * capRadius}},
            18 / step);
    return b.finish();
}

// The four shapes, from round to flat caps, whole (`step` 1) or far (2).
JourneyMesh mushroom04(int step) { return mushroomMesh({0.78f, 0.32f, 0.2f, 1.0f}, {0.9f, 0.86f, 0.76f, 1.0f}, 0.6f, 0.06f, 0.32f, 0.8f, 0.2f, 0x404, step); }
JourneyMesh mushroom01(int step) { return mushroomMesh({0.62f, 0.45f, 0.3f, 1.0f}, {0.85f, 0.8f, 0.68f, 1.0f}, 0.45f, 0.05f, 0.4f, 0.35f, 0.6f, 0x101, step); }
JourneyMesh mushroom08(int step) { return mushroomMesh({0.42f, 0.5f, 0.7f, 1.0f}, {0.78f, 0.82f, 0.9f, 1.0f}, 0.75f, 0.035f, 0.22f, 1.0f, 0.0f, 0x808, step); }
JourneyMesh mushroom02(int step) { return mushroomMesh({0.85f, 0.7f, 0.4f, 1.0f}, {0.92f, 0.88f, 0.8f, 1.0f}, 0.3f, 0.07f, 0.3f, 0.15f, 1.0f, 0x202, step); }

} // namespace

JourneyMesh facadeWindowMesh()
{
    Builder b;
    // One storey of a street front: 1 wide, 1 tall about y = 0, its face at z = 0.
    b.material(plain("facade-brick", {0.45f, 0.36f, 0.33f, 1.0f}));
    b.box({0.0f, 0.0f, -0.06f}, {0.5f, 0.5f, 0.06f});
    // As wide as the wall, from -0.5 to 0.5, so the course runs on unbroken between storeys set
    // side by side.
    b.box({0.0f, 0.47f, 0.0f}, {0.5f, 0.03f, 0.03f});   // sill course
    b.material(plain("facade-windows", {1.0f, 0.8f, 0.52f, 1.0f}));
    // The glass lies 0.002 before the wall's face at z 0, and the middle bar below spans z 0 to
    // 0.012, so it crosses in front of the glass.
    for (const float x : {-0.25f, 0.25f})
        b.quad({x - 0.12f, -0.28f, 0.002f}, {x + 0.12f, -0.28f, 0.002f}, {x + 0.12f, 0.28f, 0.002f}, {x - 0.12f, 0.28f, 0.002f});
    b.material(plain("facade-frames", {0.2f, 0.18f, 0.17f, 1.0f}));
    for (const float x : {-0.25f, 0.25f}) {
        b.box({x, -0.3f, 0.01f}, {0.14f, 0.02f, 0.015f});
        b.box({x, 0.0f, 0.006f}, {0.008f, 0.28f, 0.006f});
    }
    return b.finish();
}

JourneyMesh streetLampMesh()
{
    Builder b;
    // Spans y -0.5 to 0.5; the arm reaches toward +z, over the street once turned.
    b.material(plain("street-lamp-iron", {0.12f, 0.13f, 0.15f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.05f, -0.5f}, {0.035f, -0.45f}, {0.015f, -0.4f}, {0.012f, 0.42f}}, 10);
    b.box({0.0f, 0.42f, 0.07f}, {0.008f, 0.008f, 0.08f});
    b.lathe(0.0f, 0.15f, {{0.0f, 0.44f}, {0.05f, 0.4f}, {0.055f, 0.38f}}, 10);   // shade
    b.material(plain("street-lamp-glass", {1.0f, 0.85f, 0.6f, 1.0f}));
    b.lathe(0.0f, 0.15f, {{0.045f, 0.38f}, {0.04f, 0.33f}, {0.0f, 0.32f}}, 10);
    return b.finish();
}

JourneyMesh lighthouseMesh()
{
    Builder b;
    // A tapering tower from y -0.45 to the lamp room and its cap at 0.55.
    b.material(plain("lighthouse-white", {0.9f, 0.9f, 0.86f, 1.0f}));
    // Opens the white once for bands 0, 2 and 4 and the red once for 1 and 3, since a material's
    // triangles form one range. A band ends where the next begins: band 0 runs from -0.45 to -0.31
    // with radius 0.11 to 0.098.
    for (int band = 0; band < 5; band += 2)
        b.lathe(0.0f, 0.0f, {{0.11f - 0.012f * float(band), -0.45f + 0.14f * float(band)},
                             {0.11f - 0.012f * float(band + 1), -0.45f + 0.14f * float(band + 1)}}, 20);
    b.material(plain("lighthouse-red", {0.7f, 0.12f, 0.1f, 1.0f}));
    for (int band = 1; band < 5; band += 2)
        b.lathe(0.0f, 0.0f, {{0.11f - 0.012f * float(band), -0.45f + 0.14f * float(band)},
                             {0.11f - 0.012f * float(band + 1), -0.45f + 0.14f * float(band + 1)}}, 20);
    b.material(plain("lighthouse-gallery", {0.15f, 0.15f, 0.16f, 1.0f}));
    // The fifth band ends at 0.25, where this ring starts. The glass takes over at 0.27 and the
    // roof at 0.42, so changing one height means moving its neighbours.
    b.lathe(0.0f, 0.0f, {{0.1f, 0.25f}, {0.1f, 0.27f}}, 20);
    b.lathe(0.0f, 0.0f, {{0.075f, 0.42f}, {0.085f, 0.44f}, {0.03f, 0.52f}, {0.0f, 0.55f}}, 20);
    b.material(plain("topLightGlass", {1.0f, 0.95f, 0.75f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.06f, 0.27f}, {0.06f, 0.42f}}, 16);
    return b.finish();
}

JourneyMesh butterflyMesh()
{
    Builder b;
    b.material(plain("butterfly-body", {0.1f, 0.08f, 0.08f, 1.0f}));
    // Both ends have radius 0, so the body is closed without caps.
    b.latheAlongZ(0.0f, 0.0f, {{0.0f, -0.12f}, {0.012f, -0.08f}, {0.014f, 0.06f}, {0.0f, 0.1f}}, 6, 1.0f, 1.0f);
    b.material(plain("butterfly-wings", {0.95f, 0.62f, 0.22f, 1.0f}));
    // Mirroring by `side` turns a quad round, but sheet() draws both faces, so the two wings can
    // use one corner order.
    for (const float side : {-1.0f, 1.0f}) {
        sheet(b, {0.01f * side, 0.0f, 0.06f}, {0.24f * side, 0.04f, 0.16f}, {0.26f * side, 0.03f, -0.02f}, {0.01f * side, 0.0f, -0.02f});
        sheet(b, {0.01f * side, 0.0f, -0.02f}, {0.2f * side, 0.02f, -0.04f}, {0.14f * side, 0.01f, -0.16f}, {0.01f * side, 0.0f, -0.08f});
    }
    b.material(plain("butterfly-spots", {0.2f, 0.1f, 0.25f, 1.0f}));
    // Set a little above the wing's surface, so that the two do not fall together.
    for (const float side : {-1.0f, 1.0f})
        sheet(b, {0.15f * side, 0.037f, 0.09f}, {0.2f * side, 0.039f, 0.1f}, {0.2f * side, 0.039f, 0.06f}, {0.15f * side, 0.037f, 0.06f});
    return b.finish();
}

JourneyMesh fernMesh()
{
    Builder b;
    // Placed 0.35 up at 3 times its size: the fronds spring from the ground.
    b.raise(-0.117f);
    SeededRandom random(0xFE44);
    b.material(plain("fern-fronds", {0.22f, 0.45f, 0.2f, 1.0f}));
    for (int f = 0; f < 7; ++f) {
        // The fronds are about 0.9 radian apart and move by up to 0.2 each, so two neighbours come
        // at most 0.4 closer and keep their order round the tuft.
        const float a = 2.0f * pi * float(f) / 7.0f + random.range(-0.2f, 0.2f);
        // Drawn after the angle, for each frond in turn. Another draw put between them would
        // change the fronds that follow.
        const float reach = random.range(0.35f, 0.5f);
        std::vector<Vec3> points;
        for (int i = 0; i <= 5; ++i) {
            const float t = float(i) / 5.0f;
            // The sine runs to 108 degrees and the square term pulls the end down: the height is
            // about 0.385 at t 0.8 and 0.328 at the tip, so the frond arches over.
            const float r = reach * t, h = 0.45f * std::sin(pi * 0.6f * t) - 0.1f * t * t;
            points.push_back({r * std::cos(a), h, r * std::sin(a)});
        }
        frond(b, points, 0.06f);
    }
    return b.finish();
}

JourneyMesh shelfMesh()
{
    Builder b;
    // A bookcase one unit long along x, spanning y -0.47 to 0.5, open toward +z.
    b.material(plain("shelf-wood", {0.36f, 0.22f, 0.13f, 1.0f}));
    b.box({0.0f, 0.015f, -0.08f}, {0.5f, 0.485f, 0.01f});   // back
    for (const float x : {-0.49f, 0.49f}) b.box({x, 0.015f, 0.0f}, {0.01f, 0.485f, 0.08f});
    // The boards lie 0.1867 apart from -0.47 to about 0.277. The trim above them closes the last
    // compartment, so there is no sixth board.
    for (int row = 0; row < 5; ++row) b.box({0.0f, -0.47f + 0.1867f * float(row), 0.0f}, {0.5f, 0.008f, 0.08f});
    b.material(plain("shelf-trim", {0.5f, 0.36f, 0.2f, 1.0f}));
    b.box({0.0f, 0.49f, 0.01f}, {0.52f, 0.015f, 0.1f});
    return b.finish();
}

JourneyMesh flyingBookMesh() { return bookMesh({0.45f, 0.15f, 0.12f, 1.0f}, {0.85f, 0.7f, 0.3f, 1.0f}, 0.12f, 0.5f, 0.36f, false); }
JourneyMesh shelfBookMesh() { return bookMesh({0.28f, 0.2f, 0.45f, 1.0f}, {0.8f, 0.68f, 0.3f, 1.0f}, 0.14f, 0.9f, 0.5f, false); }
JourneyMesh bookVariant5Mesh() { return bookMesh({0.2f, 0.38f, 0.25f, 1.0f}, {0.75f, 0.7f, 0.45f, 1.0f}, 0.1f, 0.82f, 0.46f, false); }
JourneyMesh bookVariant10Mesh() { return bookMesh({0.55f, 0.3f, 0.14f, 1.0f}, {0.9f, 0.8f, 0.5f, 1.0f}, 0.16f, 0.95f, 0.55f, true); }
JourneyMesh bookVariant15Mesh() { return bookMesh({0.15f, 0.22f, 0.4f, 1.0f}, {0.7f, 0.72f, 0.78f, 1.0f}, 0.12f, 0.74f, 0.5f, false); }

JourneyMesh pageMesh()
{
    Builder b;
    b.material(plain("page-paper", {0.96f, 0.93f, 0.84f, 1.0f}));
    sheet(b, {-0.15f, 0.0f, -0.2f}, {0.15f, 0.0f, -0.2f}, {0.15f, 0.0f, 0.2f}, {-0.15f, 0.0f, 0.2f});
    return b.finish();
}

JourneyMesh chandelierMesh()
{
    Builder b;
    // Hangs from y = 0.5 down to its ring of candles about y = -0.2.
    b.material(plain("chandelier-brass", {0.72f, 0.55f, 0.25f, 1.0f}));
    // Reaches from y 0 to 0.5. The brass body below it ends at -0.1, and the ring of candles lies
    // at -0.22.
    b.box({0.0f, 0.25f, 0.0f}, {0.006f, 0.25f, 0.006f});
    b.lathe(0.0f, 0.0f, {{0.0f, -0.3f}, {0.06f, -0.26f}, {0.05f, -0.16f}, {0.0f, -0.1f}}, 12);
    ring(b, {0.0f, -0.22f, 0.0f}, 1, 0.3f, 0.02f, 24);
    for (int arm = 0; arm < 8; ++arm) {
        const float a = 2.0f * pi * float(arm) / 8.0f;
        b.box({0.15f * std::cos(a), -0.22f, 0.15f * std::sin(a)}, {0.15f * std::fabs(std::cos(a)) + 0.006f, 0.006f,
                                                                    0.15f * std::fabs(std::sin(a)) + 0.006f});
    }
    b.material(plain("chandelier-glass", {1.0f, 0.85f, 0.55f, 1.0f}));
    for (int arm = 0; arm < 8; ++arm) {
        const float a = 2.0f * pi * float(arm) / 8.0f;
        // The candles stand at the ring's own radius, and their foot at -0.21 is the ring's upper
        // face: -0.22 plus half of its 0.02 thickness.
        b.lathe(0.3f * std::cos(a), 0.3f * std::sin(a), {{0.015f, -0.21f}, {0.015f, -0.15f}, {0.0f, -0.12f}}, 6);
    }
    return b.finish();
}

JourneyMesh whaleMesh()
{
    Builder b;
    b.material(plain("whale-skin", {0.2f, 0.26f, 0.34f, 1.0f}));
    std::vector<std::array<float, 2>> body;
    for (int i = 0; i <= 16; ++i) {
        const float t = float(i) / 16.0f;
        body.push_back({0.13f * std::pow(std::sin(pi * std::pow(t, 0.75f)), 0.8f) + 0.004f, -0.55f + 1.05f * t});
    }
    b.latheAlongZ(0.0f, 0.0f, body, 16, 1.0f, 0.8f);
    b.material(plain("whale-fins", {0.16f, 0.2f, 0.27f, 1.0f}));
    // One pass for each side; sheet() draws both faces, so mirroring needs no other corner order.
    // The two tail halves meet at x = 0.
    for (const float side : {-1.0f, 1.0f}) {
        sheet(b, {0.0f, -0.01f, -0.5f}, {0.16f * side, 0.0f, -0.62f}, {0.12f * side, 0.0f, -0.66f}, {0.0f, -0.01f, -0.56f});
        sheet(b, {0.1f * side, -0.05f, 0.22f}, {0.3f * side, -0.14f, 0.06f}, {0.26f * side, -0.14f, 0.02f}, {0.1f * side, -0.05f, 0.14f});
    }
    b.material(plain("whale-belly-glow", {0.55f, 0.7f, 0.78f, 1.0f}));
    b.box({0.0f, -0.09f, 0.05f}, {0.05f, 0.012f, 0.3f});
    return b.finish();
}

JourneyMesh mushroom04Mesh() { return mushroom04(1); }
JourneyMesh mushroom01Mesh() { return mushroom01(1); }
JourneyMesh mushroom08Mesh() { return mushroom08(1); }
JourneyMesh mushroom02Mesh() { return mushroom02(1); }
JourneyMesh mushroom04FarMesh() { return mushroom04(2); }
JourneyMesh mushroom01FarMesh() { return mushroom01(2); }
JourneyMesh mushroom08FarMesh() { return mushroom08(2); }
JourneyMesh mushroom02FarMesh() { return mushroom02(2); }

JourneyMesh myceliumStrandsMesh()
{
    Builder b;
    // One sequence serves the strands in turn: a start, a phase, then a draw for each of 32
    // pieces. Changing the number of pieces would alter the strands after the first.
    SeededRandom random(0x3CE1);
    // Root threads wandering along z from 0 to 32, just above the ground.
    b.material(plain("mycelium-glow", {0.55f, 0.95f, 0.8f, 1.0f}));
    for (int strand = 0; strand < 6; ++strand) {
        float x = random.range(-7.0f, 7.0f);
        const float phase = random.range(0.0f, 2.0f * pi);
        for (int i = 0; i < 32; ++i) {
            // The next x is the present one plus a slow wave and a small random step, at most 0.8
            // in all. The phase keeps the strands from swaying together.
            const float z0 = float(i), x1 = x + 0.6f * std::sin(0.45f * float(i) + phase) + random.range(-0.2f, 0.2f);
            const float cx = 0.5f * (x + x1), dx = x1 - x;
            // The half length of 0.52 on a spacing of 1 makes neighbouring pieces overlap by 0.04
            // in z. A piece is made wider the further it moves sideways.
            b.box({cx, 0.03f, z0 + 0.5f}, {0.03f + 0.5f * std::fabs(dx) * 0.2f, 0.02f, 0.52f});
            x = x1;
        }
    }
    return b.finish();
}

JourneyMesh armillaryMesh()
{
    Builder b;
    // A stand holding nested rings about y = 0.62 and a pointer between them.
    const Vec3 centre{0.0f, 0.62f, 0.0f};
    b.material(plain("armillary-stand", {0.3f, 0.22f, 0.12f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.12f, 0.0f}, {0.1f, 0.04f}, {0.02f, 0.08f}, {0.018f, 0.3f}}, 14);
    // The pivot is the ring's own centre, so it turns in place. The three rings are separate
    // materials, because each has its own axis and rate.
    b.material(turning("armillary-brass-outer", "armillary-ring", {0.8f, 0.6f, 0.25f, 1.0f}, centre, {0.0f, 1.0f, 0.0f}, 0.25f));
    ring(b, centre, 2, 0.32f, 0.02f, 40);
    b.material(turning("armillary-brass-middle", "armillary-ring", {0.75f, 0.55f, 0.22f, 1.0f}, centre, {1.0f, 0.0f, 0.0f}, -0.4f));
    // The radii leave room to turn: this ring reaches from 0.251 to 0.269, the outer one starts at
    // 0.31 and the inner one ends at 0.208.
    ring(b, centre, 0, 0.26f, 0.018f, 36);
    b.material(turning("armillary-brass-inner", "armillary-ring", {0.85f, 0.66f, 0.3f, 1.0f}, centre, {0.0f, 0.0f, 1.0f}, 0.6f));
    ring(b, centre, 1, 0.2f, 0.016f, 32);
    b.material(turning("armillary-pointer", "hour_needle", {0.2f, 0.18f, 0.16f, 1.0f}, centre, {0.0f, 0.0f, 1.0f}, 0.1f));
    // Starts at the centre and reaches up to 0.78, so it turns about its lower end, and its length
    // of 0.16 stays inside the inner ring.
    b.box({0.0f, 0.62f + 0.08f, 0.01f}, {0.006f, 0.08f, 0.004f});
    b.material(plain("armillary-core-glass", {1.0f, 0.8f, 0.45f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.0f, 0.58f}, {0.04f, 0.6f}, {0.04f, 0.64f}, {0.0f, 0.66f}}, 12);
    return b.finish();
}

JourneyMesh atriumArchMesh()
{
    Builder b;
    // Legs at z = -0.5 and 0.5, a round arch between them up to y = 1, 0.08 thick in x.
    b.material(plain("atrium-stone", {0.82f, 0.7f, 0.55f, 1.0f}));
    // The legs span 0.38 to 0.5 from the middle, the arch's inner and outer radius, and end at y
    // 0.6, where the arch's centre lies, so the two meet without a step.
    for (const float z : {-0.44f, 0.44f}) b.box({0.0f, 0.3f, z}, {0.04f, 0.3f, 0.06f});
    constexpr int segments = 14;
    for (int i = 0; i < segments; ++i) {
        const float a0 = pi * float(i) / float(segments), a1 = pi * float(i + 1) / float(segments);
        // Angle 0 is the foot at -z, half a turn the foot at +z. At a quarter turn the outer edge
        // is at 0.6 plus 0.5, so y 1.1.
        const auto at = [&](float a, float r) { return Vec3{0.0f, 0.6f + r * std::sin(a), -r * std::cos(a)}; };
        for (const float x : {-0.04f, 0.04f}) {
            Vec3 o0 = at(a0, 0.5f), o1 = at(a1, 0.5f), i0 = at(a0, 0.38f), i1 = at(a1, 0.38f);
            o0[0] = o1[0] = i0[0] = i1[0] = x;
            // The two side faces look opposite ways along x, so the second lists the same corners
            // backwards.
            x > 0.0f ? b.quad(i0, o0, o1, i1) : b.quad(i1, o1, o0, i0);
        }
        Vec3 o0 = at(a0, 0.5f), o1 = at(a1, 0.5f);
        b.quad({-0.04f, o0[1], o0[2]}, {0.04f, o0[1], o0[2]}, {0.04f, o1[1], o1[2]}, {-0.04f, o1[1], o1[2]});
        Vec3 i0 = at(a0, 0.38f), i1 = at(a1, 0.38f);
        b.quad({0.04f, i0[1], i0[2]}, {-0.04f, i0[1], i0[2]}, {-0.04f, i1[1], i1[2]}, {0.04f, i1[1], i1[2]});
    }
    b.material(plain("atrium-keystone", {0.7f, 0.56f, 0.4f, 1.0f}));
    // Half 0.05 against the arch's 0.04 in x, so the keystone stands out by 0.01 on both sides.
    b.box({0.0f, 1.04f, 0.0f}, {0.05f, 0.05f, 0.05f});
    return b.finish();
}

JourneyMesh atriumPillarMesh()
{
    Builder b;
    b.material(plain("atrium-column", {0.86f, 0.76f, 0.6f, 1.0f}));
    b.box({0.0f, 0.02f, 0.0f}, {0.5f, 0.02f, 0.5f});
    std::vector<std::array<float, 2>> shaft;
    // The shaft starts on the base's top at 0.04 and ends at 0.94, the underside of the capital,
    // narrowing from 0.36 to 0.32. The whole pillar is one unit tall.
    for (int i = 0; i <= 6; ++i) shaft.push_back({0.36f - 0.04f * float(i) / 6.0f, 0.04f + 0.9f * float(i) / 6.0f});
    b.lathe(0.0f, 0.0f, shaft, 16);
    b.box({0.0f, 0.97f, 0.0f}, {0.46f, 0.03f, 0.46f});
    return b.finish();
}

JourneyMesh duneGridMesh()
{
    Builder b;
    // One tile, x and z -0.5 to 0.5, rippled dunes whose edges meet the next tile's.
    b.material(plain("dune-sand", {0.86f, 0.66f, 0.42f, 1.0f}));
    constexpr int n = 24;
    // The large term is 0 at u -0.5 and 0.5 and repeats after 1 in v, and the small one has whole
    // numbers of waves across the tile. Opposite edges therefore get the same heights; a factor
    // such as 2.5 in place of 3 would open a step between tiles.
    const auto height = [](float u, float v) {
        return 1.4f * std::pow(std::sin(pi * (u + 0.5f)), 2.0f) * (0.6f + 0.4f * std::sin(2.0f * pi * (v + 0.5f))) +
               0.15f * std::sin(2.0f * pi * (3.0f * u + 2.0f * v));
    };
    std::vector<uint32_t> grid;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float u = -0.5f + float(i) / n, v = -0.5f + float(j) / n, e = 1.0f / n;
            // Slopes come from the formula one cell to either side, even past the tile's edge. The
            // formula repeats there, so the normals match across the joint as well.
            const float dx = (height(u + e, v) - height(u - e, v)) / (2.0f * e);
            const float dz = (height(u, v + e) - height(u, v - e)) / (2.0f * e);
            // A surface with slopes dx and dz has the normal (-dx, 1, -dz); the two divisors
            // flatten the slopes, which brings the normals nearer to upright.
            grid.push_back(b.vertex({u, height(u, v), v}, {-dx / 64.0f, 1.0f, -dz / 48.0f}));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Rows hold n + 1 = 25 corners, so the corner one row on is 25 further. Cells share
            // their corners, which gives 625 vertices for 1,152 triangles.
            const uint32_t a = grid[size_t(j * (n + 1) + i)], c = grid[size_t(j * (n + 1) + i + 1)];
            const uint32_t d = grid[size_t((j + 1) * (n + 1) + i)], e = grid[size_t((j + 1) * (n + 1) + i + 1)];
            b.triangle(a, d, c);
            b.triangle(c, d, e);
        }
    return b.finish();
}

JourneyMesh bronzeBellMesh()
{
    Builder b;
    // Hangs from its crown at y = 0 down to its lip at -0.5.
    b.material(plain("bell-bronze", {0.62f, 0.42f, 0.2f, 1.0f}));
    std::vector<std::array<float, 2>> upward;
    // Counts down so that the profile starts at the lip, y -0.5, and rises to the crown at 0:
    // lathe() needs it from bottom to top to face outward.
    for (int i = 10; i >= 0; --i) {
        const float t = float(i) / 10.0f;
        upward.push_back({0.12f + 0.16f * t * t * t + 0.02f * std::sin(pi * t), -0.5f * t});
    }
    b.lathe(0.0f, 0.0f, upward, 20);
    b.material(plain("bell-lip", {0.78f, 0.58f, 0.3f, 1.0f}));
    // Wider than the bell's own 0.28 at the bottom, so the lip stands out around it.
    b.lathe(0.0f, 0.0f, {{0.305f, -0.5f}, {0.31f, -0.47f}}, 20);
    return b.finish();
}

JourneyMesh bellHandleMesh()
{
    Builder b;
    b.material(plain("bell-handle-bronze", {0.5f, 0.34f, 0.16f, 1.0f}));
    ring(b, {0.0f, 0.06f, 0.0f}, 2, 0.05f, 0.02f, 16);
    // Starts at -0.01, just below the crown at 0, so the collar and the bell overlap when both are
    // placed alike.
    b.lathe(0.0f, 0.0f, {{0.13f, -0.01f}, {0.1f, 0.01f}, {0.03f, 0.015f}}, 14);
    // The hanger up to the pivot: the bell's parts hang 1.8 below it at twice
    // their size, so 0.9 up from the crown is the pivot however far they swing,
    // where the suspension's yoke takes it.
    b.box({0.0f, 0.495f, 0.0f}, {0.008f, 0.405f, 0.008f});
    return b.finish();
}

JourneyMesh bellClapperMesh()
{
    Builder b;
    b.material(plain("bell-clapper-iron", {0.2f, 0.19f, 0.18f, 1.0f}));
    b.lathe(0.0f, 0.0f, {{0.008f, -0.02f}, {0.008f, -0.36f}}, 8);
    b.lathe(0.0f, 0.0f, {{0.0f, -0.46f}, {0.045f, -0.42f}, {0.04f, -0.37f}, {0.0f, -0.35f}}, 10);
    return b.finish();
}

JourneyMesh bellSuspensionMesh()
{
    Builder b;
    // A rod from the bell's pivot up to the vault, with a yoke at the bottom.
    b.material(plain("bell-suspension-iron", {0.18f, 0.17f, 0.17f, 1.0f}));
    // From the pivot at y 0 to y 1, one unit long, with the yoke's underside at the same 0.
    b.box({0.0f, 0.5f, 0.0f}, {0.015f, 0.5f, 0.015f});
    b.box({0.0f, 0.01f, 0.0f}, {0.12f, 0.01f, 0.03f});
    return b.finish();
}

std::vector<std::pair<std::string, JourneyMesh (*)()>> journeySceneryModels()
{
    // Holds functions and not meshes: a model is built when its pointer is called. The pointer
    // type takes no arguments, so it picks fishMesh() over the overload with a step, and it is why
    // the far forms have functions of their own.
    return {{"fish", fishMesh},           {"fish-far", fishFarMesh},   {"cloth", clothMesh},        {"express-lead", expressLeadMesh},
            {"express-coach", expressCoachMesh}, {"track", trackMesh}, {"facade", facadeMesh},
            {"rail-lamp", railLampMesh},  {"tree", treeMesh},          {"lantern", lanternMesh},
            {"river-bird", riverBirdMesh},
            {"facade-window", facadeWindowMesh}, {"street-lamp", streetLampMesh},
            {"lighthouse-qualified", lighthouseMesh}, {"butterfly", butterflyMesh}, {"fern", fernMesh},
            {"shelf", shelfMesh}, {"book", flyingBookMesh}, {"book-shelf", shelfBookMesh},
            {"book-variant-5", bookVariant5Mesh}, {"book-variant-10", bookVariant10Mesh},
            {"book-variant-15", bookVariant15Mesh}, {"page", pageMesh}, {"chandelier", chandelierMesh},
            {"whale", whaleMesh}, {"mushroom-04", mushroom04Mesh}, {"mushroom-01", mushroom01Mesh},
            {"mushroom-08", mushroom08Mesh}, {"mushroom-02", mushroom02Mesh},
            {"mushroom-04-far", mushroom04FarMesh}, {"mushroom-01-far", mushroom01FarMesh},
            {"mushroom-08-far", mushroom08FarMesh}, {"mushroom-02-far", mushroom02FarMesh},
            {"mycelium-strands", myceliumStrandsMesh}, {"armillary", armillaryMesh},
            {"atrium-arch", atriumArchMesh}, {"atrium-pillar", atriumPillarMesh}, {"dune-grid", duneGridMesh},
            {"bronze-bell", bronzeBellMesh}, {"bell-handle", bellHandleMesh}, {"bell-clapper", bellClapperMesh},
            {"bell-suspension", bellSuspensionMesh}};
}

} // namespace velorama::pack
