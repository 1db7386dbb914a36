// The packer's outline of a cut-out picture, over seeded families of
// pictures: blobs of kept texels of every size and place, edge to edge,
// square and not; the outline must hold every point the cut-out keeps at any
// distance, in the corners asked for, and lie tight against them.

#include "CutOutCoverage.h"
#include "velorama-pack/CutOutOutline.h"
#include "velorama-pack/SeededRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace velorama {
namespace {

using testing::OutlinePoint;

// A clear picture with `blobs` kept ellipses, each turned its own way.
RgbaPicture blobPicture(uint64_t seed, uint32_t width, uint32_t height, int blobs)
{
    pack::SeededRandom random(seed);
    RgbaPicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
    for (int b = 0; b < blobs; ++b) {
        const float cu = random.range(0.0f, 1.0f), cv = random.range(0.0f, 1.0f);
        const float ru = random.range(0.01f, 0.3f), rv = random.range(0.01f, 0.3f), angle = random.range(0.0f, 3.14159f);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const float du = (x + 0.5f) / width - cu, dv = (y + 0.5f) / height - cv;
                const float a = du * std::cos(angle) + dv * std::sin(angle), c = -du * std::sin(angle) + dv * std::cos(angle);
                if ((a / ru) * (a / ru) + (c / rv) * (c / rv) <= 1.0f) picture.rgba[(size_t(y) * width + x) * 4 + 3] = 255;
            }
    }
    return picture;
}

TEST(CutOutOutline, HoldsEveryKeptPointAtEveryLevelInTheCornersAskedForAndLiesCloseRoundThem)
{
    for (uint64_t seed = 1; seed <= 12; ++seed)
        for (const size_t corners : {4u, 6u, 8u}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(corners) + " corners");
            const uint32_t width = seed % 3 == 0 ? 128 : 64, height = seed % 4 == 0 ? 32 : 64;
            const std::vector<RgbaPicture> pictures{blobPicture(seed, width, height, 1 + int(seed % 4)),
                                                    blobPicture(seed + 100, width, height, 1)};
            const auto outline = pack::cutOutOutline(pictures, corners);
            ASSERT_GE(outline.size(), 3u);
            EXPECT_LE(outline.size(), corners);
            for (const RgbaPicture& picture : pictures) {
                const auto outside = testing::keptPointOutside(picture, outline);
                EXPECT_FALSE(outside) << "kept at (" << (*outside)[0] << ", " << (*outside)[1] << ")";
            }
            // Past an edge only where no level keeps a texel on it: a clamped read there shows nothing.
            std::array<bool, 4> keptOnEdge{};
            for (const RgbaPicture& picture : pictures) {
                const auto edges = testing::keptOnEdges(picture);
                for (size_t e = 0; e < 4; ++e) keptOnEdge[e] = keptOnEdge[e] || edges[e];
            }
            // Counter-clockwise as the picture is seen (v down it), convex,
            // from the lowest corner, the leftmost of those.
            for (size_t i = 0; i < outline.size(); ++i) {
                const OutlinePoint &a = outline[i], &b = outline[(i + 1) % outline.size()],
                                   &c = outline[(i + 2) % outline.size()];
                EXPECT_LT((b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]), 0.0) << "corner " << i;
                EXPECT_FALSE(testing::pastAKeptEdge(a, keptOnEdge)) << "corner " << i << " at (" << a[0] << ", " << a[1] << ")";
                EXPECT_TRUE(a[1] < outline[0][1] || (a[1] == outline[0][1] && a[0] >= outline[0][0])) << "corner " << i;
            }
            // Each side runs within a texel of a point the cut-out keeps: no side could move far in.
            for (size_t i = 0; i < outline.size(); ++i) {
                const OutlinePoint &a = outline[i], &b = outline[(i + 1) % outline.size()];
                double nearest = 1.0;
                for (const RgbaPicture& picture : pictures)
                    testing::forEachKeptPoint(picture, [&](const OutlinePoint& p) {
                        nearest = std::min(nearest, std::fabs((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]))
                                                        / std::hypot(b[0] - a[0], b[1] - a[1]));
                        return true;
                    });
                EXPECT_LT(nearest, 1.0 / std::max(width, height)) << "side " << i;
            }
        }
}

TEST(CutOutOutline, AClearPictureHasNoOutlineAndOneKeptTexelItsSquares)
{
    EXPECT_TRUE(pack::cutOutOutline({blobPicture(7, 32, 32, 0)}, 8).empty());
    RgbaPicture one = blobPicture(7, 32, 32, 0);
    one.rgba[(size_t(9) * 32 + 20) * 4 + 3] = 255;
    // A lone texel passes only at full size, read the nearest texel: its own
    // square, from its lower left corner.
    const std::vector<OutlinePoint> square{{20.0 / 32, 10.0 / 32}, {21.0 / 32, 10.0 / 32}, {21.0 / 32, 9.0 / 32}, {20.0 / 32, 9.0 / 32}};
    EXPECT_EQ(pack::cutOutOutline({one}, 8), square);
}

} // namespace
} // namespace velorama
