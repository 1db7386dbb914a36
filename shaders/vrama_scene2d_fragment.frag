#version 450 core
// The 2-D scene layer's pieces, all premultiplied so that one pair of blend
// states (over and add) serves every node:
//  - a stroke (kind > 0, its half width in pixels): solid, with a one-pixel
//    smoothed edge, so thin lines keep an even weight at every angle;
//  - a glow (kind < 0, its reach in pixels): a halo of light around the stroke
//    that is brightest on the centre line and fades smoothly to nothing at its
//    reach, the soft bloom of a neon tube;
//  - a fill (kind 0, edge = pixels inside the rim): solid, smoothed at a
//    circle's rim.

layout(location = 0) in float edge;
layout(location = 1) flat in float kind;
layout(location = 2) in vec4 pieceColor;

layout(location = 0) out vec4 color;

float glowFalloff(float t)
{
    // A bright core near the line over a wide soft shoulder, reaching exactly 0 at t = 1.
    float fade = 1.0 - t;
    return (0.42 * exp(-9.0 * t * t) + 0.3 * exp(-2.5 * t)) * fade * fade;
}

void main()
{
    float coverage;
    if (kind > 0.25) {
        coverage = clamp(kind + 0.5 - abs(edge), 0.0, 1.0);
    } else if (kind < -0.25) {
        coverage = glowFalloff(clamp(abs(edge) / -kind, 0.0, 1.0));
    } else {
        // The fan reaches half a pixel past the rim (edge 0 there): half covered on the rim itself.
        coverage = clamp(edge, 0.0, 1.0);
    }
    // Leave uncovered pixels (and their depth) to the rest of the piece.
    if (coverage * max(pieceColor.a, 1.0e-3) < 1.0 / 1024.0) discard;
    color = pieceColor * coverage;
}
