#version 450 core
// The bright part of the frame, for the glow: what exceeds the threshold in
// brightness, with a soft knee so highlights do not switch on and off. Drawn
// into a half- or quarter-size target; four filtered taps, each averaging a
// 2 x 2 block, a quarter of the footprint away from the centre, cover every
// source texel under the output pixel, so a lone bright texel is never missed.
// Built with VRAMA_STYLE for the economy tier's eighth-size glow, a square of
// such taps covers the larger footprint the same way.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

layout(std140, binding = 0) uniform Threshold { float threshold; };

vec3 brightPart(vec3 c)
{
    float brightness = max(c.r, max(c.g, c.b));
    float knee = max(threshold * 0.25, 1e-4);
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float contribution = max(soft, brightness - threshold) / max(brightness, 1e-4);
    return c * contribution;
}

void main()
{
#ifdef VRAMA_STYLE
    // Built for a size, VRAMA_STYLE filtered taps a side, each averaging a
    // 2 x 2 block, tile the source texels under the output pixel (2 for a
    // quarter-size target, 4 for an eighth): settled when compiling. A
    // source drawn smaller (a world's reduced picture) has fewer texels under
    // the pixel: the taps close in to the footprint, in quarter texels, so at
    // half the size each reads one texel and they still tile the footprint.
    const int side = int(VRAMA_STYLE);
    vec2 footprint = abs(vec2(dFdx(uv.x), dFdy(uv.y))) * vec2(textureSize(source, 0));
    vec2 spacing = clamp(floor(footprint * (2.0 / float(side)) + 0.5) * 0.25, vec2(0.25), vec2(1.0));
    vec2 texel = spacing / vec2(textureSize(source, 0));
    vec3 sum = vec3(0.0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            sum += brightPart(max(texture(source, uv + texel * vec2(float(2 * x - side + 1), float(2 * y - side + 1))).rgb, 0.0));
    color = vec4(sum / float(side * side), 1.0);
#else
    // Source texels per output pixel (2 at half size, 4 at quarter size).
    vec2 footprint = abs(vec2(dFdx(uv.x), dFdy(uv.y))) * vec2(textureSize(source, 0));
    vec2 reach = max(footprint * 0.25, vec2(0.5)) / vec2(textureSize(source, 0));
    vec3 sum = vec3(0.0);
    sum += brightPart(max(texture(source, uv + reach * vec2(-1.0, -1.0)).rgb, 0.0));
    sum += brightPart(max(texture(source, uv + reach * vec2(1.0, -1.0)).rgb, 0.0));
    sum += brightPart(max(texture(source, uv + reach * vec2(-1.0, 1.0)).rgb, 0.0));
    sum += brightPart(max(texture(source, uv + reach * vec2(1.0, 1.0)).rgb, 0.0));
    color = vec4(sum * 0.25, 1.0);
#endif
}
