#pragma once

// Shapes a 0–1 control through five knots placed at x = 0, 0.25, 0.5, 0.75
// and 1. The curve passes through every knot and, because the tangents are
// harmonic means of the neighbouring slopes (flat at a local extremum or a
// flat side), never overshoots between knots: monotone knots give a monotone
// curve. x below 0 samples the first knot, above 1 the last; x that is not a
// number or infinite samples the middle knot, so a broken control shows a
// neutral look rather than an extreme one.
//
// Pure, allocation-free, 32-bit float; renderers call it many times a frame.

#include <array>

namespace velorama {

float sampleMonotoneCurve(const std::array<float, 5>& knots, float x);

} // namespace velorama
