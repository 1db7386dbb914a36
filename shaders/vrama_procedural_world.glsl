// What the world pass binds for a procedural world's fragment: the signal
// history (the newest waveform and spectrum and a ring of 32 past waveform
// rows), the twelve persistent pulses, the flow field and the tidal clouds.

#include "vrama_procedural_uniforms.glsl"

layout(std430, binding = 1) readonly buffer SignalHistory {
    float signalSamples[];   // 0…127 waveform, 128…191 spectrum, 192… 32 rows of 128
};

struct ProceduralPulse {
    vec4 timing;    // x age (negative: idle), y strength, z extent, w kind
    vec4 spatial;   // x angle, y and z a direction, w random
};
layout(std140, binding = 2) uniform PersistentPulses {
    ProceduralPulse pulses[12];
};

layout(binding = 0) uniform sampler2D flowTexture;    // velocity xy, warm and cool dye zw
layout(binding = 1) uniform sampler2D cloudTexture;   // tidal clouds: colour rgb, cover a
layout(binding = 10) uniform sampler2D skyTexture;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 scenePosition;
layout(location = 0) out vec4 fragmentColor;

// The newest waveform at x in 0…1 (-1…1).
float waveformAt(float x)
{
    return signalSamples[clamp(int(x * 127.0 + 0.5), 0, 127)];
}

float spectrumAt(float x)
{
    return signalSamples[128 + clamp(int(x * 63.0 + 0.5), 0, 63)];
}

// A past waveform: age 0 is the newest row, 31 the oldest kept.
float historyAt(int age, float x)
{
    int count = int(lanes[17].y + 0.5);
    if (age >= count) return 0.0;
    int row = (int(lanes[17].x + 0.5) - age + 32) % 32;
    return signalSamples[192 + row * 128 + clamp(int(x * 127.0 + 0.5), 0, 127)];
}

// Expanding rings from the live pulses (kicks, onsets, bars) around `centre`:
// a Lorentzian ring per pulse, written out twelve times because the software
// rasteriser runs a per-pixel loop far slower than straight-line code. It runs
// both sides of a branch under a mask, so an idle pulse or a far ring still
// costs its arithmetic; the tests only keep their value out of the sum.
float pulseRing(vec4 t, float distance)
{
    if (t.x < 0.0 || t.x > 2.5) return 0.0;
    float d = (distance - t.x * (0.55 + 0.4 * t.z)) * 38.0;
    if (abs(d) > 12.0) return 0.0;
    return t.y * (1.0 - t.x * 0.4) / ((1.0 + t.x * t.x) * (1.0 + d * d));
}

float pulseRings(vec2 p, vec2 centre)
{
    float distance = length(p - centre);
    return pulseRing(pulses[0].timing, distance) + pulseRing(pulses[1].timing, distance)
         + pulseRing(pulses[2].timing, distance) + pulseRing(pulses[3].timing, distance)
         + pulseRing(pulses[4].timing, distance) + pulseRing(pulses[5].timing, distance)
         + pulseRing(pulses[6].timing, distance) + pulseRing(pulses[7].timing, distance)
         + pulseRing(pulses[8].timing, distance) + pulseRing(pulses[9].timing, distance)
         + pulseRing(pulses[10].timing, distance) + pulseRing(pulses[11].timing, distance);
}

vec4 flowAt(vec2 textureCoordinate) { return texture(flowTexture, textureCoordinate); }

// Scene coordinates with x scaled by the aspect: the height spans -1…1.
vec2 worldPoint() { return vec2(scenePosition.x * worldAspect(), scenePosition.y); }

// A soft shoulder so the HDR target holds highlights without hard clipping.
vec3 worldTone(vec3 c) { return c / (1.0 + 0.12 * max(max(c.r, c.g), c.b)); }

void emit(vec3 c) { fragmentColor = vec4(worldTone(max(c, vec3(0.0))), 1.0); }

// The economy tier compiles each world apart with VRAMA_STYLE defined; its
// fields drop the finest octave (an eighth of the sum) and add back its mean,
// so they keep their level and their large shapes.
#ifdef VRAMA_STYLE
float worldFbm(vec2 p) { return 0.0625 + 0.5 * valueNoise(p) + 0.25 * valueNoise(mat2(1.6, 1.2, -1.2, 1.6) * p); }
#else
float worldFbm(vec2 p) { return fbm(p); }
#endif
