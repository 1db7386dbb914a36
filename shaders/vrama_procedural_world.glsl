// What the world pass binds for a procedural world's fragment: the signal
// history (the newest waveform and spectrum and a ring of 32 past waveform
// rows), the twelve persistent pulses and their rings by distance, the flow
// field and the tidal clouds; the world's sourced material record and, at
// texture 10, its sourced mesh layer where it has one (else its sky).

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
layout(binding = 10) uniform sampler2D skyTexture;   // the sourced mesh layer when sourceLayerPresence.x is 1

layout(std140, binding = 4) uniform WorldMaterial {
    vec4 worldMaterial;   // x material on, y geometry and z atmosphere detail scale, w supporting objects on
};
layout(std140, binding = 7) uniform SourceLayerPresence {
    vec4 sourceLayerPresence;   // x 1 when texture 10 holds the world's sourced mesh layer
};

#include "vrama_source_layer_composite.glsl"

layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 scenePosition;
layout(location = 0) out vec4 fragmentColor;

// The same buffer's newest waveform and spectrum as a uniform block, four
// samples to a row (rows 0-31 the waveform, 32-47 the spectrum), for a world
// that reads the waveform along the screen's width: neighbouring pixels then
// read neighbouring samples, which the software rasteriser gathers faster
// from a uniform block than it walks a storage block pixel by pixel
// (scattered reads go the other way).
layout(std140, binding = 6) uniform SignalHead {
    vec4 signalHeadRows[48];
};

// The spectrum, read as a world reads it, at a few fixed places: from the
// uniform block, whose reads every pixel of a 2 x 2 quad makes. The software
// rasteriser skips storage reads in the quad's helper pixels outside a
// triangle, so a spectrum read from storage vanished there and every screen
// step taken of a surface built from it jumped along the triangles' edges.
float spectrumAt(float x)
{
    int slot = clamp(int(x * 63.0 + 0.5), 0, 63);
    return signalHeadRows[32 + (slot >> 2)][slot & 3];
}

float waveformAcross(float x)
{
    int slot = clamp(int(x * 127.0 + 0.5), 0, 127);
    return signalHeadRows[slot >> 2][slot & 3];
}

// The newest waveform at x in 0…1 read between its samples, for a world whose
// surface or edges it moves: the nearest sample is a step every few pixels,
// which a contour, a ring or an edge drawn through it shows as a break.
float waveformBetween(float x)
{
    float at = clamp(x, 0.0, 1.0) * 127.0;
    int slot = min(int(at), 126);
    float next = signalHeadRows[(slot + 1) >> 2][(slot + 1) & 3];
    return mix(signalHeadRows[slot >> 2][slot & 3], next, at - float(slot));
}

// The same along a coordinate u that runs on past 0…1: the waveform is run
// there and back (0 to 1 as u goes from 0 to 1, back to 0 at 2), so it never
// jumps where it would start over.
float waveformThereAndBack(float u) { return waveformBetween(1.0 - abs(1.0 - mod(u, 2.0))); }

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
// nearest sample serves, as they lie closer than a pixel. A uniform block, four
// samples to a row: the software rasteriser gathers from one in a few
// instructions, while a storage read walks the pixels one at a time.
layout(std140, binding = 5) uniform PulseRingProfile {
    vec4 ringProfile[512];
};

float pulseRings(vec2 p, vec2 centre)
{
    int slot = int(min(length(p - centre) * 512.0 + 0.5, 2047.0));
    return ringProfile[slot >> 2][slot & 3];
}

// A pulse passing lights the world's own forms where their light changes
// (an edge, a line, a glint), by `strength` at its peak: flat light and empty
// space stay as they are, so the pulse never draws a ring of its own over the
// world. The change is taken per unit of the world's distance, so the same
// forms light alike at every picture size.
vec3 pulseLight(vec3 color, vec2 p, vec2 centre, float strength)
{
    float light = dot(color, vec3(0.2126, 0.7152, 0.0722));
    float edge = clamp(fwidth(light) / max(fwidth(p.x), 1e-5) * 0.015 / (light + 0.05), 0.0, 1.0);
    return color * (1.0 + pulseRings(p, centre) * strength * edge);
}

#if defined(VRAMA_STYLE) && defined(VRAMA_FLOW_FIELD)
// A world with a flow field defines VRAMA_FLOW_FIELD: at the economy tier its
// vertex stage samples the flow at the corners of a grid, and the world reads
// the flow where it is drawn.
#include "vrama_flow_grid.glsl"
vec4 flowAt(vec2 textureCoordinate) { return gridFlow(); }
#else
vec4 flowAt(vec2 textureCoordinate) { return texture(flowTexture, textureCoordinate); }
#endif

