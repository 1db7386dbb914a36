// What every stage of a musical journey shares: the frame block's lanes, the
// travelling camera, the look of each journey and a little noise.
//
// A stage declares the frame block itself (the vertex and fragment copies sit
// at different bindings) as `vec4 journeyFrame[22]` before including this.
//
//   lane 0  aspect, render style, time, distance
//   lane 1  smoothed bands (bass, mids, highs, energy): the first three as
//           the sensitivities scaled them, the energy unscaled
//   lane 2  journey progress, chapter + its progress, impact, seed
//   lane 3  detail, glow, current strength, current speed
//   lane 4  normal-mapped ground, atmosphere, particles, ground colour present
//   lane 5  seconds since the last four events (kick, onset, accent, focus)
//   lane 6  Silk Migration: silk-light age, strength, pulse; Clockwork Sky:
//           mechanism phase and velocity; otherwise the whale and its stroke
//   lane 8  moon shadow present, focus age and strength, effort
//   lane 9  signature cue age, strength, kind, tension
//   lanes 13-20  accents (age, strength, kind, distance)
//   lane 21 speed, amplitude, light and rhythm scene-motion curves
//
// The render style is the journey's index, except that the last four
// journeys draw as 12 (Mycelium Chorus), 13 (Clockwork Sky), 14 (Amber
// Dunes) and 15 (Resonant Atrium).

// A stage that hands the frame's values on flat from its vertex stage names
// them itself before including this; the others read the block.
#ifndef JOURNEY_ASPECT
#define JOURNEY_ASPECT journeyFrame[0].x
#endif
// A journey's pipelines fix the render style (VRAMA_STYLE's low four bits),
// so every other journey's branches fold away at compile time; lane 0 y still
// carries it. Bit 4 marks the model pipeline that reads surface textures
// (JOURNEY_SURFACE_TEXTURES): no shipped model has one, and a software
// rasteriser samples under a branch that no pixel takes, so the plain
// pipeline leaves the samples out.
// Bits 5 and 6 pick the part of the backdrop a pipeline draws
// (JOURNEY_BACKDROP_PART): 0 the whole target; 1 the sky well above the
// horizon and 2 the ground well below it, each compiled without the other's
// look, which the rasteriser would otherwise work out at every pixel too; 3
// the band about the horizon, where each pixel still asks which it shows.
// Bit 7 has the look worked out at vertices, the pixels taking it
// interpolated (JOURNEY_LOOK_AT_VERTICES): the sky's or the ground's strip
// at the vertices of a grid of cells across it, a model's surfaces at the
// model's own vertices.
// Bit 8 marks Amber Dunes' model pipeline for what is not its sand (its
// rocks, JOURNEY_DUNE_SAND false): compiled without the sand's shade and the
// values handed down for it, which the rasteriser would otherwise interpolate
// and work out at every pixel of every rock as well.
// Bit 9 has the backdrop's pixels read the ground's colour still sRGB-encoded
// and decode it once filtered (JOURNEY_GROUND_ENCODED): a software rasteriser
// filters encoded 8-bit texels in fixed point, where it decodes and filters
// sRGB ones texel by texel in floating point.
#ifdef VRAMA_STYLE
#define JOURNEY_STYLE int(VRAMA_STYLE & 15u)
#define JOURNEY_SURFACE_TEXTURES ((VRAMA_STYLE & 16u) != 0u)
#define JOURNEY_BACKDROP_PART ((VRAMA_STYLE >> 5u) & 3u)
#define JOURNEY_LOOK_AT_VERTICES ((VRAMA_STYLE & 128u) != 0u)
#define JOURNEY_DUNE_SAND ((VRAMA_STYLE & 256u) == 0u)
#define JOURNEY_GROUND_ENCODED ((VRAMA_STYLE & 512u) != 0u)
#else
#define JOURNEY_STYLE int(journeyFrame[0].y + 0.5)
#define JOURNEY_SURFACE_TEXTURES true
#define JOURNEY_BACKDROP_PART 0u
#define JOURNEY_LOOK_AT_VERTICES false
#define JOURNEY_DUNE_SAND true
#define JOURNEY_GROUND_ENCODED false
#endif
#ifndef JOURNEY_TIME
#define JOURNEY_TIME journeyFrame[0].z
#define JOURNEY_DISTANCE journeyFrame[0].w
#define JOURNEY_BANDS journeyFrame[1]
#define JOURNEY_IMPACT journeyFrame[2].z
#define JOURNEY_GLOW journeyFrame[3].y
#define JOURNEY_MOTION journeyFrame[3].z
// The kick's flash: 1 as a kick lands, fading over the next second.
#define JOURNEY_KICK_FLASH exp(-4.0 * max(journeyFrame[5].x, 0.0))
// Clockwork Sky's mechanism phase.
#define JOURNEY_MECHANISM_PHASE journeyFrame[6].x
#endif
#ifndef JOURNEY_STORM_FLASH
// Stormwatch's lightning: a flash in about one of every 70 thirds of a second,
// as bright as the high band. The same over the whole sky, so a stage that
// draws many pixels has its vertices work it out.
#define JOURNEY_STORM_FLASH journeyStormFlash(JOURNEY_TIME, JOURNEY_BANDS)
#endif

