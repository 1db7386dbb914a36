/*
 * Builds small animated and still meshes from formulas. Each builder makes a Surfaces, adds parts
 * with grid or tube, and finishes with animation or still; a part is a function from frame, u and
 * v to a point, sampled for every frame as it is added. Frames share one index list and one colour
 * list, so only positions and normals differ between them. The order of random draws is part of a
 * shape: an added or moved draw changes whatever is drawn after it.
 */
#include "velorama-pack/StarterMeshes.h"

#include "velorama-pack/SeededRandom.h"
#include "velorama-pack/StarterTextures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace velorama::pack {

namespace {

constexpr float pi = 3.14159265358979f;

using Vec3 = std::array<float, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Snaps to steps of 1/4096: 0.1 becomes 409.6, then 410, and comes back as about 0.1001.
float rounded(float value) { return std::round(value * 4096.0f) / 4096.0f; }

// Surfaces made of grids, each vertex placed per frame; normals come from the
// faces of each frame.
class Surfaces {
public:
    // At least one frame is needed, as orientOutward reads the first one.
    explicit Surfaces(uint32_t frames) : positions_(frames) {}

    using Place = std::function<Vec3(uint32_t frame, float u, float v)>;

    // A (rows + 1) × (columns + 1) grid over u and v in [0, 1]. Its triangles
    // are turned so that their normals point away from the part's centre.
    void grid(int rows, int columns, const Place& place, const Float4& color)
    {
        // Must be read before the colours grow, because vertexCount counts them.
        const uint32_t first = vertexCount();
        // Every frame receives its points in the same row-by-row order, which is what lets a
        // single index list serve them all.
        for (uint32_t f = 0; f < positions_.size(); ++f)
            for (int i = 0; i <= rows; ++i)
                for (int j = 0; j <= columns; ++j)
                    positions_[f].push_back(place(f, float(i) / float(rows), float(j) / float(columns)));
        colors_.insert(colors_.end(), size_t(rows + 1) * size_t(columns + 1), color);
        const size_t firstIndex = indices_.size();
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                // a and b are neighbours in one row, c and d the same columns one row on. With 2
                // columns a row has 3 vertices, so the cell at row 1, column 0 has a = first + 3,
                // b = first + 4, c = first + 6 and d = first + 7.
                const uint32_t a = first + uint32_t(i * (columns + 1) + j), b = a + 1, c = a + uint32_t(columns + 1),
                               d = c + 1;
                // Both halves wind the same way round, so orientOutward can judge and flip the
                // part as a whole.
                for (uint32_t index : {a, b, c, b, d, c}) indices_.push_back(index);
            }
        orientOutward(first, firstIndex);
    }

    uint32_t vertexCount() const { return uint32_t(colors_.size()); }

    SourcedAnimation animation(float duration) const
    {
        SourcedAnimation out;
        out.vertexCount = vertexCount();
        out.frames = uint32_t(positions_.size());
        out.duration = duration;
        out.indices = indices_;
        // Normals are worked out anew for each frame from its unrounded positions; the colours are
        // simply repeated.
        for (const auto& frame : positions_) {
            const std::vector<Vec3> normals = normalsOf(frame);
            for (size_t k = 0; k < frame.size(); ++k) {
                MeshVertex v;
                v.position = {rounded(frame[k][0]), rounded(frame[k][1]), rounded(frame[k][2]), 1.0f};
                v.normal = {rounded(normals[k][0]), rounded(normals[k][1]), rounded(normals[k][2]), 0.0f};
                v.color = {rounded(colors_[k].x), rounded(colors_[k].y), rounded(colors_[k].z), rounded(colors_[k].w)};
                out.records.push_back(v);
            }
        }
        return out;
    }

