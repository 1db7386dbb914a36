#include "rendering/media/GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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

// A sampled Gaussian kernel down the columns, for blurs too narrow for boxes
// to approximate well. Rows outside the plane count as empty.
void kernelColumns(const float* in, float* out, int width, int height, const std::vector<float>& kernel)
{
    const int reach = int(kernel.size() / 2);
    const size_t w = size_t(width);
    for (int y = 0; y < height; ++y) {
        float* target = out + size_t(y) * w;
        std::fill(target, target + w, 0.0f);
        for (int i = std::max(-reach, -y); i <= std::min(reach, height - 1 - y); ++i) {
            const float k = kernel[size_t(i + reach)];
            const float* row = in + size_t(y + i) * w;
            for (size_t x = 0; x < w; ++x) target[x] += k * row[x];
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
    // Below two pixels the boxes' steps show: the kernel itself is cheap there.
    const bool sampled = workSigma < 2.0;
    int reach = 0;
    if (sampled) {
        reach = int(std::ceil(3.0 * workSigma));
        kernel_.resize(size_t(2 * reach + 1));
        float total = 0.0f;
        for (int i = -reach; i <= reach; ++i)
            total += kernel_[size_t(i + reach)] = float(std::exp(-0.5 * i * i / (workSigma * workSigma)));
        for (float& k : kernel_) k /= total;
    } else {
        for (int size : sizes) reach += (size - 1) / 2;
    }
    const int scale = half ? 2 : 1;
    // The region the blur can reach, in full pixels; at half resolution one
    // more working pixel each side for the bilinear scale back. It may reach
    // past the plane: what the passes spread there still comes back in.
    const int margin = (reach + (half ? 2 : 0)) * scale;
    const int x0 = left - margin, x1 = right + margin + 1;
    const int y0 = top - margin, y1 = bottom + margin + 1;
    const int regionWidth = x1 - x0, regionHeight = y1 - y0;
    const int w = (regionWidth + scale - 1) / scale, h = (regionHeight + scale - 1) / scale;
    const size_t count = size_t(w) * size_t(h);
    if (a_.size() < count) a_.resize(count);
    if (b_.size() < count) b_.resize(count);
    if (sums_.size() < size_t(std::max(w, h))) sums_.resize(size_t(std::max(w, h)));

    // Load the region (averaged 2 × 2 at half resolution); only the ink's box holds any.
    std::fill(a_.begin(), a_.begin() + std::ptrdiff_t(count), 0.0f);
    const float unit = 1.0f / (float(scale * scale) * 255.0f);
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* source = coverage + size_t(y) * size_t(width);
        float* target = a_.data() + size_t((y - y0) / scale) * size_t(w);
        for (int x = left; x <= right; ++x) target[(x - x0) / scale] += float(source[x]) * unit;
    }
    // Down the columns, then across the rows as columns of the transposed plane.
    if (sampled) {
        kernelColumns(a_.data(), b_.data(), w, h, kernel_);
        transpose(b_.data(), a_.data(), w, h);
        kernelColumns(a_.data(), b_.data(), h, w, kernel_);
        transpose(b_.data(), a_.data(), h, w);
    } else {
        blurColumns(a_.data(), b_.data(), sums_.data(), w, h, sizes);
        transpose(a_.data(), b_.data(), w, h);
        blurColumns(b_.data(), a_.data(), sums_.data(), h, w, sizes);
        transpose(b_.data(), a_.data(), h, w);
    }
    const float* blurred = a_.data();

    // Pixels of the region inside the plane.
    const int fromX = std::max(x0, 0), toX = std::min(x1, width);
    const int fromY = std::max(y0, 0), toY = std::min(y1, height);
    if (!half) {
        for (int y = fromY; y < toY; ++y)
            std::memcpy(out.data() + size_t(y) * size_t(width) + size_t(fromX),
                        blurred + size_t(y - y0) * size_t(w) + size_t(fromX - x0), sizeof(float) * size_t(toX - fromX));
        return;
    }

    // Scale back up: full pixel x sits at x / 2 − 1/4 in working pixels.
    // Working pixels past the region are empty.
    // The row buffer has an empty working pixel at each end.
    if (row_.size() < size_t(w) + 2) row_.resize(size_t(w) + 2);
    row_[0] = 0.0f;
    row_[size_t(w) + 1] = 0.0f;
    float* row = row_.data() + 1;
    for (int y = fromY - y0; y < toY - y0; ++y) {
        const int i = y % 2 == 0 ? y / 2 - 1 : (y - 1) / 2;
        const float f = y % 2 == 0 ? 0.75f : 0.25f;
        const float* upper = i >= 0 ? blurred + size_t(i) * size_t(w) : nullptr;
        const float* lower = i + 1 < h ? blurred + size_t(i + 1) * size_t(w) : nullptr;
        if (upper && lower)
            for (int x = 0; x < w; ++x) row[x] = upper[x] * (1.0f - f) + lower[x] * f;
        else
            for (int x = 0; x < w; ++x) row[x] = upper ? upper[x] * (1.0f - f) : lower ? lower[x] * f : 0.0f;
        float* target = out.data() + size_t(y0 + y) * size_t(width) + size_t(x0);
        // Even columns lean 3 : 1 towards the next working pixel, odd ones
        // 3 : 1 towards their own.
        for (int x = fromX - x0; x < toX - x0; ++x) {
            const int j = x % 2 == 0 ? x / 2 - 1 : (x - 1) / 2;
            const float g = x % 2 == 0 ? 0.75f : 0.25f;
            target[x] = (1.0f - g) * row[j] + g * row[j + 1];
        }
    }
}

} // namespace velorama
