#version 450 core
// Trails: the world's new frame mixed with the previous post-processed frame by
// the trails amount. The previous frame is first carried along a slow zoom and
// turn: the zoom breathes with the low end (sub + bass) and the kick, the turn
// swings with the performance arc and quickens on transients, and each world's
// number gives its drift its own phase. Where the new frame is brighter it
// wins, so trails only ever linger behind moving light and fade geometrically.

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

layout(binding = 0) uniform sampler2D scene;
layout(binding = 1) uniform sampler2D previousFrame;

layout(std140, binding = 0) uniform Trails { float trails; };
layout(std140, binding = 1) uniform Drift { float drift; };
layout(std140, binding = 2) uniform VisualIndex { int visualIndex; };
layout(std140, binding = 3) uniform AudioVector { vec4 audio; };   // sub + bass, transient, kick, arc progress
layout(std140, binding = 4) uniform Flip { uint flipped; };

void main()
{
    vec4 current = texture(scene, uv);
    float amount = clamp(trails, 0.0, 0.98);
    if (amount <= 0.0) {
        color = vec4(current.rgb, 1.0);
        return;
    }

    float phase = float(visualIndex) * 1.618;
    float low = clamp(audio.x, 0.0, 2.0);
    float zoom = drift * 0.0045 * (1.0 + 0.6 * low + 0.8 * clamp(audio.z, 0.0, 1.0));
    float turn = drift * 0.0035 * sin(phase + audio.w * 6.2831853) * (1.0 + clamp(audio.y, 0.0, 1.0));
    // The history of a flipped world lies upside down: turning the other way
    // keeps the drift's sense on screen.
    if (flipped != 0u) turn = -turn;

    vec2 size = vec2(textureSize(previousFrame, 0));
    float aspect = size.x / max(size.y, 1.0);
    vec2 centred = (uv - 0.5) * vec2(aspect, 1.0);
    float c = cos(turn), s = sin(turn);
    centred = mat2(c, s, -s, c) * centred * (1.0 - zoom);
    vec2 source = centred / vec2(aspect, 1.0) + 0.5;

    vec3 ghost = texture(previousFrame, source).rgb;
    // Outside the previous frame there is nothing to carry.
    vec2 inside = step(vec2(0.0), source) * step(source, vec2(1.0));
    ghost *= inside.x * inside.y;

    vec3 mixed = mix(current.rgb, max(current.rgb, ghost), amount);
    color = vec4(mixed, 1.0);
}