const vec3 journeyEye = vec3(0.0, 2.2, -6.0);
const float journeyFocal = 1.45;
const float journeyNear = 0.1;
const float journeyFar = 420.0;

// How far the music's current carries the traveller: the journey's musical
// motion (lane 3 z, the "Musical Motion" control) swelling with the mids.
float journeySway(float musicalMotion, vec4 bands)
{
    return max(musicalMotion, 0.0) * (0.4 + 0.6 * min(max(bands.y, 0.0), 1.5));
}

// A slow sway, a kick-driven shake and the current's bob of the camera.
vec3 journeyCameraOffset(float time, float impact, float sway)
{
    return vec3(0.35 * sin(0.21 * time) + 1.0 * sway * sin(0.9 * time + 1.2),
                0.18 * sin(0.33 * time) + 0.08 * impact + 0.5 * sway * cos(1.3 * time), 0.0);
}

// Where the camera's eye is this frame.
vec3 journeyEyeAt(float time, float impact, float sway) { return journeyEye + journeyCameraOffset(time, impact, sway); }

// The scenery's light answers the bass, mids and highs alike, each as its
// sensitivity scaled it: dimmer in silence, brighter as the bands rise, and
// about as bright as before at the sensitivities' defaults on steady music,
// so a night journey's light still swings clearly with one band's control.
float journeyBandLight(vec4 bands)
{
    vec3 b = clamp(bands.xyz, 0.0, 1.5);
    return 0.6 + 0.18 * (b.x + b.y + b.z);
}

vec4 journeyProject(vec3 world, float aspect, float time, float impact, float sway)
{
    vec3 v = world - journeyEyeAt(time, impact, sway);
    // A slight downward pitch so the ground fills the lower third.
    const float pitch = 0.07;
    v = vec3(v.x, v.y * cos(pitch) + v.z * sin(pitch), -v.y * sin(pitch) + v.z * cos(pitch));
    float depth = (journeyFar / (journeyFar - journeyNear)) * (v.z - journeyNear);
    return vec4(v.x * journeyFocal / max(aspect, 0.1), v.y * journeyFocal, depth, v.z);
}

// Where the level view ray crosses the target (ndc y): the rays above it
// meet the sky, those below the ground.
const float journeyHorizonY = journeyFocal * tan(0.07);

// The view ray through a point of the target (ndc x right, y up).
vec3 journeyRay(vec2 ndc, float aspect)
{
    const float pitch = 0.07;
    vec3 d = normalize(vec3(ndc.x * aspect / journeyFocal, ndc.y / journeyFocal, 1.0));
    return vec3(d.x, d.y * cos(pitch) - d.z * sin(pitch), d.y * sin(pitch) + d.z * cos(pitch));
}

// An integer hash: cheaper on a software rasteriser than a sine, and free of
// the sine's precision loss far from the origin.
// The cell's two coordinates, each already times its multiplier, are mixed.
float journeyHashMixed(uint h)
{
    h = (h ^ (h >> 16)) * 2246822519u;
    return float(h >> 8) * (1.0 / 16777216.0);
}

float journeyHash(vec2 p)
{
    uvec2 q = uvec2(ivec2(floor(p)) + ivec2(32768));
    return journeyHashMixed(q.x * 1597334677u ^ q.y * 3812015801u);
}