#ifdef VRAMA_STYLE
// The slope of a surface, dh/dq, from the screen steps of its height h and of
// the coordinates q it is laid in, in place of more samples of the surface.
// The screen steps of h are that slope through the screen steps of q, undone
// here in full: the flow bends q along both screen axes, and with the flow
// read from the grid's corners its gradient changes from one triangle of the
// grid to the next, so a slope that took q to follow the screen's axes lit
// each triangle apart. Bounded to `limit`. Where the flow folds q, its two
// screen steps turn parallel and undoing them magnifies every rounding of h
// into stripes: the slope fades out as the steps' angle closes below about
// three degrees (the inverse is damped by 5 % of the steps' lengths, and
// scaled back where they stand square), and is none where q stands still.
// Where q itself runs off to infinity (a horizon) the caller drops the slope.
vec2 screenSlope(float h, vec2 q, float limit)
{
    vec2 qx = dFdx(q), qy = dFdy(q);
    float hx = dFdx(h), hy = dFdy(h);
    float determinant = qx.x * qy.y - qx.y * qy.x;
    float fold = 0.05 * length(qx) * length(qy);
    vec2 slope = vec2(hx * qy.y - hy * qx.y, hy * qx.x - hx * qy.x) * determinant * 1.0025 /
                 max(determinant * determinant + fold * fold, 1e-30);
    return clamp(slope, -limit, limit);
}
#endif

// The pixel's point in the world (worldPointAt).
vec2 worldPoint() { return worldPointAt(scenePosition); }

// A soft shoulder so the HDR target holds highlights without hard clipping.
vec3 worldTone(vec3 c) { return c / (1.0 + 0.12 * max(max(c.r, c.g), c.b)); }

// The world's colour with worldBandLight() already in it, for a world that
// folds it into a light of its own worked out once a frame.
void emitLit(vec3 c) { fragmentColor = vec4(worldTone(max(c, vec3(0.0))), 1.0); }
void emit(vec3 c) { emitLit(c * worldBandLight()); }

// A world's colour with its sourced mesh layer laid over it, where it has one.
vec3 withSourceLayer(vec3 c)
{
    if (sourceLayerPresence.x < 0.5) return c;
    return overSourceLayer(c, texture(skyTexture, uv), worldMaterial.w);
}

// The economy tier compiles each world apart with VRAMA_STYLE defined; its
// fields drop the finest octave (an eighth of the sum) and add back its mean,
// so they keep their level and their large shapes, and its noise, sines,
// arctangents and powers take the cheaper forms below.
// Value noise from an integer hash of the four corners at once: half the cost
// of valueNoise() on the software rasteriser, the same range and mean, its
// own pattern.
// The next corner's product is this one's plus the factor, so two
// multiplications serve the four corners. The noises turn the hashes' top
// bits into floats through a signed integer: they fit, and the processor
// converts those in one instruction, unsigned ones in several.
uvec4 latticeCornerHashes(vec2 i)
{
    const uvec2 factor = uvec2(1597334677u, 3812015801u);
    uvec2 c = uvec2(ivec2(i)) * factor;
    uvec4 h = (c.xxxx + uvec4(0u, factor.x, 0u, factor.x)) ^ (c.yyyy + uvec4(0u, 0u, factor.y, factor.y));
    h = (h ^ (h >> 16u)) * 2246822519u;
    return h ^ (h >> 13u);
}
float latticeNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * (3.0 - 2.0 * f);
    vec4 v = vec4(ivec4(latticeCornerHashes(i) >> 8u)) * (1.0 / 16777216.0);
    return mix(mix(v.x, v.y, u.x), mix(v.z, v.w, u.x), u.y);
}

// Value noise along a line from the same hash, two corners instead of four:
// for fields that vary along one axis only.
float lineNoise(float x)
{
    float i = floor(x);
    float f = x - i;
    float u = f * f * (3.0 - 2.0 * f);
    uvec2 h = uint(int(i)) * 1597334677u + uvec2(0u, 1597334677u);
    h = (h ^ (h >> 16u)) * 2246822519u;
    h ^= h >> 13u;
    vec2 v = vec2(ivec2(h >> 8u)) * (1.0 / 16777216.0);
    return mix(v.x, v.y, u);
}

// Two independent lattice noises at one point for the price of one hash:
// the second reads the low bits of the corners' hashes.
vec2 latticeNoisePair(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * (3.0 - 2.0 * f);
    uvec4 h = latticeCornerHashes(i);
    vec4 v = vec4(ivec4(h >> 8u)) * (1.0 / 16777216.0);
    vec4 w = vec4(ivec4(h & 0xFFFFu)) * (1.0 / 65536.0);
    vec2 bottom = mix(vec2(v.x, w.x), vec2(v.y, w.y), u.x), top = mix(vec2(v.z, w.z), vec2(v.w, w.w), u.x);
    return mix(bottom, top, u.y);
}

// Value noise whose lattice repeats every `period` cells along x (a whole
// number of cells): a field laid round an angle then meets itself where the
// angle wraps from one half-turn to the other, instead of leaving a seam.
float wrappedNoise(vec2 p, float period)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * (3.0 - 2.0 * f);
    float x0 = mod(i.x, period), x1 = mod(i.x + 1.0, period);
    vec4 v = vec4(hash21(vec2(x0, i.y)), hash21(vec2(x1, i.y)), hash21(vec2(x0, i.y + 1.0)), hash21(vec2(x1, i.y + 1.0)));
    return mix(mix(v.x, v.y, u.x), mix(v.z, v.w, u.x), u.y);
}

