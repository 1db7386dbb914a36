// What the world pass binds for a procedural world's fragment: the signal
// history (the newest waveform and spectrum and a ring of 32 past waveform
// rows), the twelve persistent pulses and their rings by distance, the flow
// field and the tidal clouds.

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

// The summed rings of the live pulses (kicks, onsets, bars) by distance from
// a centre: 2048 samples, 512 per unit of distance, tabulated per frame; the
// nearest sample serves, as they lie closer than a pixel.
layout(std430, binding = 5) readonly buffer PulseRingProfile {
    float ringProfile[];
};

float pulseRings(vec2 p, vec2 centre)
{
    return ringProfile[int(min(length(p - centre) * 512.0 + 0.5, 2047.0))];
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