// The four corners hash as journeyHash would each, bit for bit, but the
// cell is found once and the next column's (row's) product is the last plus
// the multiplier, wrapping alike: two integer multiplies where there were
// eight, and no floor for the corners, which are whole already.
float journeyNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = p - i;   // fract(p), by its definition
    vec2 u = f * f * (3.0 - 2.0 * f);
    uvec2 q = uvec2(ivec2(i) + ivec2(32768));
    uint x0 = q.x * 1597334677u, y0 = q.y * 3812015801u;
    uint x1 = x0 + 1597334677u, y1 = y0 + 3812015801u;
    return mix(mix(journeyHashMixed(x0 ^ y0), journeyHashMixed(x1 ^ y0), u.x),
               mix(journeyHashMixed(x0 ^ y1), journeyHashMixed(x1 ^ y1), u.x), u.y);
}

float journeyStormFlash(float time, vec4 bands) { return step(0.985, journeyHash(vec2(floor(time * 3.0), 3.0))) * bands.z; }

// Whole and half powers as products, for x >= 0: a software rasteriser works
// pow out as exp2(n log2 x), two long polynomials a pixel, where a few
// multiplies draw the same curve to rounding.
float journeyPow4(float x)
{
    x *= x;
    return x * x;
}
float journeyPow8(float x) { return journeyPow4(x * x); }
float journeyPow12(float x)
{
    float x4 = journeyPow4(x);
    return x4 * x4 * x4;
}
float journeyPow20(float x)
{
    float x4 = journeyPow4(x);
    return x4 * journeyPow4(x4);
}
float journeyPow40(float x)
{
    float x8 = journeyPow8(x);
    return x8 * journeyPow4(x8);
}
float journeyPow1_5(float x) { return x * sqrt(x); }

// A highlight's falloff, x to the power e (a material's specular exponent, 6
// to 80) for x in 0...1, where e varies by material and so cannot be whole
// products: x^e = exp(e ln x), with ln x taken to its second order about 1
// and exp(-a) as (1 - a/16)^16, four squarings. Within 0.02 of pow over the
// whole range, nearest at the peak, and a tenth of the work a pixel.
float journeyHighlight(float x, float e)
{
    float t = 1.0 - x;
    float b = max(1.0 - e * t * (1.0 + 0.5 * t) * 0.0625, 0.0);
    b *= b;
    b *= b;
    b *= b;
    return b * b;
}

// Where the light comes from: polar dawn low ahead, sun through water, storm
// light, a night sky and the moon.
vec3 journeyLightDirection(int style)
{
    if (style == 0) return normalize(vec3(0.25, 0.22, 1.0));
    if (style == 1) return normalize(vec3(0.1, 1.0, 0.3));
    if (style == 4 || style == 9 || style == 13) return normalize(vec3(-0.44, 0.48, 0.9));
    if (style == 5) return normalize(vec3(0.2, 0.9, -0.3));
    if (style == 6) return normalize(vec3(0.5, 0.45, 0.75));
    if (style == 7) return normalize(vec3(-0.5, 0.55, 0.65));
    if (style == 8 || style == 15) return normalize(vec3(0.15, 1.0, 0.2));
    if (style == 12) return normalize(vec3(0.35, 0.8, 0.5));
    if (style == 14) return normalize(vec3(0.1, 0.12, 1.0));
    return normalize(vec3(-0.4, 0.7, 0.5));
}

vec3 journeyLightColour(int style)
{
    if (style == 0) return vec3(1.25, 0.86, 0.62);
    if (style == 1 || style == 9) return vec3(0.55, 0.95, 1.1);
    if (style == 2) return vec3(1.05, 0.8, 1.0);
    if (style == 3) return vec3(0.55, 0.6, 0.85);
    if (style == 4) return vec3(0.55, 0.65, 0.95);
    if (style == 5) return vec3(0.35, 0.4, 0.55);
    if (style == 6) return vec3(0.5, 0.58, 0.62);
    if (style == 7) return vec3(1.25, 1.05, 0.75);
    if (style == 8) return vec3(1.1, 0.82, 0.52);
    if (style == 9) return vec3(0.45, 0.6, 0.9);
    if (style == 12) return vec3(1.2, 1.05, 0.8);
    if (style == 13) return vec3(1.05, 0.85, 0.6);
    if (style == 14) return vec3(1.4, 0.85, 0.55);
    if (style == 15) return vec3(1.2, 0.9, 0.6);
    return vec3(0.9, 0.85, 0.8);
}