    StillMesh still() const
    {
        // Meant for a single frame: with more, the vertices would hold every frame's records. The
        // duration is dropped, so its value does not matter.
        const SourcedAnimation a = animation(1.0f);
        return StillMesh{a.records, a.indices};
    }

private:
    std::vector<Vec3> normalsOf(const std::vector<Vec3>& frame) const
    {
        std::vector<Vec3> normals(frame.size(), Vec3{0, 0, 0});
        for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
            const uint32_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
            // The cross product is left at its full length, twice the triangle's area, so large
            // faces pull a shared vertex's normal harder than slivers do.
            const Vec3 n = cross(sub(frame[b], frame[a]), sub(frame[c], frame[a]));
            for (uint32_t k : {a, b, c})
                for (int e = 0; e < 3; ++e) normals[k][size_t(e)] += n[size_t(e)];
        }
        for (Vec3& n : normals) {
            const float length = std::sqrt(dot(n, n));
            // A vertex whose faces have no area, or cancel out, gets a normal pointing straight up
            // instead of a division by zero.
            n = length > 1e-12f ? Vec3{n[0] / length, n[1] / length, n[2] / length} : Vec3{0, 1, 0};
        }
        return normals;
    }

    // Flips the part's triangles when their face normals mostly point inwards in frame 0.
    void orientOutward(uint32_t firstVertex, size_t firstIndex)
    {
        // The part being judged is the tail of the vertex and index lists, so this has to run
        // right after its points and triangles are added. The centre is the plain mean of its
        // points.
        const auto& frame = positions_.front();
        Vec3 centre{0, 0, 0};
        for (uint32_t k = firstVertex; k < frame.size(); ++k)
            for (int e = 0; e < 3; ++e) centre[size_t(e)] += frame[k][size_t(e)];
        const float count = float(frame.size() - firstVertex);
        for (float& c : centre) c /= count;
        float outward = 0.0f;
        for (size_t t = firstIndex; t < indices_.size(); t += 3) {
            const Vec3& a = frame[indices_[t]];
            const Vec3 n = cross(sub(frame[indices_[t + 1]], a), sub(frame[indices_[t + 2]], a));
            // Positive when the face looks away from the centre. Each term grows with the face's
            // area and its distance from the centre, so a few stray small faces cannot outvote the
            // rest.
            outward += dot(n, sub(a, centre));
        }
        if (outward >= 0.0f) return;
        // Swapping two corners reverses the winding and with it the normal. The indices are
        // shared, so frame 0 decides for all frames.
        for (size_t t = firstIndex; t < indices_.size(); t += 3) std::swap(indices_[t + 1], indices_[t + 2]);
    }

    // One list of points per frame, all of the same length as colors_; indices_ points into any of
    // them.
    std::vector<std::vector<Vec3>> positions_;
    std::vector<Float4> colors_;
    std::vector<uint32_t> indices_;
};

