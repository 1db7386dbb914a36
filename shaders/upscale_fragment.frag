#version 450 core
// Brings the world picture from the internal size to the output size, by the
// same rule as the mode the output reports:
//
// Output not shorter than the source ("Sharp Spatial"): Catmull-Rom bicubic
// over the 4 x 4 texels around the sample, then contrast-adaptive sharpening
// against the bilinear value (more in soft, low-contrast detail, less at
// strong edges), and finally a clamp to the min and max of the 3 x 3 texels
// around the nearest one. The clamp is what keeps a thin bright line from
// getting dark fringes or halos: bicubic and sharpening both overshoot, and no
// result may leave the range its neighbourhood spans.
//
// Output shorter ("Filtered downsampling"): a tent-weighted average over the
// source footprint of the pixel (radius = source texels per output pixel on
// each axis), so detail finer than the output turns to its mean instead of
// aliasing into moiré. Borders reflect without repeating the edge texel, which
// keeps patterns continuous up to the edge.
//
// The scale comes from the texture-coordinate derivatives, which are exact for
// the covering triangle, so the pass needs no constants. The mode is fixed when
// the function is compiled (VRAMA_STYLE: 0 Sharp Spatial, 1 Filtered
// downsampling), as a software rasteriser runs both sides of a branch for
// every pixel; compiled without one, the pass picks by the derivatives.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D source;

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

int reflectIndex(int i, int size)
{
    if (size <= 1) return 0;
    if (i < 0) i = -i;
    int period = 2 * size - 2;
    i = i % period;
    return i < size ? i : period - i;
}

vec4 sharpSpatial(ivec2 size)
{
    vec2 position = uv * vec2(size) - 0.5;
    vec2 cell = floor(position);
    vec2 f = position - cell;
    ivec2 origin = ivec2(cell) - 1;
    ivec2 nearest = ivec2(cell) + ivec2(step(0.5, f));

    vec2 w[4];
    w[0] = f * (-0.5 + f * (1.0 - 0.5 * f));
    w[1] = 1.0 + f * f * (-2.5 + 1.5 * f);
    w[2] = f * (0.5 + f * (2.0 - 1.5 * f));
    w[3] = f * f * (-0.5 + 0.5 * f);

    vec4 cubic = vec4(0.0);
    vec4 low = vec4(1e20), high = vec4(-1e20);
    vec4 t11, t21, t12, t22;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            ivec2 at = origin + ivec2(i, j);
            vec4 v = texelFetch(source, clamp(at, ivec2(0), size - 1), 0);
            cubic += v * (w[i].x * w[j].y);
            ivec2 off = at - nearest;
            if (abs(off.x) <= 1 && abs(off.y) <= 1) {
                low = min(low, v);
                high = max(high, v);
            }
            if (j == 1 && i == 1) t11 = v;
            if (j == 1 && i == 2) t21 = v;
            if (j == 2 && i == 1) t12 = v;
            if (j == 2 && i == 2) t22 = v;
        }
    }
    vec4 bilinear = mix(mix(t11, t21, f.x), mix(t12, t22, f.x), f.y);

    float lowLuma = luma(low.rgb), highLuma = luma(high.rgb);
    float localContrast = clamp((highLuma - lowLuma) / (highLuma + 1e-3), 0.0, 1.0);
    float strength = 0.8 * (1.0 - 0.5 * localContrast);
    vec4 sharpened = cubic + (cubic - bilinear) * strength;
    return clamp(sharpened, low, high);
}

vec4 filteredDownsampling(ivec2 size, vec2 texelsPerPixel)
{
    vec2 radius = max(texelsPerPixel, vec2(1.0));
    vec2 centre = uv * vec2(size);
    // At most 33 taps per axis; beyond a 16x reduction the taps spread out.
    ivec2 stride = max(ivec2(1), ivec2(ceil(radius / 16.0)));
    ivec2 first = ivec2(floor(centre - radius));
    ivec2 last = ivec2(ceil(centre + radius));
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = first.y; y <= last.y; y += stride.y) {
        float wy = max(0.0, 1.0 - abs(float(y) + 0.5 - centre.y) / radius.y);
        if (wy <= 0.0) continue;
        for (int x = first.x; x <= last.x; x += stride.x) {
            float wx = max(0.0, 1.0 - abs(float(x) + 0.5 - centre.x) / radius.x);
            if (wx <= 0.0) continue;
            ivec2 at = ivec2(reflectIndex(x, size.x), reflectIndex(y, size.y));
            sum += texelFetch(source, at, 0) * (wx * wy);
            total += wx * wy;
        }
    }
    return total > 0.0 ? sum / total : texture(source, uv);
}

void main()
{
    ivec2 size = textureSize(source, 0);
    vec2 texelsPerPixel = abs(vec2(dFdx(uv.x), dFdy(uv.y))) * vec2(size);
#ifdef VRAMA_STYLE
    const bool reduces = VRAMA_STYLE == 1u;
#else
    bool reduces = texelsPerPixel.y > 1.0 + 1e-4;
#endif
    if (reduces) color = filteredDownsampling(size, texelsPerPixel);
    else color = sharpSpatial(size);
}