// Stormwatch's sky: storm clouds racing low, lightning flickering on the
// high band. Without their `fine` billows, whose share is then their mean:
// the swells' mirror of the sky breaks those up anyway, and a pixel of it
// saves a noise.
vec3 journeyStormSky(vec3 d, float time, bool fine)
{
    float h = clamp(d.y, -0.2, 1.0);
    float cloud = journeyNoise(vec2(d.x * 2.5 + 0.2 * time, h * 5.0)) * 0.7 +
                  0.3 * (fine ? journeyNoise(vec2(d.x * 7.0 - 0.35 * time, h * 11.0)) : 0.5);
    vec3 c = mix(vec3(0.22, 0.26, 0.28), vec3(0.06, 0.08, 0.1), smoothstep(0.0, 0.5, h));
    float flash = JOURNEY_STORM_FLASH;
    return c + vec3(0.18, 0.2, 0.22) * cloud + vec3(0.7, 0.75, 0.9) * flash * cloud;
}

// Rainlight Passage's rain streaks across the sky along `d`: 1 on a streak,
// about 7 % of the sky, and the light one adds at the sky's height `h`.
float journeyRainStreak(vec3 d, float time)
{
    float h = clamp(d.y, -0.2, 1.0);
    return step(0.93, journeyHash(vec2(floor(d.x * 260.0), floor(h * 12.0 + 9.0 * time))));
}
vec3 journeyRainStreakColour(float h, vec4 bands) { return vec3(0.25, 0.28, 0.35) * smoothstep(0.0, 0.3, h) * (0.5 + bands.z); }