// Smooth noise over the plane, 0 to 1.
float valueNoise(float x, float y, uint32_t seed)
{
    // floor, not a cast alone, keeps cells one unit wide below zero: -0.5 belongs to cell -1 with
    // an offset of 0.5.
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    const float tx = smooth(0, 1, x - fx), ty = smooth(0, 1, y - fy);
    const float a = latticeHash(ix, iy, seed), b = latticeHash(ix + 1, iy, seed);
    const float c = latticeHash(ix, iy + 1, seed), d = latticeHash(ix + 1, iy + 1, seed);
    // Blends along x on the lower and the upper row of the cell, then between the two along y.
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// The moon jelly's bell: apex (u 0) to margin (u 1) at phase `c` of its contraction.
struct Bell {
    // 0 is the relaxed bell and 1 the fully contracted one.
    float contraction = 0.0f;

    // The u * u factor leaves the apex alone and squeezes the margin most: there the radius goes
    // from 1.75 relaxed to 1.4 contracted.
    float radius(float u) const { return 1.75f * std::sin(u * pi * 0.5f) * (1.0f - 0.2f * contraction * u * u); }
    float height(float u) const
    {
        // A contraction lifts the apex from 1.4 to 1.52 while the margin sinks from 0.2 to 0.02.
        return 0.2f + 1.2f * std::cos(u * pi * 0.5f) + 0.12f * contraction - 0.3f * contraction * u * u;
    }
};

float pulse(uint32_t frame, uint32_t frames)
{
    // Contracts over the first third of the cycle and relaxes over the rest.
    const float t = float(frame) / float(frames);
    // t never reaches 1, so the last frame does not repeat the first. Of 24 frames, frame 7 (0.29)
    // is the last to contract and frame 8 (0.333) already takes the second branch.
    return t < 0.33f ? smooth(0.0f, 0.33f, t) : 1.0f - smooth(0.33f, 1.0f, t);
}

// A tube of `radius` along a centre line given per frame.
void tube(Surfaces& surfaces, int rows, int sides, float radius,
          const std::function<Vec3(uint32_t, float)>& centre, const Float4& color)
{
    surfaces.grid(rows, sides, [&](uint32_t f, float u, float v) {
        const float step = 1.0f / float(rows);
        // The direction comes from the points one row before and after. The clamps make it
        // one-sided at the two ends, and with a single row it is the whole line.
        const Vec3 p = centre(f, u), q = centre(f, std::min(u + step, 1.0f)), o = centre(f, std::max(u - step, 0.0f));
        Vec3 t = sub(q, o);
        // The floor avoids dividing by zero where the neighbouring points coincide.
        const float tl = std::max(std::sqrt(dot(t, t)), 1e-6f);
        t = {t[0] / tl, t[1] / tl, t[2] / tl};
        // A nearly vertical direction would give almost nothing when crossed with the y axis, so
        // it is crossed with x instead: (0, 1, 0) yields (0, 0, -1).
        Vec3 side = std::fabs(t[1]) < 0.9f ? cross(t, Vec3{0, 1, 0}) : cross(t, Vec3{1, 0, 0});
        const float sl = std::sqrt(dot(side, side));
        side = {side[0] / sl, side[1] / sl, side[2] / sl};
        // Already of unit length, since side and t are perpendicular unit vectors.
        const Vec3 up = cross(side, t);
        // v runs once round the ring, and the radius tapers to 65% at the far end.
        const float a = 2.0f * pi * v, r = radius * (1.0f - 0.35f * u);
        return Vec3{p[0] + r * (std::cos(a) * side[0] + std::sin(a) * up[0]),
                    p[1] + r * (std::cos(a) * side[1] + std::sin(a) * up[1]),
                    p[2] + r * (std::cos(a) * side[2] + std::sin(a) * up[2])};
    }, color);
}

} // namespace

std::vector<MeshVertex> StillMesh::triangleRecords() const
{
    // Unrolls the index list into one record per triangle corner, so a vertex shared by several
    // triangles is repeated. Every index must be below the number of vertices.
    std::vector<MeshVertex> records;
    records.reserve(indices.size());
    for (uint32_t index : indices) records.push_back(vertices[index]);
    return records;
}

