// A texture read as a cubic B-spline through its texels, from four bilinear
// reads. Where a picture spreads a coarse texture's texel over many pixels,
// a bilinear read bends the light only at the texels' edges and shows each
// texel as a soft block; the spline's value, slope and curvature run on
// across the edges. It smooths the texels a little (a straight ramp of texels
// comes back exactly). The texture's edges hold as its sampler holds them.
vec4 textureBSpline(sampler2D source, vec2 at)
{
    vec2 size = vec2(textureSize(source, 0));
    vec2 texel = at * size - 0.5, first = floor(texel), f = texel - first;
    vec2 f2 = f * f, f3 = f2 * f;
    vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0, w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
    vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0, w3 = f3 / 6.0;
    vec2 g0 = w0 + w1, g1 = w2 + w3;
    // Each pair of weights as one bilinear read between its two texels.
    vec2 h0 = (first - 0.5 + w1 / g0) / size, h1 = (first + 1.5 + w3 / g1) / size;
    return g0.y * (g0.x * texture(source, h0) + g1.x * texture(source, vec2(h1.x, h0.y))) +
           g1.y * (g0.x * texture(source, vec2(h0.x, h1.y)) + g1.x * texture(source, h1));
}
