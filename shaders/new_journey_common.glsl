// What every stage of a musical journey shares: the frame block's lanes, the
// travelling camera, the look of each journey and a little noise.
//
// A stage declares the frame block itself (the vertex and fragment copies sit
// at different bindings) as `vec4 journeyFrame[22]` before including this.
//
//   lane 0  aspect, render style, time, distance
//   lane 1  smoothed bands (low, low-mid, high-mid, high)
//   lane 2  journey progress, chapter + its progress, impact, seed
//   lane 3  detail, glow, current strength, current speed
//   lane 4  normal-mapped ground, atmosphere, particles, ground colour present
//   lane 5  seconds since the last four events (kick, onset, accent, focus)
//   lane 8  moon shadow present, focus age and strength, effort
//   lane 9  signature cue age, strength, kind, tension
//   lanes 13-20  accents (age, strength, kind, distance)
//   lane 21 speed, amplitude, light and rhythm scene-motion curves

#define JOURNEY_ASPECT journeyFrame[0].x
#define JOURNEY_STYLE int(journeyFrame[0].y + 0.5)
#define JOURNEY_TIME journeyFrame[0].z
#define JOURNEY_DISTANCE journeyFrame[0].w
#define JOURNEY_BANDS journeyFrame[1]
#define JOURNEY_IMPACT journeyFrame[2].z
#define JOURNEY_GLOW journeyFrame[3].y

const vec3 journeyEye = vec3(0.0, 2.2, -6.0);
const float journeyFocal = 1.45;
const float journeyNear = 0.1;
const float journeyFar = 420.0;

// A slow sway and a kick-driven shake of the camera.
vec3 journeyCameraOffset(float time, float impact)
{
    return vec3(0.35 * sin(0.21 * time), 0.18 * sin(0.33 * time) + 0.08 * impact, 0.0);
}

vec4 journeyProject(vec3 world, float aspect, float time, float impact)
{
    vec3 v = world - (journeyEye + journeyCameraOffset(time, impact));
    // A slight downward pitch so the ground fills the lower third.
    const float pitch = 0.07;
    v = vec3(v.x, v.y * cos(pitch) + v.z * sin(pitch), -v.y * sin(pitch) + v.z * cos(pitch));
    float depth = (journeyFar / (journeyFar - journeyNear)) * (v.z - journeyNear);
    return vec4(v.x * journeyFocal / max(aspect, 0.1), v.y * journeyFocal, depth, v.z);
}

// The view ray through a point of the target (ndc x right, y up).
vec3 journeyRay(vec2 ndc, float aspect)
{
    const float pitch = 0.07;
    vec3 d = normalize(vec3(ndc.x * aspect / journeyFocal, ndc.y / journeyFocal, 1.0));
    return vec3(d.x, d.y * cos(pitch) - d.z * sin(pitch), d.y * sin(pitch) + d.z * cos(pitch));
}

// An integer hash: cheaper on a software rasteriser than a sine, and free of
// the sine's precision loss far from the origin.
float journeyHash(vec2 p)
{
    uvec2 q = uvec2(ivec2(floor(p)) + ivec2(32768));
    uint h = q.x * 1597334677u ^ q.y * 3812015801u;
    h = (h ^ (h >> 16)) * 2246822519u;
    return float(h >> 8) * (1.0 / 16777216.0);
}

float journeyNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(journeyHash(i), journeyHash(i + vec2(1, 0)), u.x),
               mix(journeyHash(i + vec2(0, 1)), journeyHash(i + vec2(1, 1)), u.x), u.y);
}

// Where the light comes from: polar dawn low ahead, sun through water, storm
// light, a night sky and the moon.
vec3 journeyLightDirection(int style)
{
    if (style == 0) return normalize(vec3(0.25, 0.22, 1.0));
    if (style == 1 || style == 9) return normalize(vec3(0.1, 1.0, 0.3));
    if (style == 4 || style == 13 || style == 10) return normalize(vec3(-0.44, 0.48, 0.9));
    return normalize(vec3(-0.4, 0.7, 0.5));
}

vec3 journeyLightColour(int style)
{
    if (style == 0) return vec3(1.25, 0.86, 0.62);
    if (style == 1 || style == 9) return vec3(0.55, 0.95, 1.1);
    if (style == 2) return vec3(1.05, 0.8, 1.0);
    if (style == 3) return vec3(0.55, 0.6, 0.85);
    if (style == 4) return vec3(0.55, 0.65, 0.95);
    return vec3(0.9, 0.85, 0.8);
}