SourcedAnimation moonJellyAnimation()
{
    constexpr uint32_t frames = 24;
    Surfaces s(frames);
    const auto bellAt = [](uint32_t f) { return Bell{pulse(f, frames)}; };
    // One whole turn over the cycle. Terms that use it, whatever their offset, run from the last
    // frame into the first without a jump.
    const auto phase = [](uint32_t f) { return 2.0f * pi * float(f) / float(frames); };

    // The bell, scalloped into sixteen lappets at its margin.
    s.grid(14, 40, [&](uint32_t f, float u, float v) {
        const Bell bell = bellAt(f);
        const float a = 2.0f * pi * v;
        // Confined to the outer fifth of the bell. The whole number of waves makes the columns at
        // v = 0 and v = 1 meet.
        const float lappet = smooth(0.8f, 1.0f, u) * (0.07f * std::cos(16.0f * a));
        const float r = bell.radius(u) + lappet;
        const float y = bell.height(u) + smooth(0.85f, 1.0f, u) * 0.03f * std::sin(32.0f * a + phase(f));
        return Vec3{r * std::cos(a), y, r * std::sin(a)};
    }, {0.78f, 0.86f, 0.96f, 0.45f});

    // The frill: a ruffled skirt hanging from the margin. Its top row is the
    // margin itself, ripple included, so no crack opens between the two for
    // the world behind to show through as a dark line.
    s.grid(2, 40, [&](uint32_t f, float u, float v) {
        // The 40 columns match the bell's, so each vertex of the top row falls on a margin vertex;
        // change the two counts together.
        const Bell bell = bellAt(f);
        const float a = 2.0f * pi * v;
        const float r = bell.radius(1.0f) * (1.0f - 0.06f * u) + 0.07f * std::cos(16.0f * a);
        // The margin's ripple fades towards the hem while the skirt's own ruffle, scaled by u,
        // takes over.
        const float margin = bell.height(1.0f) + (1.0f - u) * 0.03f * std::sin(32.0f * a + phase(f));
        const float y = margin - 0.28f * u - 0.07f * u * std::sin(24.0f * a + phase(f) + 2.0f * u);
        return Vec3{r * std::cos(a), y, r * std::sin(a)};
    }, {0.82f, 0.9f, 1.0f, 0.35f});

    // Four horseshoe gonads under the bell, open towards its margin.
    for (int k = 0; k < 4; ++k) {
        const float facing = float(k) * 0.5f * pi + 0.25f * pi;
        tube(s, 12, 6, 0.075f, [&, facing](uint32_t f, float u) {
            const Bell bell = bellAt(f);
            const float centreDistance = 0.62f * (1.0f - 0.12f * bell.contraction);
            // An arc of 3.9 radians, about 223 degrees, centred on the side towards the bell's
            // axis, which leaves the gap on the outer side.
            const float a = facing + pi + (u - 0.5f) * 3.9f;
            const float x = centreDistance * std::cos(facing) + 0.3f * std::cos(a);
            const float z = centreDistance * std::sin(facing) + 0.3f * std::sin(a);
            const float radial = std::sqrt(x * x + z * z) / 1.75f;
            // Inverts the relaxed bell's radius to find the u above this point, so the tube can
            // hang 0.16 under the bell. A point 0.62 out gives u0 of about 0.23, where the relaxed
            // bell is about 1.32 high. The clamp keeps asin within its domain.
            const float u0 = std::asin(std::clamp(radial, 0.0f, 1.0f)) / (0.5f * pi);
            return Vec3{x, bell.height(u0) - 0.16f, z};
        }, {0.88f, 0.55f, 0.82f, 0.8f});
    }

    // Four oral arms trailing below, frilled and waving a beat behind the bell.
    for (int k = 0; k < 4; ++k) {
        const float a = float(k) * 0.5f * pi;
        s.grid(16, 2, [&, a, k](uint32_t f, float u, float v) {
            // The further down the arm, the later it moves; each arm also runs one radian behind
            // the one before it.
            const float lag = phase(f) - 1.2f * u - float(k);
            const float width = 0.24f * (1.0f - 0.55f * u) * (1.0f + 0.25f * std::sin(9.0f * u * pi + phase(f)));
            const float across = (v - 0.5f) * width;
            const float reach = 0.14f + 0.25f * u + 0.18f * u * u * std::sin(lag);
            // The square is zero on the middle column, so only the two edges curl.
            const float frill = (v - 0.5f) * (v - 0.5f) * 0.5f * std::sin(14.0f * u + phase(f));
            const float y = 0.25f - 2.15f * u * (1.0f - 0.08f * pulse(f, frames));
            // reach and frill act outwards along the arm's heading, across at right angles to it.
            return Vec3{reach * std::cos(a) - across * std::sin(a) + frill * std::cos(a), y,
                        reach * std::sin(a) + across * std::cos(a) + frill * std::sin(a)};
        }, {0.9f, 0.82f, 0.95f, 0.55f});
    }
    return s.animation(1.6f);
}

SourcedAnimation seaweedAnimation(int number)
{
    constexpr uint32_t frames = 16;
    // Each number has its own seed, so a plant comes out the same on every run. The number must
    // not be negative, as it also picks the colour by remainder.
    SeededRandom random(0x5EA0EED0ull + uint64_t(number));
    Surfaces s(frames);
    // Numbers 0, 1 and 2 give 1.2, 2.0 and 2.8; each ribbon then takes 70 to 100% of that.
    const float height = 1.2f + 0.8f * float(number);
    const Float4 colors[3] = {{0.18f, 0.52f, 0.24f, 1.0f}, {0.34f, 0.5f, 0.16f, 1.0f}, {0.12f, 0.42f, 0.36f, 1.0f}};
    for (int ribbon = 0; ribbon < 3; ++ribbon) {
        const float offsetX = random.range(-0.25f, 0.25f), offsetZ = random.range(-0.25f, 0.25f);
        const float lean = random.range(0.0f, 2.0f * pi), delay = random.range(0.0f, 2.0f * pi);
        const float tall = height * random.range(0.7f, 1.0f);
        s.grid(20, 2, [=](uint32_t f, float u, float v) {
            const float phase = 2.0f * pi * float(f) / float(frames) + delay;
            // Both sway and drift vanish at u = 0, so the root stays put. They act at right
            // angles, one by sine and one by cosine, so the tip swings round a loop rather than
            // along a line.
            const float sway = 0.45f * std::pow(u, 1.5f) * std::sin(phase + 2.2f * u);
            const float drift = 0.15f * u * u * std::cos(phase + 1.7f * u);
            const float width = 0.16f * (1.0f - 0.7f * u) * (1.0f + 0.3f * std::sin(11.0f * u));
            const float twist = lean + 1.4f * u + 0.3f * std::sin(phase + u);
            const float across = (v - 0.5f) * width;
            return Vec3{offsetX + sway * std::cos(lean) - drift * std::sin(lean) + across * std::cos(twist),
                        -2.0f + tall * u, offsetZ + sway * std::sin(lean) + drift * std::cos(lean) + across * std::sin(twist)};
        }, colors[(number + ribbon) % 3]);
    }
    return s.animation(2.6f + 0.7f * float(number));
}