// The sky (or open water) seen along a direction.
vec3 journeySky(int style, vec3 d, float time, vec4 bands)
{
    float h = clamp(d.y, -0.2, 1.0);
    if (style == 0) {
        // Polar dawn: a rose and gold band on the horizon under a deep blue.
        vec3 zenith = vec3(0.05, 0.12, 0.32);
        vec3 horizon = vec3(1.0, 0.55, 0.38);
        vec3 c = mix(horizon, zenith, smoothstep(0.0, 0.45, h));
        float sun = journeyPow4(journeyPow12(max(dot(d, journeyLightDirection(0)), 0.0)));
        float aurora = smoothstep(0.15, 0.5, h) * journeyNoise(vec2(d.x * 3.0 + 0.05 * time, h * 6.0));
        return c + vec3(1.4, 0.9, 0.6) * sun + vec3(0.1, 0.6, 0.45) * aurora * (0.3 + 0.7 * bands.z);
    }
    if (style == 5) {
        // A low rain-laden night over the street, lit from below by the city.
        vec3 c = mix(vec3(0.12, 0.11, 0.16), vec3(0.02, 0.025, 0.05), smoothstep(0.0, 0.4, h));
        // Where the vertices work out the backdrop, the streaks, in the sky
        // and mirrored in the puddles, are its pixels' to draw (a corner's
        // would blot a cell).
        float streak = JOURNEY_LOOK_AT_VERTICES ? 0.0 : journeyRainStreak(d, time);
        return c + journeyRainStreakColour(h, bands) * streak;
    }
    if (style == 6) return journeyStormSky(d, time, true);
    if (style == 7) {
        // A warm afternoon whose light shifts with slow clouds.
        vec3 c = mix(vec3(1.0, 0.8, 0.55), vec3(0.35, 0.55, 0.85), smoothstep(0.0, 0.5, h));
        float sun = journeyPow4(journeyPow8(max(dot(d, journeyLightDirection(7)), 0.0)));
        float cloud = smoothstep(0.45, 0.8, journeyNoise(vec2(d.x * 3.0 + 0.04 * time, h * 6.0)));
        return mix(c, vec3(1.0, 0.95, 0.9), cloud * 0.5) + vec3(1.2, 1.0, 0.6) * sun;
    }
    if (style == 8 || style == 15) {
        // An interior: a dim vault above warm lamplight (the library's wood, the atrium's stone).
        vec3 low = style == 8 ? vec3(0.28, 0.16, 0.08) : vec3(0.55, 0.38, 0.22);
        vec3 high = style == 8 ? vec3(0.05, 0.03, 0.02) : vec3(0.16, 0.1, 0.07);
        vec3 c = mix(low, high, smoothstep(0.0, 0.5, h));
        float ribs = 0.5 + 0.5 * sin(atan(d.x, d.z) * 40.0);
        return c * (0.85 + 0.15 * ribs) + low * 0.4 * JOURNEY_KICK_FLASH * bands.x;
    }
    if (style == 9) {
        // Moonlit water from below: a bright rippling window overhead, deep blue around.
        vec3 c = mix(vec3(0.0, 0.03, 0.08), vec3(0.05, 0.16, 0.3), smoothstep(-0.1, 0.8, h));
        float moon = journeyPow20(max(dot(d, journeyLightDirection(9)), 0.0));
        float ripple = journeyNoise(vec2(d.x * 12.0 + 0.5 * time, d.z * 12.0));
        return c + vec3(0.5, 0.65, 0.85) * moon * (0.6 + 0.4 * ripple);
    }
    if (style == 12) {
        // A clear sky and the sun above the forest; the environment lays the
        // volumetric sky's drifting clouds over it.
        vec3 c = mix(vec3(0.85, 0.8, 0.6), vec3(0.3, 0.5, 0.75), smoothstep(0.0, 0.6, h));
        float sun = journeyPow40(max(dot(d, journeyLightDirection(12)), 0.0));
        return c + vec3(1.0, 0.9, 0.6) * sun;
    }
    if (style == 13) {
        // Dusk over the mechanism: deep blue with brass-coloured stars that wheel with the phase.
        vec3 c = mix(vec3(0.45, 0.3, 0.25), vec3(0.04, 0.05, 0.12), smoothstep(0.0, 0.5, h));
        vec2 cell = floor(vec2(atan(d.x, d.z) + 0.05 * JOURNEY_MECHANISM_PHASE, h) * 90.0);
        float star = step(0.99, journeyHash(cell)) * smoothstep(0.05, 0.3, h);
        return c + vec3(1.0, 0.8, 0.45) * star;
    }
    if (style == 14) {
        // Sunrise over the dunes: a low sun ahead in a band of orange.
        vec3 c = mix(vec3(1.0, 0.55, 0.3), vec3(0.25, 0.35, 0.6), smoothstep(0.0, 0.4, h));
        float sun = max(dot(d, journeyLightDirection(14)), 0.0);
        float sun2 = sun * sun;
        return c + vec3(1.5, 0.9, 0.5) * journeyPow8(journeyPow8(sun)) + vec3(0.4, 0.2, 0.1) * sun2 * sun2 * sun2;
    }
    if (style == 1) {
        // Sunlit water fading to deep blue, shafts of light wavering down.
        vec3 c = mix(vec3(0.0, 0.12, 0.2), vec3(0.1, 0.55, 0.7), smoothstep(-0.1, 0.7, h));
        float shaft = journeyNoise(vec2(d.x * 9.0 + 0.3 * time, 1.0));
        float shafts = shaft * shaft * shaft * smoothstep(0.0, 0.6, h);
        return c + vec3(0.25, 0.5, 0.5) * shafts * (0.5 + bands.x);
    }
    if (style == 2) {
        // A billowing violet storm sky.
        float billow = journeyNoise(vec2(d.x * 3.0 + 0.08 * time, h * 4.0 - 0.05 * time));
        vec3 c = mix(vec3(0.35, 0.16, 0.3), vec3(0.12, 0.08, 0.25), smoothstep(0.0, 0.6, h));
        return c + vec3(0.35, 0.2, 0.4) * billow + vec3(0.6, 0.4, 0.8) * bands.z * billow * billow;
    }
    if (style == 3 || style == 4) {
        // Night: stars over a faint horizon glow; Lantern River has its moon.
        vec3 c = mix(vec3(0.06, 0.07, 0.14), vec3(0.01, 0.015, 0.05), smoothstep(0.0, 0.5, h));
        vec2 cell = floor(vec2(atan(d.x, d.z), h) * 160.0);
        float star = step(0.992, journeyHash(cell)) * smoothstep(0.02, 0.2, h);
        c += vec3(0.9) * star * (0.6 + 0.4 * sin(time * 3.0 + cell.x));
        if (style == 4) {
            float moon = dot(d, journeyLightDirection(4));
            float moonLit = max(moon, 0.0);
            c += vec3(1.0, 0.97, 0.85) * smoothstep(0.9985, 0.999, moon) +
                 vec3(0.15, 0.18, 0.3) * journeyPow8(moonLit * moonLit * moonLit);
        } else {
            c += vec3(0.35, 0.2, 0.45) * journeyPow8(1.0 - h);
        }
        return c;
    }
    return mix(vec3(0.4, 0.45, 0.55), vec3(0.12, 0.16, 0.28), smoothstep(0.0, 0.6, h));
}