#ifdef VRAMA_STYLE
float worldNoise(vec2 p) { return latticeNoise(p); }
float worldFbm(vec2 p) { return 0.0625 + 0.5 * latticeNoise(p) + 0.25 * latticeNoise(mat2(1.6, 1.2, -1.2, 1.6) * p); }
#else
float worldNoise(vec2 p) { return valueNoise(p); }
float worldFbm(vec2 p) { return fbm(p); }
#endif

// worldFbm's octaves over wrappedNoise: each octave doubles the frequency and
// the period, so the sum repeats every `period` cells of the first octave.
float wrappedFbm(vec2 p, float period)
{
#ifdef VRAMA_STYLE
    return 0.0625 + 0.5 * wrappedNoise(p, period) + 0.25 * wrappedNoise(p * 2.0 + vec2(0.0, 5.3), period * 2.0);
#else
    return 0.5 * wrappedNoise(p, period) + 0.25 * wrappedNoise(p * 2.0 + vec2(0.0, 5.3), period * 2.0) +
           0.125 * wrappedNoise(p * 4.0 + vec2(0.0, 9.7), period * 4.0);
#endif
}

// A sine within 0.001 of the true one from a refined parabola: on the
// software rasteriser it costs half of sin(), the economy tier's trigonometry.
float waveSin(float x)
{
    float u = fract(x * 0.15915494 + 0.5) * 2.0 - 1.0;
    float y = 4.0 * u * (1.0 - abs(u));
    return y + 0.225 * (y * abs(y) - y);
}
vec3 waveSin(vec3 x)
{
    vec3 u = fract(x * 0.15915494 + 0.5) * 2.0 - 1.0;
    vec3 y = 4.0 * u * (1.0 - abs(u));
    return y + 0.225 * (y * abs(y) - y);
}
// atan(y, x) within 1e-4 radians from a short polynomial on the octant: a
// fifth of atan()'s cost on the software rasteriser.
float waveAtan(float y, float x)
{
    float ax = abs(x), ay = abs(y);
    float a = min(ax, ay) / max(max(ax, ay), 1e-20);
    float s = a * a;
    float r = ((-0.0464964749 * s + 0.15931422) * s - 0.327622764) * s * a + a;
    r = ay > ax ? 1.57079637 - r : r;
    r = x < 0.0 ? 3.14159274 - r : r;
    return y < 0.0 ? -r : r;
}
// x^n for x in 0…1 and n in 1…16, between the neighbouring powers of two:
// multiplications instead of pow()'s logarithm and exponential.
float squaringPow(float x, float n)
{
    float x2 = x * x, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8;
    return n < 2.0 ? mix(x, x2, n - 1.0)
         : n < 4.0 ? mix(x2, x4, (n - 2.0) * 0.5)
         : n < 8.0 ? mix(x4, x8, (n - 4.0) * 0.25)
                   : mix(x8, x16, min((n - 8.0) * 0.125, 1.0));
}
// exp(-x) for x ≥ 0 as (1 - x/8)^8: three squarings instead of an
// exponential, within 0.04 of it and gone by x = 8.
float fadeExp(float x)
{
    float f = max(1.0 - 0.125 * x, 0.0);
    f *= f;
    f *= f;
    return f * f;
}
#ifdef VRAMA_STYLE
float worldFade(float x) { return fadeExp(x); }
float worldPow(float x, float n) { return squaringPow(x, n); }
float worldAtan(float y, float x) { return waveAtan(y, x); }
float worldSin(float x) { return waveSin(x); }
float worldCos(float x) { return waveSin(x + 1.5707963); }
// A palette with one frequency for its three channels (as the worlds pass
// it, a constant the compiler folds) turns the three phases from one cosine
// and one sine by their angle sums: two sines instead of three.
vec3 worldPalette(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    if (c.x == c.y && c.y == c.z) {
        float angle = 6.2831853 * c.x * t;
        float cosine = waveSin(angle + 1.5707963), sine = waveSin(angle);
        return a + b * (cosine * cos(6.2831853 * d) - sine * sin(6.2831853 * d));
    }
    return a + b * waveSin(6.2831853 * (c * t + d) + 1.5707963);
}
mat2 worldRotation(float angle)
{
    float c = worldCos(angle), s = worldSin(angle);
    return mat2(c, s, -s, c);
}
#else
float worldFade(float x) { return exp(-x); }
float worldPow(float x, float n) { return pow(x, n); }
float worldAtan(float y, float x) { return atan(y, x); }
float worldSin(float x) { return sin(x); }
float worldCos(float x) { return cos(x); }
vec3 worldPalette(float t, vec3 a, vec3 b, vec3 c, vec3 d) { return palette(t, a, b, c, d); }
mat2 worldRotation(float angle) { return rotation(angle); }
#endif