SourcedAnimation brainCoralAnimation()
{
    constexpr uint32_t frames = 8;
    Surfaces s(frames);
    s.grid(16, 36, [](uint32_t f, float u, float v) {
        // The dome ends at about 97 degrees from the crown, just past its widest ring, so the rim
        // tucks slightly under.
        const float polar = u * 0.5f * pi * 1.08f, a = 2.0f * pi * v;
        const float phase = 2.0f * pi * float(f) / float(frames);
        // Broad meandering grooves: a warped stripe field over the dome, coarse
        // enough for the grid; the picture carries the fine ridges.
        const float warp = 2.4f * valueNoise(3.0f * std::cos(a) + 4.0f, 3.0f * std::sin(a) + 2.0f * u, 77);
        // 0 at the bottom of a groove and 1 on a ridge. The angle enters through its sine and
        // cosine or in whole multiples, so the pattern closes at v = 1.
        const float groove = std::fabs(std::sin(4.0f * u * pi + 2.5f * warp + 2.0f * std::sin(3.0f * a)));
        const float breathe = 1.0f + 0.015f * std::sin(phase + 3.0f * a + 5.0f * u);
        // Grooves cut up to 5% into the radius. They fade out towards the crown, where the columns
        // crowd together and differing depths would make spikes.
        const float r = 1.3f * breathe * (1.0f - 0.05f * (1.0f - groove) * smooth(0.0f, 0.15f, u));
        return Vec3{r * std::sin(polar) * std::cos(a), -1.6f + 0.95f * r * std::cos(polar), r * std::sin(polar) * std::sin(a)};
    }, {0.92f, 0.78f, 0.62f, 1.0f});
    return s.animation(4.0f);
}

