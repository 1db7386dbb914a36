// The alpine slope, the one the camera follows: a face falling 0.28 per unit
// of distance with two long swells, and on every 480-unit segment whose hash
// is above 0.38 a take-off ramp. Integer hashes wrap at 32 bits exactly as on
// the CPU. Across the run (x) the face rises into wind-carved side ridges, but
// the line of the run (|x| below 3) is the CPU's height exactly.

#include "vrama_run_hash.glsl"

// (w, strength): w runs 0 → 1 across the take-off window; strength 0 means no ramp.
vec2 summitJumpWindow(float d)
{
    float u = d / 480.0;
    float s = floor(u);
    uint x = uint(int(s)) * 747796405u + 2891336453u;
    x = ((x >> ((x >> 28) + 4u)) ^ x) * 277803737u;
    float r = float((x >> 22) ^ (x & 0xFFFFu)) / 65535.0;
    return vec2((u - s - (0.4 + 0.24 * r)) / 0.28, r > 0.38 ? 0.55 + 0.45 * r : 0.0);
}

float summitRamp(float d)
{
    vec2 jump = summitJumpWindow(d);
    float bump = 9.0 * (jump.x + 0.06);
    return 4.0 * jump.y * exp(-bump * bump);
}

// The snow height under the run at distance d.
float summitGround(float d)
{
    return 2200.0 - 0.28 * d + 5.0 * sin(0.006 * d) + 1.8 * sin(0.022 * d) + summitRamp(d);
}

// The wind-carved crests beside the run, as (height, d/dx, d/dz): ridges
// along the fall line that wander across it, each a crest rounded over the
// width `rounding` gives it. The terrain's lattice places the crests' heights,
// but its vertices fall beside most crests: a normal interpolated between them
// would light the crest by where the lattice happened to cut it, so the
// fragments light the crests by this slope instead.
vec3 summitCarve(vec2 p, float spacing)
{
    float ax = abs(p.x);
    float phase = p.x * 0.035 + sin(p.y * 0.009) * 2.0;
    float wave = sin(phase);
    float rounding = min(spacing * 0.06, 0.7);
    float rounded = sqrt(wave * wave + rounding * rounding);
    float below = 1.0 - min(rounded - rounding * 0.5, 1.0);
    float crest = below * below * below;
    // d crest / d wave, nothing past the trough where the crest is clamped flat.
    float crestSlope = rounded - rounding * 0.5 < 1.0 ? -3.0 * below * below * wave / max(rounded, 1e-6) : 0.0;
    vec2 waveSlope = cos(phase) * vec2(0.035, 0.018 * cos(p.y * 0.009));
    // The carve grows from nothing at the run's shoulder (3) to its full depth past 90.
    float a = clamp((ax - 3.0) / 13.0, 0.0, 1.0), b = clamp((ax - 25.0) / 65.0, 0.0, 1.0);
    float away = a * a * (3.0 - 2.0 * a), outer = b * b * (3.0 - 2.0 * b);
    float depth = 16.0 * away * outer;
    float depthSlope = 16.0 * sign(p.x) * (6.0 * a * (1.0 - a) / 13.0 * outer + away * 6.0 * b * (1.0 - b) / 65.0);
    return vec3(depth * crest, depthSlope * crest, 0.0) + depth * crestSlope * vec3(0.0, waveSlope);
}

// The x of the wind-carved crest nearest p on its row (where the carve's wave
// crosses zero).
float summitCrestNear(vec2 p)
{
    const float pi = 3.14159265;
    float bend = sin(p.y * 0.009) * 2.0;
    return (round((p.x * 0.035 + bend) / pi) * pi - bend) / 0.035;
}

// What the face adds beside the run: a valley profile, the wind-carved
// ridges and drifts, none of it on the run itself. A ramp spans only the run.
// `spacing` is the distance between the samples that will show it (the
// lattice's): a crest sharper than that is rounded and drifts finer than that
// left out, as the lattice would turn them into saw teeth. Without `carve` the
// ridges are left out, for the slope of the rest.
float summitSide(vec2 p, float spacing, bool carve)
{
    float ax = abs(p.x);
    float away = smoothstep(3.0, 16.0, ax);
    float gully = 22.0 * (1.0 - exp(-ax * ax / 2500.0));
    float drifts = (runNoise(p * vec2(0.08, 0.03)) - 0.5) * 4.0 * smoothstep(14.0, 5.0, spacing) +
                   (runNoise(p * 0.31) - 0.5) * 0.8 * smoothstep(3.0, 1.2, spacing);
    // Beyond the gully the face towers into ice-hung buttresses and summits.
    float ridge = runNoise(p * vec2(0.006, 0.004)) * 2.0 - 1.0;
    float ridgeRounding = min(spacing * 0.03, 0.8);
    float buttress = 1.0 - min(sqrt(ridge * ridge + ridgeRounding * ridgeRounding) - ridgeRounding * 0.5, 1.0);
    float tower = pow(smoothstep(110.0, 520.0, ax), 1.4) * (200.0 + 260.0 * buttress * buttress);
    float rampWidth = exp(-pow(p.x / 11.0, 2.0));
    return away * (gully + drifts) + (carve ? summitCarve(p, spacing).x : 0.0) + tower -
           (1.0 - rampWidth) * summitRamp(p.y);
}

float summitSide(vec2 p, float spacing)
{
    return summitSide(p, spacing, true);
}

float summitSurface(vec2 p, float spacing)
{
    return summitGround(p.y) + summitSide(p, spacing);
}

float summitSurface(vec2 p)
{
    return summitSurface(p, 0.0);
}
