#version 450 core
// The flow field's update step, driven by the world's uniform block. The field
// is carried along its own velocity (semi-Lagrangian advection, stable at any
// step) and slowly loses speed and dye. Three emitters orbit the picture at the
// pace of the world's time, each stirring a swirl whose strength follows the
// bass, mids and highs, pushing outwards on kicks and transients and pouring in
// warm dye with the energy and cool dye with the highs and onsets; the arc cue
// turns their orbit. A quiet room stirs nothing and the field settles. The
// reset flag seeds a fresh, gently circulating field; a step of 0 carries
// nothing and injects nothing.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "vrama_flow_field_common.glsl"

layout(binding = 0) uniform sampler2D field;
layout(binding = 1, rgba16f) uniform writeonly image2D nextField;

layout(std140, binding = 0) uniform WorldUniforms {
    vec4 lanes[28];   // 3 cue, 4 time and step, 5 bands, 9 rhythm, 10 activity, 17.w reset
};

vec4 seededField(vec2 q, float aspect, float seed)
{
    // Large, slow eddies and two soft bands of dye: something to carry from the first frame.
    vec2 velocity = 0.06 * vec2(sin(6.2831853 * (q.y * 1.5 + seed)), cos(6.2831853 * (q.x / aspect * 1.2 - seed)));
    float warm = 0.22 + 0.18 * sin(q.x * 4.1 + q.y * 2.3 + seed * 9.0);
    float cool = 0.22 + 0.18 * cos(q.x * 2.7 - q.y * 4.4 - seed * 7.0);
    return vec4(velocity, warm, cool);
}

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(nextField);
    if (flowOutside(position, size)) return;

    vec2 uv = (vec2(position) + 0.5) / vec2(size);
    float aspect = float(size.x) / float(size.y);
    vec2 q = vec2(uv.x * aspect, uv.y);   // square units: one screen height is 1
    float time = lanes[4].x;
    float dt = lanes[4].y;

    // The reset and a step of 0 choose their value at the end and share the
    // one store: a software rasteriser runs every branch for every cell and
    // pays for each store it meets.
    vec4 current = texture(field, uv);
    bool carries = dt > 0.0;
    dt = carries ? dt : 0.0;

    vec2 from = uv - dt * current.xy * vec2(1.0 / aspect, 1.0);
    vec4 next = texture(field, from);
    next.xy *= exp(-dt * 0.45);
    next.zw *= exp(-dt * 0.22);

    vec4 cue = lanes[3];
    vec4 bands = max(lanes[5], vec4(0.0));
    vec4 rhythm = max(lanes[9], vec4(0.0));
    float activity = clamp(lanes[10].x, 0.0, 1.0);
    float swirl = (0.9 * bands.x + 0.55 * bands.y + 0.35 * bands.z) * (0.5 + 0.5 * activity);
    float push = 1.4 * rhythm.x + 0.6 * rhythm.z;
    float radius = 0.085 + 0.045 * min(bands.w, 1.75);

    for (int i = 0; i < 3; ++i) {
        float fi = float(i);
        float angle = time * (0.19 + 0.06 * fi) + fi * 2.0943951 + cue.x * 0.5 + cue.y * 0.8;
        vec2 centre = vec2(0.5 * aspect + cos(angle) * 0.3 * aspect, 0.5 + sin(angle * 1.3) * 0.27);
        vec2 d = q - centre;
        float r2 = dot(d, d);
        float falloff = exp(-r2 / (radius * radius));
        if (falloff < 1e-4) continue;
        float r = sqrt(r2) + 1e-4;
        float spin = (i == 1) ? -1.0 : 1.0;
        vec2 tangent = vec2(-d.y, d.x) / r;
        vec2 outward = d / r;
        next.xy += dt * falloff * (tangent * spin * swirl * 2.2 + outward * push * 2.8);
        float warm = 0.9 * bands.w + 0.8 * rhythm.x;
        float cool = 0.7 * bands.z + 0.6 * rhythm.y;
        next.zw += dt * falloff * (i == 1 ? vec2(0.35 * warm, cool) : vec2(warm, 0.35 * cool));
    }

    // Keep a blown-up input from saturating the half floats.
    float speed = length(next.xy);
    if (speed > 3.0) next.xy *= 3.0 / speed;
    next.zw = clamp(next.zw, 0.0, 4.0);
    if (!carries) next = current;
    if (lanes[17].w >= 0.5) next = seededField(q, aspect, fract(time * 0.013));
    imageStore(nextField, position, next);
}