// How far the air (or water) lets one see.
float journeyFogDensity(int style)
{
    if (style == 1) return 0.028;
    if (style == 9) return 0.022;
    if (style == 2) return 0.014;
    if (style == 4) return 0.012;
    if (style == 5 || style == 6) return 0.016;
    if (style == 8 || style == 15) return 0.012;
    if (style == 14) return 0.004;
    return 0.008;
}

// The key light's orthographic view of the scene (the moon over the lantern
// river, the journey's own light over the mushrooms, the armillary and the
// bells): 90 units across, centred 40 ahead of the viewer; xy in -1...1, z the
// depth in 0...1.
vec3 journeyShadowCoordinates(int style, vec3 world)
{
    vec3 f = -journeyLightDirection(style);
    vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), f));
    vec3 up = cross(f, right);
    vec3 rel = world - vec3(0.0, 0.0, 40.0);
    return vec3(dot(rel, right) / 45.0, dot(rel, up) / 45.0, dot(rel, f) / 200.0 + 0.5);
}

#ifdef JOURNEY_READS_KEY_SHADOW
// How much of the key light reaches `world` past the models the shadow pass
// laid (1 lit, `shade` in shadow, 1 outside the map). `bias` keeps a model
// from shadowing its own lit side; the ground lays no depth and needs little.
float journeyKeyLight(int style, vec3 world, float bias, float shade)
{
    vec3 sc = journeyShadowCoordinates(style, world);
    vec2 suv = sc.xy * 0.5 + 0.5;
    if (any(lessThanEqual(suv, vec2(0.0))) || any(greaterThanEqual(suv, vec2(1.0)))) return 1.0;
    return texture(moonShadow, suv).r + bias < sc.z ? shade : 1.0;
}

// How much of the key light reaches a model's surface at `world`: the
// journeys that lay a key light's map (Lantern River's moon, Mycelium
// Chorus's caps, Clockwork Sky's rings and gears, Resonant Atrium's bells
// and arches) shade their models with it once the frame says it is laid.
float journeyModelKeyLight(int style, vec3 world, bool mapLaid)
{
    return (style == 4 || style == 12 || style == 13 || style == 15) && mapLaid
               ? journeyKeyLight(style, world, 0.006, 0.35)
               : 1.0;
}
#endif

