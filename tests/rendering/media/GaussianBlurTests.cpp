// The fast Gaussian blur of text shadows and glows against a plain one (a
// sampled Gaussian kernel, convolved row and column in double precision),
// over a range of sigmas on both sides of the half-resolution switch and on
// generated inputs: a single point, a straight edge, and glyph-like masks of
// antialiased strokes and rings.

#include "rendering/media/GaussianBlur.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace velorama {
namespace {

struct Plane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> values;
    uint8_t& at(int x, int y) { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

// The plain Gaussian: a kernel sampled out to four sigmas, normalised, outside the plane empty.
std::vector<double> referenceBlur(const Plane& plane, double sigma)
{
    const int reach = int(std::ceil(4.0 * sigma));
    std::vector<double> kernel(size_t(2 * reach + 1));
    double total = 0.0;
    for (int i = -reach; i <= reach; ++i) total += kernel[size_t(i + reach)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& k : kernel) k /= total;
    const int w = plane.width, h = plane.height;
    std::vector<double> rows(size_t(w) * size_t(h), 0.0), out(rows.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int i = std::max(-reach, -x); i <= std::min(reach, w - 1 - x); ++i)
                sum += kernel[size_t(i + reach)] * plane.values[size_t(y) * size_t(w) + size_t(x + i)] / 255.0;
            rows[size_t(y) * size_t(w) + size_t(x)] = sum;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0.0;
            for (int i = std::max(-reach, -y); i <= std::min(reach, h - 1 - y); ++i)
                sum += kernel[size_t(i + reach)] * rows[size_t(y + i) * size_t(w) + size_t(x)];
            out[size_t(y) * size_t(w) + size_t(x)] = sum;
        }
    return out;
}

Plane point(int width, int height)
{
    Plane p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
    p.at(width / 2, height / 3) = 255;
    return p;
}

// A vertical edge, full on its left, with the top rows left empty too.
Plane edge(int width, int height)
{
    Plane p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
    for (int y = height / 4; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) p.at(x, y) = 255;
    return p;
}

// Antialiased strokes and rings of random thickness, like the letters of a line of text.
Plane glyphs(int width, int height, unsigned seed)
{
    Plane p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto coverAt = [&](double distanceOutside) {
        return uint8_t(std::clamp(0.5 - distanceOutside, 0.0, 1.0) * 255.0 + 0.5);
    };
    const int count = 3 + int(unit(random) * 5);
    for (int g = 0; g < count; ++g) {
        const double cx = width * (0.25 + 0.5 * unit(random)), cy = height * (0.3 + 0.4 * unit(random));
        const double size = height * (0.08 + 0.15 * unit(random)), thickness = 1.0 + unit(random) * size * 0.4;
        const bool ring = unit(random) < 0.5;
        const double angle = unit(random) * 3.14159;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                double outside;
                if (ring) {
                    outside = std::fabs(std::hypot(dx, dy) - size) - thickness / 2.0;
                } else {
                    const double along = dx * std::cos(angle) + dy * std::sin(angle);
                    const double across = -dx * std::sin(angle) + dy * std::cos(angle);
                    outside = std::max(std::fabs(across) - thickness / 2.0, std::fabs(along) - size);
                }
                p.at(x, y) = std::max(p.at(x, y), coverAt(outside));
            }
    }
    return p;
}

TEST(GaussianBlur, MatchesAPlainGaussianOverSigmasAndShapes)
{
    GaussianBlur blur;
    std::vector<float> out;
    for (double sigma : {0.75, 1.5, 3.0, 6.0, 7.9, 8.0, 12.0, 20.0, 32.0}) {
        // Room for the blur on all sides, and a plane smaller than its reach.
        const int side = int(std::ceil(sigma * 10.0)) + 24;
        // A point shows the approximation's error at its worst.
        const struct {
            std::string name;
            Plane plane;
            double tolerance;   // of the peak
        } cases[] = {
            {"point", point(side + 7, side), 0.12},
            {"edge", edge(side, side + 3), 0.03},
            {"glyphs", glyphs(side * 2 + 1, side, unsigned(sigma * 10)), 0.06},
            {"glyphs in a tight plane", glyphs(int(sigma) + 9, int(sigma) + 5, unsigned(sigma * 10 + 1)), 0.06},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " at sigma " + std::to_string(sigma));
            blur.blur(c.plane.values.data(), c.plane.width, c.plane.height, sigma, out);
            const std::vector<double> expected = referenceBlur(c.plane, sigma);
            ASSERT_EQ(out.size(), expected.size());
            const double peak = *std::max_element(expected.begin(), expected.end());
            double worst = 0.0, inputSum = 0.0, outputSum = 0.0, expectedSum = 0.0;
            for (size_t i = 0; i < out.size(); ++i) {
                worst = std::max(worst, std::fabs(double(out[i]) - expected[i]));
                outputSum += out[i];
                expectedSum += expected[i];
                inputSum += c.plane.values[i] / 255.0;
            }
            // Within a few per cent of the peak, or two steps of the 8-bit picture.
            EXPECT_LE(worst, std::max(c.tolerance * peak, 2.0 / 255.0));
            // The same amount of shadow where the plane leaves it room.
            if (c.plane.width > 4 * sigma + 8) {
                EXPECT_NEAR(outputSum, expectedSum, 0.01 * inputSum + 1e-3);
            }
        }
    }
}

TEST(GaussianBlur, EmptyAndUnblurredPlanes)
{
    GaussianBlur blur;
    std::vector<float> out(5, 1.0f);
    Plane empty{40, 30, std::vector<uint8_t>(1200, 0)};
    blur.blur(empty.values.data(), empty.width, empty.height, 10.0, out);
    ASSERT_EQ(out.size(), 1200u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));

    // No sigma (or a senseless one) leaves the coverage as it is.
    const Plane shapes = glyphs(60, 40, 7);
    for (double sigma : {0.0, -3.0, std::nan("")}) {
        blur.blur(shapes.values.data(), shapes.width, shapes.height, sigma, out);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], shapes.values[i] / 255.0f);
    }
    blur.blur(shapes.values.data(), 0, 0, 4.0, out);
    EXPECT_TRUE(out.empty());
}

TEST(GaussianBlur, AllocatesNothingOnceWarm)
{
    GaussianBlur blur;
    std::vector<float> out;
    const Plane large = glyphs(600, 240, 3), small = glyphs(300, 120, 4);
    blur.blur(large.values.data(), large.width, large.height, 32.0, out);
    blur.blur(large.values.data(), large.width, large.height, 3.0, out);
    const testing::AllocationWindow window;
    for (double sigma : {32.0, 6.0, 12.0})
        for (const Plane* plane : {&large, &small}) blur.blur(plane->values.data(), plane->width, plane->height, sigma, out);
    EXPECT_EQ(window.count(), 0u);
}

} // namespace
} // namespace velorama
