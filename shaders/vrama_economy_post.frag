#version 450 core
// The economy tier's post-processing in one full-screen pass: the trails of
// the feedback pass and the composite's glow and grade together, so the frame
// is read and written at full size once instead of twice. With trails it
// writes the new history (what the next frame's trails follow, without glow or
// grade) beside the finished frame; a world whose trails are off builds with
// VRAMA_STYLE 0, reads no previous frame and writes the finished frame alone.
// The glow comes from the quarter-size bloom of this frame's scene; the wide
// glow is that same bloom at the wide strength. The previous frame's slow zoom
// and turn arrive worked out once per frame as the map from this pixel to where
// it was (the feedback pass's own motion), the highlight shoulder is a rational
// one that follows the composite's closely, and the grade's local contrast and
// prismatic scatter, a few texels' worth, are left out: every fetch, branch
// and transcendental here is paid for each of the frame's pixels on a software
// rasteriser, which runs both sides of a branch it cannot settle when compiling.

#ifdef VRAMA_STYLE
const bool withTrails = (VRAMA_STYLE & 1u) != 0u;
#else
const bool withTrails = true;
#endif

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 history;

layout(binding = 0) uniform sampler2D scene;
layout(binding = 1) uniform sampler2D previousFrame;
layout(binding = 2) uniform sampler2D bloom;

layout(std140, binding = 0) uniform Trails { float trails; };
// Where this pixel's light was a frame ago: x = dot(carryX.xy, uv) + carryX.z,
// y likewise; the feedback pass's zoom and turn about the centre.
layout(std140, binding = 1) uniform Carry { vec4 carryX; vec4 carryY; };
layout(std140, binding = 2) uniform BloomStrength { float bloomStrength; };
layout(std140, binding = 3) uniform WideBloomStrength { float wideBloomStrength; };
layout(std140, binding = 4) uniform Grade { vec4 grade; };   // contrast, scatter, spread, preservation

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec3 rollOff(vec3 c, float knee)
{
    // Identity below the knee; above it a shoulder of slope 1 at the knee that approaches 1.
    knee = clamp(knee, 0.05, 0.99);
    float room = 1.0 - knee;
    vec3 over = max(c - knee, 0.0);
    return min(c, vec3(knee)) + room * over / (over + room);
}

vec3 trailed(vec3 current)
{
    float amount = clamp(trails, 0.0, 0.98);
    // A history nothing has written yet may hold anything, even NaN.
    if (amount <= 0.0) return current;
    vec2 source = vec2(dot(carryX.xy, uv) + carryX.z, dot(carryY.xy, uv) + carryY.z);
    vec3 ghost = texture(previousFrame, source).rgb;
    vec2 inside = step(vec2(0.0), source) * step(source, vec2(1.0));
    ghost *= inside.x * inside.y;
    return mix(current, max(current, ghost), amount);
}

void main()
{
    // The scene has this target's size, so its texel under the pixel is what a
    // filtered read at the pixel's centre gives, without the filtering.
    vec3 current = texelFetch(scene, ivec2(uv * vec2(textureSize(scene, 0))), 0).rgb;
    vec3 mixed = current;
    if (withTrails) {
        mixed = trailed(current);
        history = vec4(mixed, 1.0);
    }

    vec3 c = max(mixed, 0.0);
    vec3 glow = texture(bloom, uv).rgb;
    vec3 wide = glow * wideBloomStrength;
    c += glow * bloomStrength + wide;
    float shadow = 1.0 - clamp(luminance(c), 0.0, 1.0);
    c += wide * grade.z * 0.35 * shadow;

    color = vec4(rollOff(c, grade.w), 1.0);
}
