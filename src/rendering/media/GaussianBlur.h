#pragma once

// Blurs an 8-bit coverage plane with a Gaussian of a given standard
// deviation into a float plane of the same size (0…1), outside the plane
// counting as empty. The Gaussian is approximated by three successive box
// blurs whose sizes match its variance; only the rectangle around the ink
// that the blur can reach is worked on, and a wide blur (sigma of 8 pixels
// or more) runs at half resolution and is scaled back up bilinearly, which
// changes the result by well under a per cent of its peak.
//
// The working buffers are kept between calls: once warm, blurring planes no
// larger than before allocates nothing. One blur runs at a time per object.

#include <cstdint>
#include <vector>

namespace velorama {

class GaussianBlur {
public:
    // Sigma from which the blur works on a half-resolution copy.
    static constexpr double halfResolutionSigma = 8.0;

    // `out` is resized to width × height; pixels beyond the blur's reach are 0.
    void blur(const uint8_t* coverage, int width, int height, double sigma, std::vector<float>& out);

private:
    std::vector<float> a_, b_, sums_, row_, kernel_;
};

} // namespace velorama