namespace {

// The staghorn turned whole (`step` 1) or far (2): each branch a tapered
// cone along a straight line, so one row of it (its two ends) makes the same
// shape as three.
StillMesh staghornCoral(int step)
{
    // The same seed for both steps, and step changes no draw, so the far coral has exactly the
    // near one's branches.
    SeededRandom random(0x57A6);
    Surfaces s(1);
    struct Branch {
        Vec3 base;
        Vec3 direction;
        float length, radius;
        int depth;
    };
    // A stack instead of recursion: the last child pushed is grown first, which also fixes the
    // order of the random draws.
    std::vector<Branch> pending{{{0, 0, 0}, {0, 1, 0}, 0.55f, 0.09f, 0}};
    while (!pending.empty()) {
        // A copy, because pop_back destroys the element and the pushes below may move the rest.
        const Branch b = pending.back();
        pending.pop_back();
        tube(s, step == 1 ? 3 : 1, 6, b.radius, [&](uint32_t, float u) {
            return Vec3{b.base[0] + b.direction[0] * b.length * u, b.base[1] + b.direction[1] * b.length * u,
                        b.base[2] + b.direction[2] * b.length * u};
        }, {0.86f, 0.72f, 0.6f, 1.0f});
        // Depths 0 to 3 give 1 + 2 + 4 + 8 = 15 branches: 540 triangles at step 1 and 180 at step
        // 2.
        if (b.depth == 3) continue;
        // Children start at 95% of the length, inside the parent's end, so no gap shows at the
        // fork.
        const Vec3 tip{b.base[0] + b.direction[0] * b.length * 0.95f, b.base[1] + b.direction[1] * b.length * 0.95f,
                       b.base[2] + b.direction[2] * b.length * 0.95f};
        for (int child = 0; child < 2; ++child) {
            const float turn = random.range(0.0f, 2.0f * pi), spread = random.range(0.35f, 0.7f);
            // The sideways push opens the fork and the added 0.2 bends every child upwards; the
            // sum is then brought back to unit length, since b.length alone sets how far it
            // reaches.
            Vec3 d{b.direction[0] + spread * std::cos(turn), b.direction[1] + 0.2f, b.direction[2] + spread * std::sin(turn)};
            const float l = std::sqrt(dot(d, d));
            pending.push_back({tip, {d[0] / l, d[1] / l, d[2] / l}, b.length * random.range(0.7f, 0.85f), b.radius * 0.72f,
                               b.depth + 1});
        }
    }
    return s.still();
}

// The elkhorn turned whole (`step` 1) or far (2: its straight trunk in one
// row, the same shape, its lobes at every other row and column).
StillMesh elkhornCoral(int step)
{
    // As with the staghorn, the seed and the draws do not depend on step, so both versions share
    // their lobes.
    SeededRandom random(0xE1C);
    Surfaces s(1);
    // A short trunk, then broad flattened lobes fanning out and up.
    tube(s, step == 1 ? 3 : 1, 8, 0.12f, [](uint32_t, float u) { return Vec3{0, 0.35f * u, 0}; },
         {0.78f, 0.66f, 0.42f, 1.0f});
    for (int lobe = 0; lobe < 5; ++lobe) {
        // Lobes sit 72 degrees apart, each turned by up to 0.3 radians (about 17 degrees) either
        // way.
        const float heading = float(lobe) * 2.0f * pi / 5.0f + random.range(-0.3f, 0.3f);
        const float reach = random.range(0.6f, 0.85f), rise = random.range(0.3f, 0.6f);
        // step must divide 6 and 4 evenly for the coarse grid to keep every other line of the fine
        // one: 3 by 2 cells instead of 6 by 4.
        s.grid(6 / step, 4 / step, [=](uint32_t, float u, float v) {
            // The lobe fans out from 0.18 radians wide at its root to 0.53 at its tip.
            const float spread = (v - 0.5f) * (0.18f + 0.35f * u);
            // Bows the middle of the sheet up by 0.02 and leaves its edges where they are.
            const float thickness = 0.02f * std::sin(pi * v);
            const float a = heading + spread;
            const float r = 0.08f + reach * u;
            return Vec3{r * std::cos(a), 0.32f + rise * u * u + thickness + 0.05f * std::sin(6.0f * v + u), r * std::sin(a)};
        }, {0.8f, 0.68f, 0.44f, 1.0f});
    }
    return s.still();
}

} // namespace

StillMesh staghornCoralMesh() { return staghornCoral(1); }
StillMesh staghornCoralFarMesh() { return staghornCoral(2); }
StillMesh elkhornCoralMesh() { return elkhornCoral(1); }
StillMesh elkhornCoralFarMesh() { return elkhornCoral(2); }

StillMesh reefRockMesh()
{
    Surfaces s(1);
    s.grid(10, 16, [](uint32_t, float u, float v) {
        const float polar = u * pi, a = 2.0f * pi * v;
        const float x = std::sin(polar) * std::cos(a), y = std::cos(polar), z = std::sin(polar) * std::sin(a);
        // The noise is read from the point's direction, not from u and v, so the columns agree at
        // both poles and where v closes. The factor stays between 0.75 and 1.1.
        const float lump = 0.75f + 0.35f * valueNoise(2.0f * x + 5.0f, 2.0f * z + 3.0f * y + 5.0f, 311);
        // Lifted by 0.45 so the rock rests near y = 0: with a lump of 1 its lowest point is
        // exactly there.
        return Vec3{0.9f * lump * x, 0.45f + 0.45f * lump * y, 0.75f * lump * z};
    }, {0.42f, 0.4f, 0.38f, 1.0f});
    return s.still();
}

} // namespace velorama::pack
