#version 450 core
// The economy tier's post-processing in one full-screen pass: the trails of
// the feedback pass and the composite's glow and grade together, so the frame
// is read and written at full size once instead of twice. It writes the new
// history (what the next frame's trails follow, without glow or grade) and the
// finished frame. The glow comes from the quarter-size bloom of this frame's
// scene; the wide glow is that same bloom at the wide strength. The
// previous frame's slow zoom and turn arrive worked out once per frame (the
// feedback pass's own motion), the highlight shoulder is a rational one that
// follows the composite's closely, and the grade's local contrast and
// prismatic scatter, a few texels' worth, are left out: every fetch and
// transcendental here is paid for each of the frame's pixels on a software
// rasteriser.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 history;
layout(location = 1) out vec4 color;

layout(binding = 0) uniform sampler2D scene;
layout(binding = 1) uniform sampler2D previousFrame;
layout(binding = 2) uniform sampler2D bloom;

layout(std140, binding = 0) uniform Trails { float trails; };
// The previous frame's carry: (1 - zoom) times the turn's cosine and sine.
layout(std140, binding = 1) uniform Carry { vec4 carry; };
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
    if (amount <= 0.0) return current;
    vec2 size = vec2(textureSize(previousFrame, 0));
    float aspect = size.x / max(size.y, 1.0);
    vec2 centred = (uv - 0.5) * vec2(aspect, 1.0);
    centred = mat2(carry.x, carry.y, -carry.y, carry.x) * centred;
    vec2 source = centred / vec2(aspect, 1.0) + 0.5;
    vec3 ghost = texture(previousFrame, source).rgb;
    vec2 inside = step(vec2(0.0), source) * step(source, vec2(1.0));
    ghost *= inside.x * inside.y;
    return mix(current, max(current, ghost), amount);
}

void main()
{
    vec3 mixed = trailed(texture(scene, uv).rgb);
    history = vec4(mixed, 1.0);

    vec3 c = max(mixed, 0.0);
    vec3 glow = texture(bloom, uv).rgb;
    vec3 wide = glow * wideBloomStrength;
    c += glow * bloomStrength + wide;
    float shadow = 1.0 - clamp(luminance(c), 0.0, 1.0);
    c += wide * grade.z * 0.35 * shadow;

    color = vec4(rollOff(c, grade.w), 1.0);
}