// The colour of the journey's air near the horizon, which distant things fade into.
vec3 journeyFogColour(int style)
{
    if (style == 0) return vec3(0.62, 0.45, 0.5);
    if (style == 1) return vec3(0.03, 0.25, 0.33);
    if (style == 5) return vec3(0.08, 0.08, 0.12);
    if (style == 6) return vec3(0.2, 0.24, 0.26);
    if (style == 7) return vec3(0.9, 0.78, 0.6);
    if (style == 8) return vec3(0.2, 0.12, 0.06);
    if (style == 9) return vec3(0.02, 0.07, 0.15);
    if (style == 12) return vec3(0.6, 0.68, 0.6);
    if (style == 13) return vec3(0.3, 0.24, 0.25);
    if (style == 14) return vec3(0.95, 0.65, 0.42);
    if (style == 15) return vec3(0.42, 0.3, 0.2);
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

// A model's surface of colour `base` under the journey's key light (`shadow`
// of it reaching the surface) and sky, seen from `v` along the normal `n`
// that faces it; `specular` takes the highlight's strength.
vec3 journeySurfaceLit(int style, vec3 base, vec3 n, vec3 v, vec4 surface, float exponent, float metalShare,
                       float shadow, out float specular)
{
    vec3 l = journeyLightDirection(style);
    vec3 lightColour = journeyLightColour(style);
    float diffuse = max(dot(n, l), 0.0) * shadow;
    specular = journeyHighlight(max(dot(reflect(-l, n), v), 0.0), exponent) * surface.w * shadow;
    return base * (journeyAmbient(style, n) + lightColour * diffuse) + lightColour * specular * metalShare;
}

// The whale's sheen: moonlight along its back and a pale glow beneath.
vec3 journeyWhaleSheen(vec4 bands, vec3 n, float specular)
{
    return vec3(0.2, 0.5, 0.7) * (0.3 + 0.5 * bands.x) * smoothstep(0.2, -0.8, n.y) + vec3(0.3, 0.4, 0.5) * specular;
}

// Butterfly wings of colour `base`, lit `c`, shimmer between gold and violet
// (`instanceHash` sets each one's phase), silver in the silk light (`frame`:
// time, moon shadow present, silk light, distance).
vec3 journeyButterflySheen(vec3 c, vec3 base, vec3 n, float instanceHash, vec4 frame)
{
    vec3 sheen = mix(vec3(1.0, 0.7, 0.25), vec3(0.7, 0.45, 1.0), 0.5 + 0.5 * sin(2.0 * frame.x + 6.0 * instanceHash));
    return mix(c, base * sheen * (journeyAmbient(7, n) + journeyLightColour(7)), 0.5) + vec3(0.8, 0.85, 1.0) * frame.z * 0.8;
}

// Glacier Run's ice walls: their blue tint, and the fractures glowing from
// inside them (1 along a fracture through `world`) with the low band, the
// kick and the glow control.
const vec3 journeyIceTint = vec3(0.75, 0.9, 1.15);
const vec3 journeyFractureColour = vec3(0.15, 0.7, 1.3);
float journeyIceFracture(vec3 world)
{
    float f = journeyNoise(world.xy * 0.6 + world.z * 0.2);
    return 1.0 - smoothstep(0.0, 0.05, abs(f - 0.5));
}
float journeyFractureGlow(float bass, float kick, float glowControl)
{
    return (0.3 + 1.3 * bass + 1.5 * kick) * (0.6 + glowControl);
}

// Brass and bronze of colour `base`: a warm metallic highlight (of
// strength `specular`) that swells with the highs and flashes on the kick.
vec3 journeyBrassSheen(vec3 base, int style, float specular, float highs, float kick)
{
    return base * journeyLightColour(style) * (2.5 * specular + 0.25 * highs) + vec3(1.0, 0.7, 0.35) * kick * 0.25;
}

// Mycelium Chorus's gills and roots (`kind` 22 and 27) glow cyan, the roots
// in waves travelling along them: the glow (colour, strength) `glow` becomes
// at `world`, whose normal facing the eye is `n`, at `time`.
vec4 journeyMyceliumGlow(vec4 glow, int kind, vec3 world, vec3 n, float time, vec4 bands, float kick)
{
    float wave = kind == 27 ? 0.5 + 0.5 * sin(0.5 * world.z - 3.0 * time) : smoothstep(0.2, -0.7, n.y);
    return vec4(0.35, 1.1, 0.9, max(glow.w, (0.5 + 1.4 * bands.x + 0.8 * kick) * wave));
}

// Amber Dunes' tiles: the sun's side warm, the lee blue-grey, and ripples
// in the sand that pass under the traveller as far as the journey went. The
// ripples' phase changes slowly enough over a tile's triangle for its
// corners' to be interpolated; the factor they and the light's side make
// scales the lit colour.
float journeyDuneRipplePhase(vec3 world, float distance)
{
    return 1.6 * (world.z + distance) + 2.0 * journeyNoise(world.xz * 0.1);
}
vec3 journeyDuneShade(float sunSide, float ripplePhase)
{
    return mix(vec3(0.55, 0.6, 0.8), vec3(1.15, 0.95, 0.8), smoothstep(-0.2, 0.4, sunSide)) *
           (0.85 + 0.3 * (0.5 + 0.5 * sin(ripplePhase)));
}

// A lit surface's glow, the signature cue's band of light through it, the
// journey's air between it and the eye, and the frame's overall light.
vec3 journeySurfaceFinish(int style, vec3 c, vec3 base, vec4 glowLight, float glowControl, vec2 airCue,
                          float overall)
{
    c += glowLight.rgb * base * glowLight.w * (0.5 + glowControl);
    c += vec3(0.3, 0.5, 0.9) * airCue.y;
    return mix(c, journeyFogColour(style), airCue.x) * overall;
}
