#version 450 core
// One layer of a Custom Visual blended over the composite so far. The layer
// is placed in fractions of the canvas (y from the top): its anchor lands at
// the position, it is rotated clockwise about the anchor (in units of the
// canvas height, so a rotated layer keeps its shape on a wide canvas), its
// content box is scaled, and the crop edges cut away fractions of the content.
// Texture 1 is either the whole world image, to be placed as a layer, or a
// layer raster that the 2-D scene has already placed (premultiplied colour);
// the crop applies to both. The composite is kept premultiplied, so a stack
// that starts from transparent black stays correct layer after layer.
//   blend modes: 0 normal, 1 add, 2 screen, 3 multiply, 4 overlay

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D below;
layout(binding = 1) uniform sampler2D layerSource;

layout(std140, binding = 0) uniform Blend { int blendMode; };
layout(std140, binding = 1) uniform Geometry { vec4 geometry; };     // position x, y; content width, height
layout(std140, binding = 2) uniform Transform { vec4 transform; };   // cos, sin, anchor x, anchor y
layout(std140, binding = 3) uniform Edges { vec4 edges; };           // crop left, top, right, bottom
layout(std140, binding = 4) uniform Layer { vec4 layer; };           // opacity, source is world image, aspect, 0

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
    vec4 base = texture(below, uv);
    float aspect = layer.z > 0.0 ? layer.z : 1.0;
    vec2 size = geometry.zw;
    if (abs(size.x) < 1e-6 || abs(size.y) < 1e-6) {
        color = base;
        return;
    }

    // From the anchor's landing point to this pixel, in canvas heights.
    vec2 d = (uv - geometry.xy) * vec2(aspect, 1.0);
    float c = transform.x, s = transform.y;
    vec2 local = vec2(c * d.x + s * d.y, -s * d.x + c * d.y);   // undo the clockwise turn
    local.x /= aspect;
    vec2 content = local / size + transform.zw;

    vec2 lowEdge = clamp(edges.xy, 0.0, 0.99);
    vec2 highEdge = 1.0 - clamp(edges.zw, 0.0, 0.99);
    bool inside = all(greaterThanEqual(content, lowEdge)) && all(lessThanEqual(content, highEdge));

    vec4 source;
    if (layer.y > 0.5) {
        source = texture(layerSource, clamp(content, 0.0, 1.0));
    } else {
        source = texture(layerSource, uv);
        source.rgb = source.a > 1e-4 ? source.rgb / source.a : vec3(0.0);
    }
    float alpha = inside ? clamp(source.a * clamp(layer.x, 0.0, 1.0), 0.0, 1.0) : 0.0;
    vec3 mixed = blended(base.rgb, max(source.rgb, vec3(0.0)), blendMode);
    color = vec4(mix(base.rgb, mixed, alpha), base.a + alpha * (1.0 - base.a));
}
