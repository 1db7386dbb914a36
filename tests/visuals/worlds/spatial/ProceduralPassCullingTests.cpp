// What each pass of a spatial world's frame leaves out: checked against the
// projection the vertex stage makes (written out here again), over whole
// worlds and drifting cameras, and on small scenes built for one rule each
// (a shadow that falls where nothing is seen, plants that sway into view).

#include "visuals/worlds/spatial/ProceduralPassCulling.h"

#include "platform/gpu/RecordingDevice.h"
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

// A namespace of its own: the test programs are built in unity groups.
namespace velorama::pass_culling_tests {

using Draw = ProceduralPassCulling::Draw;

Float3 xyz(const Float4& v) { return {v.x, v.y, v.z}; }
float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Float3 sub(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Float3 add(Float3 a, Float3 b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }

// Whether the camera of `v` sees the point, by the vertex stage's projection
// and the clip volume −w ≤ x, y ≤ w, 0 ≤ depth ≤ w (a hair inside).
bool seen(const ProceduralViewUniforms& v, Float3 p)
{
    const Float3 d = sub(p, xyz(v.eye));
    const float x = dot(d, xyz(v.right)), y = dot(d, xyz(v.cameraUp)), z = dot(d, xyz(v.forward));
    const float t = v.forward.w, a = std::max(v.right.w, 0.01f), near = v.eye.w, far = v.cameraUp.w;
    const float cx = x / (t * a), cy = y / t, cz = far * (z - near) / (far - near), w = z;
    const float e = 1e-3f * (1.0f + std::abs(w));
    return cx >= -w + e && cx <= w - e && cy >= -w + e && cy <= w - e && cz >= e && cz <= w - e;
}

// The sun's orthographic position of a point: x, y over the light square, z its depth.
Float3 lightOf(const ProceduralViewUniforms& v, Float3 p)
{
    const Float3 q = sub(p, xyz(v.anchor));
    return {dot(q, xyz(v.lightRight)) / v.lightRight.w, dot(q, xyz(v.lightUp)) / v.lightUp.w,
            dot(q, xyz(v.light)) / v.light.w + 0.5f};
}

ProceduralViewUniforms mirroredOf(const ProceduralViewUniforms& view, float plane)
{
    ProceduralViewUniforms m = view;
    m.eye.y = 2.0f * plane - view.eye.y;
    m.forward.y = -view.forward.y;
    m.cameraUp.y = -view.cameraUp.y;
    m.waterPlane = {plane, 1.0f, view.eye.y >= plane ? 1.0f : -1.0f, 0.0f};
    return m;
}

// The distance from the eye to the nearest point of a chunk's box.
float distanceTo(const PWMeshChunk& chunk, const Float4& e)
{
    const float dx = std::max({chunk.lower.x - e.x, 0.0f, e.x - chunk.upper.x});
    const float dy = std::max({chunk.lower.y - e.y, 0.0f, e.y - chunk.upper.y});
    const float dz = std::max({chunk.lower.z - e.z, 0.0f, e.z - chunk.upper.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::vector<uint32_t> chunkedOf(const PWSceneMesh& mesh)
{
    std::vector<uint32_t> out(mesh.chunkedSolidIndices()->length() / 4);
    std::memcpy(out.data(), mesh.chunkedSolidIndices()->contents(), mesh.chunkedSolidIndices()->length());
    return out;
}

// How each solid chunk is drawn: -1 not, 0 whole, 1 + level in a coarse form;
// fails when a draw is not made of whole forms or a chunk is drawn twice.
std::vector<int> drawnForms(const PWSceneMesh& mesh, std::span<const Draw> draws)
{
    std::map<int64_t, std::pair<size_t, int>> byStart;
    for (size_t k = 0; k < mesh.solidChunks().size(); ++k) {
        byStart[mesh.solidChunks()[k].start] = {k, 0};
        for (size_t level = 0; level < PWMeshChunk::coarseLevels; ++level)
            if (mesh.solidChunks()[k].coarse[level].count > 0)
                byStart[mesh.solidChunks()[k].coarse[level].start] = {k, int(level) + 1};
    }
    std::vector<int> drawn(mesh.solidChunks().size(), -1);
    for (const Draw& d : draws) {
        int64_t at = d.start;
        while (at < d.start + d.count) {
            const auto found = byStart.find(at);
            if (found == byStart.end()) {
                ADD_FAILURE() << "a draw from " << d.start << " does not hold whole forms";
                return drawn;
            }
            const auto [k, form] = found->second;
            EXPECT_EQ(drawn[k], -1) << "chunk " << k << " drawn twice";
            drawn[k] = form;
            const PWMeshChunk& chunk = mesh.solidChunks()[k];
            at += form == 0 ? chunk.count : chunk.coarse[size_t(form - 1)].count;
        }
        EXPECT_EQ(at, d.start + d.count);
    }
    return drawn;
}

// Which solid chunks a list of draws covers, each whole (no view given its pixels draws a coarse form).
std::vector<bool> drawnChunks(const PWSceneMesh& mesh, std::span<const Draw> draws)
{
    const auto forms = drawnForms(mesh, draws);
    std::vector<bool> drawn(forms.size());
    for (size_t k = 0; k < forms.size(); ++k) {
        EXPECT_LE(forms[k], 0) << "chunk " << k << " drawn coarse";
        drawn[k] = forms[k] == 0;
    }
    return drawn;
}

// Corners, edge middles and centre of each triangle of a chunk.
template <typename Visit>
void samplePoints(const PWSceneMeshBuilder& b, const std::vector<uint32_t>& indices, int64_t start, int64_t count,
                  Visit visit)
{
    for (int64_t i = start; i + 2 < start + count; i += 3) {
        const Float3 p0 = xyz(b.vertices[indices[size_t(i)]].position);
        const Float3 p1 = xyz(b.vertices[indices[size_t(i + 1)]].position);
        const Float3 p2 = xyz(b.vertices[indices[size_t(i + 2)]].position);
        const auto mid = [](Float3 a, Float3 c) { return Float3{(a.x + c.x) / 2, (a.y + c.y) / 2, (a.z + c.z) / 2}; };
        for (const Float3& p : {p0, p1, p2, mid(p0, p1), mid(p1, p2), mid(p2, p0),
                                Float3{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3, (p0.z + p1.z + p2.z) / 3}})
            visit(p);
    }
}

TEST(ProceduralPassCulling, WholeWorldsLeaveOutOnlyWhatTheirViewsCannotSee)
{
    gpu::RecordingDevice device;
    struct Case {
        int style;
        float cameraPhase, progress;
    };
    const Case cases[] = {{19, 0, 0},  {19, 60, 0.5f}, {19, 10, 1.0f}, {0, 0, 0},   {2, 35, 0},
                          {7, 80, 0},  {20, 20, 0},    {9, 50, 0},     {11, 5, 0},  {22, 140, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style << " phase " << c.cameraPhase);
        PWSceneMeshBuilder b(c.style, 0);
        b.buildStyle(c.style);
        const PWSceneMesh mesh(device, b);
        const auto chunked = chunkedOf(mesh);
        ProceduralMotionState state;
        state.cameraPhase = c.cameraPhase;
        const ProceduralViewUniforms view = makeProceduralViewUniforms(c.style, state, c.progress, 16.0f / 9.0f);
        const auto plane = ProceduralWorldBackend::reflectionPlane(c.style);
        const ProceduralViewUniforms mirrored = mirroredOf(view, plane.value_or(0.0f));
        const std::vector<Float4> still(64);

        ProceduralPassCulling culling(mesh, c.style);
        culling.update(view, plane ? &mirrored : nullptr, still, 512);

        const auto main = drawnChunks(mesh, culling.mainDraws());
        const auto reflected = drawnChunks(mesh, culling.reflectionDraws());
        drawnChunks(mesh, culling.shadowDraws());
        size_t left = 0;
        for (size_t k = 0; k < mesh.solidChunks().size(); ++k) {
            const PWMeshChunk& chunk = mesh.solidChunks()[k];
            if (!main[k]) {
                ++left;
                samplePoints(b, chunked, chunk.start, chunk.count,
                             [&](Float3 p) { ASSERT_FALSE(seen(view, p)) << "main, chunk " << k; });
            }
            if (plane && !reflected[k]) {
                const float h = mirrored.waterPlane.x, side = mirrored.waterPlane.z;
                samplePoints(b, chunked, chunk.start, chunk.count, [&](Float3 p) {
                    ASSERT_FALSE(seen(mirrored, p) && (p.y - h) * side >= -0.02f) << "reflection, chunk " << k;
                });
            }
        }
        const auto indices = [&] {
            std::vector<uint32_t> out(mesh.indices()->length() / 4);
            std::memcpy(out.data(), mesh.indices()->contents(), mesh.indices()->length());
            return out;
        }();
        for (const PWMeshRange& part : mesh.translucentParts()) {
            if (!culling.mainShows(part.start))
                samplePoints(b, indices, part.start, part.count,
                             [&](Float3 p) { ASSERT_FALSE(seen(view, p)) << "translucent part " << part.start; });
        }

        // The walls and plants, then the ground (PWMeshChunk::litAsGround),
        // each run nearest first, so it hides what lies behind it.
        ASSERT_FALSE(culling.mainDraws().empty());
        const auto distance = [&](const PWMeshChunk& chunk) { return distanceTo(chunk, view.eye); };
        for (const bool ground : {false, true}) {
            SCOPED_TRACE(ground ? "ground" : "walls and plants");
            const auto run = culling.mainDraws(ground);
            const auto drawn = drawnChunks(mesh, run);
            float nearest = 1e30f, first = 1e30f;
            for (size_t k = 0; k < mesh.solidChunks().size(); ++k) {
                const PWMeshChunk& chunk = mesh.solidChunks()[k];
                if (main[k] && PWMeshChunk::litAsGround(chunk.materials) == ground) {
                    EXPECT_TRUE(drawn[k]) << "chunk " << k;
                    nearest = std::min(nearest, distance(chunk));
                }
                if (drawn[k]) {
                    EXPECT_EQ(PWMeshChunk::litAsGround(chunk.materials), ground) << "chunk " << k;
                }
                if (!run.empty() && chunk.start == run.front().start) first = distance(chunk);
            }
            if (!run.empty()) {
                EXPECT_LE(first * first, nearest * nearest + 0.5f);
            }
        }
        EXPECT_EQ(culling.mainDraws(false).size() + culling.mainDraws(true).size(), culling.mainDraws().size());
        if (c.style == 19 && c.progress == 0.0f) {   // at first the camera stands deep in the passage
            EXPECT_GT(left, mesh.solidChunks().size() / 5) << "the passage behind the camera is drawn";
        }
    }
}

// Given the views' pixels, the main view and the reflection draw the same
// chunks and translucent primitives, each in the coarsest form it has whose
// cell covers a pixel or less at its distance (two for a chunk of plants'
// parts alone, three for a translucent primitive; whole where none does);
// given none, every one whole. The sun's map, told to, draws the same casters
// each in the coarsest form whose cell covers a texel or less.
TEST(ProceduralPassCulling, FarChunksAreDrawnCoarseWhereACellCoversAPixel)
{
    gpu::RecordingDevice device;
    struct Case {
        int style;
        float cameraPhase;
        uint32_t mainHeight, reflectionHeight;
    };
    const Case cases[] = {{19, 0, 360, 108}, {2, 35, 360, 108}, {7, 80, 360, 0}, {21, 10, 720, 216}, {0, 0, 180, 96}};
    size_t coarse = 0, coarsePlants = 0, coarseParts = 0, coarseCasters = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "style " << c.style);
        PWSceneMeshBuilder b(c.style, 0);
        b.buildStyle(c.style);
        const PWSceneMesh mesh(device, b);
        ProceduralMotionState state;
        state.cameraPhase = c.cameraPhase;
        const ProceduralViewUniforms view = makeProceduralViewUniforms(c.style, state, 0.0f, 16.0f / 9.0f);
        const auto plane = ProceduralWorldBackend::reflectionPlane(c.style);
        const ProceduralViewUniforms mirrored = mirroredOf(view, plane.value_or(0.0f));
        const std::vector<Float4> still(64);

        ProceduralPassCulling whole(mesh, c.style), reduced(mesh, c.style);
        whole.update(view, plane ? &mirrored : nullptr, still, 512);
        reduced.update(view, plane ? &mirrored : nullptr, still, 512, {c.mainHeight, c.reflectionHeight, true});
        // The coarsest form whose cell covers `pixels` or less at `distance`,
        // or none where the distance lies within 2% of a boundary.
        const auto expectedForm = [](const PWMeshChunk::Span* forms, float distance, float t, uint32_t height,
                                     float pixels) {
            int expected = 0;
            for (size_t level = 0; level < PWMeshChunk::coarseLevels; ++level) {
                const float from = PWSceneMesh::coarseCells[level] * float(height) / (2.0f * t * pixels);
                if (height == 0 || forms[level].count == 0) continue;
                if (std::abs(distance - from) < 0.02f * from) return std::optional<int>{};
                if (distance >= from) expected = int(level) + 1;
            }
            return std::optional<int>{expected};
        };
        const auto check = [&](const ProceduralViewUniforms& v, uint32_t height, std::span<const Draw> full,
                               std::span<const Draw> fewer) {
            const auto before = drawnForms(mesh, full), after = drawnForms(mesh, fewer);
            for (size_t k = 0; k < before.size(); ++k) {
                const PWMeshChunk& chunk = mesh.solidChunks()[k];
                EXPECT_LE(before[k], 0);
                ASSERT_EQ(before[k] != -1, after[k] != -1) << "chunk " << k;
                if (after[k] == -1) continue;
                // The chunk's box as the vertex stage may move it: still plants, so its own.
                const float distance = distanceTo(chunk, v.eye);
                // Stems and leaves (3), buds (9) and solid petals (15), and nothing else.
                const bool plant = (chunk.materials & (1u << 3)) && !(chunk.materials & ~(1u << 3 | 1u << 9 | 1u << 15));
                const float pixels = plant ? ProceduralPassCulling::plantPixels : 1.0f;
                if (const auto expected = expectedForm(chunk.coarse.data(), distance, v.forward.w, height, pixels)) {
                    EXPECT_EQ(after[k], *expected) << "chunk " << k << " at " << distance;
                }
                coarse += after[k] > 0;
                coarsePlants += plant && after[k] > 0;
            }
        };
        check(view, c.mainHeight, whole.mainDraws(), reduced.mainDraws());
        if (plane) check(mirrored, c.reflectionHeight, whole.reflectionDraws(), reduced.reflectionDraws());

        // Each translucent primitive, by its nearest piece.
        const auto& pieces = mesh.translucentPieces();
        for (size_t k = 0; k < pieces.size(); ++k) {
            const auto form = [&](Draw d) {
                if (d == Draw{pieces[k].start, pieces[k].count}) return 0;
                for (size_t level = 0; level < PWMeshChunk::coarseLevels; ++level)
                    if (pieces[k].coarse[level].count > 0 && d == Draw{pieces[k].coarse[level].start,
                                                                         pieces[k].coarse[level].count})
                        return int(level) + 1;
                ADD_FAILURE() << "primitive " << k << " drawn by a span of its own";
                return -1;
            };
            const auto nearest = [&](const ProceduralViewUniforms& v) {
                float d = 1e30f;
                for (size_t i = pieces[k].first; i < pieces[k].first + pieces[k].pieces; ++i)
                    d = std::min(d, distanceTo(mesh.translucentChunks()[i], v.eye));
                return d;
            };
            EXPECT_EQ(form(whole.mainPart(pieces[k].start, pieces[k].count)), 0);
            EXPECT_EQ(form(whole.reflectionPart(pieces[k].start, pieces[k].count)), 0);
            const int main = form(reduced.mainPart(pieces[k].start, pieces[k].count));
            constexpr float soft = ProceduralPassCulling::translucentPixels;
            if (const auto expected =
                    expectedForm(pieces[k].coarse.data(), nearest(view), view.forward.w, c.mainHeight, soft)) {
                EXPECT_EQ(main, *expected) << "primitive " << k << " in the main view";
            }
            const int reflected = form(reduced.reflectionPart(pieces[k].start, pieces[k].count));
            const auto expected = expectedForm(pieces[k].coarse.data(), nearest(mirrored), mirrored.forward.w,
                                               plane ? c.reflectionHeight : 0u, soft);
            if (expected) {
                EXPECT_EQ(reflected, *expected) << "primitive " << k << " in the reflection";
            }
            coarseParts += main > 0;
        }
        // A span that names no primitive is drawn as it is.
        EXPECT_EQ(reduced.mainPart(1, 2), (Draw{1, 2}));

        // The sun's casters: the same ones, each in the coarsest form whose cell spans a texel or less.
        const float texel = 2.0f * std::min(view.lightRight.w, view.lightUp.w) / 512.0f;
        for (const auto& [full, fewer] : {std::pair{whole.shadowDraws(), reduced.shadowDraws()},
                                          std::pair{whole.restingShadowDraws(), reduced.restingShadowDraws()}}) {
            const auto before = drawnForms(mesh, full), after = drawnForms(mesh, fewer);
            for (size_t k = 0; k < before.size(); ++k) {
                ASSERT_EQ(before[k], after[k] == -1 ? -1 : 0) << "caster " << k;
                int expected = 0;
                for (size_t level = 0; level < PWMeshChunk::coarseLevels; ++level)
                    if (mesh.solidChunks()[k].coarse[level].count > 0 && PWSceneMesh::coarseCells[level] <= texel)
                        expected = int(level) + 1;
                if (after[k] != -1) {
                    EXPECT_EQ(after[k], expected) << "caster " << k;
                }
                coarseCasters += after[k] > 0;
            }
        }
    }
    EXPECT_GT(coarse, 0u);
    EXPECT_GT(coarsePlants, 0u);
    EXPECT_GT(coarseParts, 0u);
    EXPECT_GT(coarseCasters, 0u);
}

// A small scene under style 0's camera and sun: a patch of ground in view,
// and above it towards the sun and behind the camera (whose shadow falls on
// ground no one sees) a block of stone and a plant each. The stone casts
// wherever the camera may look, so the map kept for it holds both blocks;
// each frame's plants only where their shadow falls on what is seen.
TEST(ProceduralPassCulling, TheSunShadowDrawsWhatShadowsTheVisibleGround)
{
    gpu::RecordingDevice device;
    ProceduralMotionState state;
    const ProceduralViewUniforms view = makeProceduralViewUniforms(0, state, 0.0f, 16.0f / 9.0f);
    const Float3 sun = xyz(view.sun), eye = xyz(view.eye), forward = xyz(view.forward);
    const PWVertexValues stone{{0.2f, 0.2f, 0.2f}, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    const PWVertexValues plant{{0.1f, 0.4f, 0.1f}, 0.5f, 3.0f, 0.0f, 0.0f, 0.0f};
    const auto block = [&](PWSceneMeshBuilder& b, Float3 centre, const PWVertexValues& values) {
        b.appendParametricSurface(2, 2, [&](float u, float v) {
            return Float4{centre.x + 2.0f * u - 1.0f, centre.y + 2.0f * v - 1.0f, centre.z, 0.0f};
        }, values);
    };
    PWSceneMeshBuilder b(0, 0);
    b.appendParametricSurface(8, 8, [](float u, float v) { return Float4{20.0f * u - 10.0f, 0.0f, 10.0f + 30.0f * v, 0}; },
                              stone);
    const Float3 above = add({0, 0, 25}, sun, 8.0f), aboveStone = add(above, {1, 0, 0}, 6.0f);
    const Float3 behind = add(eye, forward, -20.0f), behindStone = add(behind, {1, 0, 0}, 6.0f);
    block(b, above, plant);
    block(b, behind, plant);
    block(b, aboveStone, stone);
    block(b, behindStone, stone);
    const PWSceneMesh mesh(device, b);

    ProceduralPassCulling culling(mesh, 0);
    EXPECT_TRUE(culling.hasMovingCasters());
    culling.update(view, nullptr, std::vector<Float4>(4), 512);
    const auto cast = drawnChunks(mesh, culling.shadowDraws());
    const auto resting = drawnChunks(mesh, culling.restingShadowDraws());
    const auto holding = [&](Float3 p) {
        for (size_t k = 0; k < mesh.solidChunks().size(); ++k) {
            const PWMeshChunk& c = mesh.solidChunks()[k];
            if (p.x >= c.lower.x && p.x <= c.upper.x && p.y >= c.lower.y && p.y <= c.upper.y && p.z >= c.lower.z &&
                p.z <= c.upper.z)
                return k;
        }
        return mesh.solidChunks().size();
    };
    for (const Float3& p : {above, behind, aboveStone, behindStone}) ASSERT_LT(holding(p), cast.size());
    ASSERT_NE(holding(above), holding(behind));
    ASSERT_NE(holding(aboveStone), holding(above));
    EXPECT_TRUE(cast[holding(above)]);
    EXPECT_FALSE(cast[holding(behind)]);
    for (const Float3& p : {Float3{0, 0, 25}, aboveStone, behindStone}) {
        EXPECT_TRUE(resting[holding(p)]);
        EXPECT_FALSE(cast[holding(p)]);
    }
    EXPECT_FALSE(resting[holding(above)]);
    EXPECT_FALSE(resting[holding(behind)]);
    // Every block is in the sun's square: only where the shadow falls decides.
    for (const Float3& p : {above, behind, aboveStone, behindStone}) {
        const Float3 l = lightOf(view, p);
        EXPECT_LT(std::max(std::abs(l.x), std::abs(l.y)), 1.0f);
        EXPECT_LT(l.z, 1.0f);
    }
}

// A plant just beyond the right edge of the view is left out while it is
// still, and drawn once its sway could carry it into view (or when the sway
// cannot be known).
TEST(ProceduralPassCulling, SwayingPlantsAreDrawnWhenTheirSwayReachesTheView)
{
    gpu::RecordingDevice device;
    ProceduralMotionState state;
    const ProceduralViewUniforms view = makeProceduralViewUniforms(7, state, 0.0f, 16.0f / 9.0f);
    const Float3 eye = xyz(view.eye), forward = xyz(view.forward), right = xyz(view.right);
    const float depth = 20.0f, edge = depth * view.forward.w * view.right.w;
    const Float3 centre = add(add(eye, forward, depth), right, edge + 1.2f);
    PWSceneMeshBuilder b(7, 0);
    b.appendParametricSurface(4, 4, [&](float u, float v) {
        return Float4{centre.x + 0.4f * (u - 0.5f) * right.x, centre.y + 0.4f * (v - 0.5f), centre.z + 0.4f * (u - 0.5f) * right.z, 0};
    }, {{0.1f, 0.4f, 0.1f}, 0.5f, 3.0f, 0.0f, 0.0f, 0.0f});
    const PWSceneMesh mesh(device, b);
    ProceduralPassCulling culling(mesh, 7);

    struct Case {
        std::vector<Float4> displacements;
        bool drawn;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {std::vector<Float4>(8), false},
        {{{0.05f, 0, 0, 0}, {0, 0.05f, 0, 0}}, false},
        {{{0.05f, 0, 0, 0}, {-1.0f, 0.2f, 0, 0}}, true},
        {{{nan, 0, 0, 0}, {0, 0.05f, 0, 0}}, false},   // the vertex stage reads a broken sway as none
        {{}, true},                                    // no sway bound: it could be anywhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.displacements.size()));
        culling.update(view, nullptr, c.displacements, 512);
        EXPECT_EQ(!culling.mainDraws().empty(), c.drawn);
    }
}

} // namespace velorama::pass_culling_tests
