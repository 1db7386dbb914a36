#version 450 core
// One layer of a Custom Visual over the composite so far. Texture 1 is either
// the whole world image or the layer's raster (premultiplied colour, covering
// exactly the layer's content box); both are placed and cropped as
// vrama_overlay_placement.glsl says. The composite is kept premultiplied, so
// a stack that starts from transparent black stays correct layer after layer.
//
// Two ways to finish: the draw reads the composite so far (texture 0) and
// writes the blended result over the whole target, or (layer.w = 1) it writes
// only the layer's term and the target's blending adds it, which the normal,
// add and multiply modes allow:
//   normal and add:  (colour × alpha, alpha)           over, or add with alpha over
//   multiply:        (1 − alpha + alpha × colour, alpha)  scales the target's colour
//   blend modes: 0 normal, 1 add, 2 screen, 3 multiply, 4 overlay

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D below;
layout(binding = 1) uniform sampler2D layerSource;

layout(std140, binding = 0) uniform Blend { int blendMode; };

#include "vrama_overlay_placement.glsl"

vec3 blended(vec3 b, vec3 s, int mode)
{
    // Extended-range light below: the formulas work on the part up to 1 and
    // keep the rest, so a bright world is never darkened by screen or overlay.
    vec3 low = min(b, vec3(1.0));
    if (mode == 1) return b + s;
    if (mode == 2) return b + s - low * s;
    if (mode == 3) return b * s;
    if (mode == 4) {
        vec3 under = 2.0 * low * s;
        vec3 over = 1.0 - 2.0 * (1.0 - low) * (1.0 - min(s, vec3(1.0)));
        return mix(under, over, step(0.5, low)) + (b - low);
    }
    return s;
}

void main()
{
    bool targetBlends = layer.w > 0.5;
    vec2 size = geometry.zw;
    if (abs(size.x) < 1e-6 || abs(size.y) < 1e-6) {
        if (targetBlends) discard;
        color = texture(below, uv);
        return;
    }

    vec2 content = contentAt(uv);
    bool inside = all(greaterThanEqual(content, keptLowEdge())) && all(lessThanEqual(content, keptHighEdge()));

    vec4 source = texture(layerSource, clamp(content, 0.0, 1.0));
    if (layer.y < 0.5) source.rgb = source.a > 1e-4 ? source.rgb / source.a : vec3(0.0);
    float alpha = inside ? clamp(source.a * clamp(layer.x, 0.0, 1.0), 0.0, 1.0) : 0.0;
    vec3 s = max(source.rgb, vec3(0.0));

    if (targetBlends) {
        if (alpha <= 0.0) discard;
        color = blendMode == 3 ? vec4(1.0 - alpha + alpha * s, alpha) : vec4(s * alpha, alpha);
        return;
    }
    vec4 base = texture(below, uv);
    vec3 mixed = blended(base.rgb, s, blendMode);
    color = vec4(mix(base.rgb, mixed, alpha), base.a + alpha * (1.0 - base.a));
}