// The sky (or open water) seen along a direction.
vec3 journeySky(int style, vec3 d, float time, vec4 bands)
{
    float h = clamp(d.y, -0.2, 1.0);
    if (style == 0) {
        // Polar dawn: a rose and gold band on the horizon under a deep blue.
        vec3 zenith = vec3(0.05, 0.12, 0.32);
        vec3 horizon = vec3(1.0, 0.55, 0.38);
        vec3 c = mix(horizon, zenith, smoothstep(0.0, 0.45, h));
        float sun = pow(max(dot(d, journeyLightDirection(0)), 0.0), 48.0);
        float aurora = smoothstep(0.15, 0.5, h) * journeyNoise(vec2(d.x * 3.0 + 0.05 * time, h * 6.0));
        return c + vec3(1.4, 0.9, 0.6) * sun + vec3(0.1, 0.6, 0.45) * aurora * (0.3 + 0.7 * bands.z);
    }
    if (style == 1 || style == 9) {
        // Sunlit water fading to deep blue, shafts of light wavering down.
        vec3 c = mix(vec3(0.0, 0.12, 0.2), vec3(0.1, 0.55, 0.7), smoothstep(-0.1, 0.7, h));
        float shafts = pow(journeyNoise(vec2(d.x * 9.0 + 0.3 * time, 1.0)), 3.0) * smoothstep(0.0, 0.6, h);
        return c + vec3(0.25, 0.5, 0.5) * shafts * (0.5 + bands.x);
    }
    if (style == 2) {
        // A billowing violet storm sky.
        float billow = journeyNoise(vec2(d.x * 3.0 + 0.08 * time, h * 4.0 - 0.05 * time));
        vec3 c = mix(vec3(0.35, 0.16, 0.3), vec3(0.12, 0.08, 0.25), smoothstep(0.0, 0.6, h));
        return c + vec3(0.35, 0.2, 0.4) * billow + vec3(0.6, 0.4, 0.8) * bands.w * billow * billow;
    }
    if (style == 3 || style == 4) {
        // Night: stars over a faint horizon glow; Lantern River has its moon.
        vec3 c = mix(vec3(0.06, 0.07, 0.14), vec3(0.01, 0.015, 0.05), smoothstep(0.0, 0.5, h));
        vec2 cell = floor(vec2(atan(d.x, d.z), h) * 160.0);
        float star = step(0.992, journeyHash(cell)) * smoothstep(0.02, 0.2, h);
        c += vec3(0.9) * star * (0.6 + 0.4 * sin(time * 3.0 + cell.x));
        if (style == 4) {
            float moon = dot(d, journeyLightDirection(4));
            c += vec3(1.0, 0.97, 0.85) * smoothstep(0.9985, 0.999, moon) + vec3(0.15, 0.18, 0.3) * pow(max(moon, 0.0), 24.0);
        } else {
            c += vec3(0.35, 0.2, 0.45) * pow(1.0 - h, 8.0);
        }
        return c;
    }
    return mix(vec3(0.4, 0.45, 0.55), vec3(0.12, 0.16, 0.28), smoothstep(0.0, 0.6, h));
}

// How far the air (or water) lets one see.
float journeyFogDensity(int style)
{
    if (style == 1 || style == 9) return 0.028;
    if (style == 2) return 0.014;
    if (style == 4) return 0.012;
    return 0.008;
}

// The moon's orthographic view of the scene: 90 units across, centred 40
// ahead of the viewer; xy in -1...1, z the depth in 0...1.
vec3 journeyShadowCoordinates(vec3 world)
{
    vec3 f = -journeyLightDirection(4);
    vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), f));
    vec3 up = cross(f, right);
    vec3 rel = world - vec3(0.0, 0.0, 40.0);
    return vec3(dot(rel, right) / 45.0, dot(rel, up) / 45.0, dot(rel, f) / 200.0 + 0.5);
}

// The colour of the journey's air near the horizon, which distant things fade into.
vec3 journeyFogColour(int style)
{
    if (style == 0) return vec3(0.62, 0.45, 0.5);
    if (style == 1 || style == 9) return vec3(0.03, 0.25, 0.33);
    if (style == 2) return vec3(0.3, 0.15, 0.3);
    if (style == 3) return vec3(0.08, 0.07, 0.14);
    if (style == 4) return vec3(0.05, 0.06, 0.12);
    return vec3(0.3, 0.33, 0.42);
}

// Light from the sky above and bounced from the ground below.
vec3 journeyAmbient(int style, vec3 n)
{
    vec3 sky = journeyFogColour(style) * 0.9 + vec3(0.04, 0.05, 0.08);
    return mix(sky * 0.35, sky, 0.5 + 0.5 * n.y);
}
