#include "rendering/media/GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace velorama {

namespace {

// Box sizes (odd) of three passes that together have the variance of a Gaussian of `sigma`.
std::array<int, 3> gaussianBoxes(double sigma)
{
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i) sizes[size_t(i)] = i < m ? lower : upper;
    return sizes;
}

// A running-sum box blur of `radius` down the columns of a width × height
// plane, all columns at once, row by row so the reads run in order and the
// inner loops vectorise. Rows outside the plane count as empty.
void boxBlurColumns(const float* in, float* out, float* sums, int width, int height, int radius)
{
    const size_t w = size_t(width);
    const float scale = 1.0f / float(2 * radius + 1);
    std::fill(sums, sums + w, 0.0f);
    for (int i = 0; i <= std::min(radius, height - 1); ++i) {
        const float* row = in + size_t(i) * w;
        for (size_t x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (int y = 0; y < height; ++y) {
        float* target = out + size_t(y) * w;
        for (size_t x = 0; x < w; ++x) target[x] = sums[x] * scale;
        if (const int add = y + radius + 1; add < height) {
            const float* row = in + size_t(add) * w;
            for (size_t x = 0; x < w; ++x) sums[x] += row[x];
        }
        if (const int remove = y - radius; remove >= 0) {
            const float* row = in + size_t(remove) * w;
            for (size_t x = 0; x < w; ++x) sums[x] -= row[x];
        }
    }
}

// Transposes a width × height plane in tiles, so both sides stay in cache.
void transpose(const float* in, float* out, int width, int height)
{
    constexpr int tile = 32;
    for (int y0 = 0; y0 < height; y0 += tile) {
        const int y1 = std::min(y0 + tile, height);
        for (int x0 = 0; x0 < width; x0 += tile) {
            const int x1 = std::min(x0 + tile, width);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) out[size_t(x) * size_t(height) + size_t(y)] = in[size_t(y) * size_t(width) + size_t(x)];
        }
    }
}

// The three box passes along columns, ping-ponging between a and b; the result ends in a.
void blurColumns(float* a, float* b, float* sums, int width, int height, const std::array<int, 3>& sizes)
{
    int passes = 0;
    for (int size : sizes) {
        const int radius = (size - 1) / 2;
        if (radius <= 0) continue;
        boxBlurColumns(a, b, sums, width, height, radius);
        std::swap(a, b);
        ++passes;
    }
    if (passes % 2 == 1) std::memcpy(b, a, sizeof(float) * size_t(width) * size_t(height));
}

} // namespace

void GaussianBlur::blur(const uint8_t* coverage, int width, int height, double sigma, std::vector<float>& out)
{
    out.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0.0f);
    if (width <= 0 || height <= 0) return;

    // The ink's bounding box.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = coverage + size_t(y) * size_t(width);
        int first = 0;
        while (first < width && !row[first]) ++first;
        if (first == width) continue;
        int last = width - 1;
        while (!row[last]) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return;

    if (!(sigma > 0.0) || !std::isfinite(sigma)) {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                out[size_t(y) * size_t(width) + size_t(x)] = float(coverage[size_t(y) * size_t(width) + size_t(x)]) * (1.0f / 255.0f);
        return;
    }

    const bool half = sigma >= halfResolutionSigma;
    // Averaging 2 × 2 pixels and the bilinear scale back add their own spread
    // (a variance of one full pixel squared); the blur at half
    // resolution makes up the rest.
    const double workSigma = half ? std::sqrt(std::max(sigma * sigma - 1.0, 1.0)) / 2.0 : sigma;
    const std::array<int, 3> sizes = gaussianBoxes(workSigma);
    int reach = 0;
    for (int size : sizes) reach += (size - 1) / 2;
    const int scale = half ? 2 : 1;
    // The region the blur can reach, in full pixels; at half resolution one
    // more working pixel each side for the bilinear scale back.
    const int margin = (reach + (half ? 2 : 0)) * scale;
    const int x0 = std::max(left - margin, 0), x1 = std::min(right + margin + 1, width);
    const int y0 = std::max(top - margin, 0), y1 = std::min(bottom + margin + 1, height);
    const int regionWidth = x1 - x0, regionHeight = y1 - y0;
    const int w = (regionWidth + scale - 1) / scale, h = (regionHeight + scale - 1) / scale;
    const size_t count = size_t(w) * size_t(h);
    if (a_.size() < count) a_.resize(count);
    if (b_.size() < count) b_.resize(count);
    if (sums_.size() < size_t(std::max(w, h))) sums_.resize(size_t(std::max(w, h)));

    // Load the region (averaged 2 × 2 at half resolution).
    if (!half) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* source = coverage + size_t(y0 + y) * size_t(width) + size_t(x0);
            float* target = a_.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) target[x] = float(source[x]) * (1.0f / 255.0f);
        }
    } else {
        for (int y = 0; y < h; ++y) {
            const int ya = y0 + 2 * y, yb = std::min(ya + 1, y1 - 1);
            const uint8_t* rowA = coverage + size_t(ya) * size_t(width);
            const uint8_t* rowB = coverage + size_t(yb) * size_t(width);
            const float weightB = yb != ya ? 1.0f : 0.0f;   // the row past the plane is empty
            float* target = a_.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const int xa = x0 + 2 * x, xb = xa + 1;
                float sum = float(rowA[xa]) + weightB * float(rowB[xa]);
                if (xb < x1) sum += float(rowA[xb]) + weightB * float(rowB[xb]);
                target[x] = sum * (1.0f / (4.0f * 255.0f));
            }
        }
    }

    // Down the columns, then across the rows as columns of the transposed plane.
    blurColumns(a_.data(), b_.data(), sums_.data(), w, h, sizes);
    transpose(a_.data(), b_.data(), w, h);
    blurColumns(b_.data(), a_.data(), sums_.data(), h, w, sizes);
    transpose(b_.data(), a_.data(), h, w);
    const float* blurred = a_.data();

    if (!half) {
        for (int y = 0; y < h; ++y)
            std::memcpy(out.data() + size_t(y0 + y) * size_t(width) + size_t(x0), blurred + size_t(y) * size_t(w),
                        sizeof(float) * size_t(w));
        return;
    }

    // Scale back up: full pixel x sits at x / 2 − 1/4 in working pixels.
    // Working pixels past the region are empty.
    if (row_.size() < size_t(w)) row_.resize(size_t(w));
    float* row = row_.data();
    auto sample = [&](int x) { return x >= 0 && x < w ? row[x] : 0.0f; };
    for (int y = 0; y < regionHeight; ++y) {
        const int i = y % 2 == 0 ? y / 2 - 1 : (y - 1) / 2;
        const float f = y % 2 == 0 ? 0.75f : 0.25f;
        const float* upper = i >= 0 ? blurred + size_t(i) * size_t(w) : nullptr;
        const float* lower = i + 1 < h ? blurred + size_t(i + 1) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x) row[x] = (upper ? upper[x] * (1.0f - f) : 0.0f) + (lower ? lower[x] * f : 0.0f);
        float* target = out.data() + size_t(y0 + y) * size_t(width) + size_t(x0);
        // Even columns lean 3 : 1 towards the working pixel on the left of
        // them shifted by one, odd ones 3 : 1 towards their own.
        for (int x = 0; x < regionWidth; ++x) {
            if (x % 2 == 0) {
                const int j = x / 2 - 1;
                target[x] = 0.25f * sample(j) + 0.75f * sample(j + 1);
            } else {
                const int j = (x - 1) / 2;
                target[x] = 0.75f * sample(j) + 0.25f * sample(j + 1);
            }
        }
    }
}

} // namespace velorama
