// The journey backdrop's look along the view ray through a point of the
// target: the sky (or open water) above the horizon and the ground below it,
// with the journey's air and the signature cue's ring. Worked out by the
// environment's pixels, or at the economy tier by the backdrop's vertices
// where the journey's look varies slowly enough (see new_journey_fullscreen.vert).
//
// The stage declares, before including this, the frame's values as the
// backdrop's vertices work them out (eye, frameLight, spots, frameBands,
// frameMotion, frameScene, frameJourney: inputs of the fragment stage,
// outputs the vertex stage has written), the samplers surfaceColour,
// moonShadow, flowField, plazaColour and volumetricSky, and includes
// new_journey_common.glsl with JOURNEY_READS_KEY_SHADOW defined.

float kickFlash() { return JOURNEY_KICK_FLASH; }

// A lantern's warm streak on the water at `p`, from its place on the water.
float lanternStreak(vec3 p, vec2 at)
{
    vec2 delta = p.xz - at;
    return exp(-delta.x * delta.x * 6.0 - max(delta.y, -delta.y * 0.25) * 0.9 * abs(delta.y));
}

// Where the backdrop's vertices work out its look, what its pixels' own
// detail would add at its fullest, after the air and the frame's light, and
// where it shows: Stormwatch's foam, which its pixels draw where the
// crests' level rises past its threshold; Glacier Run's fractures' glow,
// which its pixels draw along the hairlines.
float journeyDetailLevel = 0.0;
vec3 journeyDetailLift = vec3(0.0);
// What else the pixels read their own detail with, where the vertices work
// out the look: on Mycelium Chorus's ground what the key light's shadow
// takes at its fullest (the pixels read the map, whose caps' shadows are
// finer than a cell), on Rainlight Passage's the rain rings' light on its
// puddles (the pixels find the rings); in Mycelium Chorus's sky where the
// volumetric sky's clouds lie along the ray (the pixels read the field,
// whose cloud edges are finer than a cell).
vec3 journeyDetailExtra = vec3(0.0);
vec2 journeyDetailCloudUV = vec2(0.0);
// How much of the ground's own colour reaches the eye through the air, in
// the frame's light: what the ground's pixels scale their own light by.
float journeyDetailFade = 0.0;

// Where the ground's textures and patterns read at a point of the ground.
vec2 journeyGroundUV(vec3 p) { return vec2(p.x, p.z + JOURNEY_DISTANCE) * 0.125; }

// How far along the ray `d` from `origin` the ground lies. A ray the ground's
// strip takes is below the level, bar one at its very top, which meets the
// ground as far off as the air lets one see.
float journeyGroundDistance(vec3 origin, vec3 d) { return -origin.y / min(d.y, -1e-4); }

// Mycelium Chorus's forest floor: 1 along the roots threading it at `p`.
float journeyMyceliumRoot(vec3 p)
{
    return 1.0 - smoothstep(0.0, 0.05, abs(journeyNoise(vec2(p.x * 0.4, (p.z + JOURNEY_DISTANCE) * 0.12)) - 0.5));
}

// Where the volumetric sky's field is read along the ray `d`, which looks up.
// The field's columns wrap round the azimuth (its sampler repeats them), so
// the view ahead, due +z, reads across the seam unbroken.
vec2 journeyCloudUV(vec3 d) { return vec2(atan(d.x, d.z) / 6.2831853, 1.0 - asin(clamp(d.y, 0.0, 1.0)) / 1.5707963); }

// The volumetric sky's light (already weighed by its cover) over `c`, what it hides.
vec3 journeyUnderClouds(vec3 c, vec4 clouds)
{
    if (any(isnan(clouds)) || any(isinf(clouds))) return c;
    return c * (1.0 - clamp(clouds.a, 0.0, 1.0)) + max(clouds.rgb, vec3(0.0));
}

// Rainlight Passage's street at `p`: 1 in its puddles, and 1 on the rings
// the rain spreads on them, each cell's in turn.
float journeyRainPuddle(vec3 p)
{
    return smoothstep(0.5, 0.62, journeyNoise(vec2(p.x * 0.35, (p.z + JOURNEY_DISTANCE) * 0.25)));
}
float journeyRainRings(vec3 p, float time)
{
    vec2 cell = floor(p.xz * 1.5);
    float age = fract(time * 0.9 + journeyHash(cell));
    return (1.0 - smoothstep(0.0, 0.05, abs(length(fract(p.xz * 1.5) - 0.5) - 0.45 * age))) * (1.0 - age);
}

// Glacier Run's ice: 1 along its hairline fractures through `uv`.
float journeyGroundFracture(vec2 uv)
{
    float n = journeyNoise(uv * 3.0) + 0.5 * journeyNoise(uv * 7.0);
    return 1.0 - smoothstep(0.0, 0.035, abs(n - 0.75));
}

// The ground's own colour at `uv`, a mid grey where the journey has no
// ground texture. Read still sRGB-encoded (JOURNEY_GROUND_ENCODED), it is
// decoded here once filtered, by a cubic within 0.0017 of the curve.
vec3 journeyGroundTexel(vec2 uv)
{
    vec3 texel = texture(surfaceColour, uv).rgb;
    if (JOURNEY_GROUND_ENCODED) texel *= texel * (texel * 0.305306011 + 0.682171111) + 0.012522878;
    return frameMotion.w > 0.5 ? texel : vec3(0.5);
}

vec3 groundColour(int style, vec3 p, vec3 d, float t, vec4 bands)
{
    float time = JOURNEY_TIME;
    vec2 uv = journeyGroundUV(p);
    vec3 texel = journeyGroundTexel(uv);
    vec3 light = journeyLightColour(style);
    if (style == 0) {
        // Blue ice with fractures that glow with the low band and flash on kicks.
        vec3 ice = texel * vec3(0.55, 0.8, 1.15) + vec3(0.02, 0.08, 0.18);
        vec3 glow = vec3(0.2, 0.75, 1.3) * frameJourney.x;
        // The fractures are hairlines: where the vertices work out the ice,
        // its pixels find them.
        float crack = 0.0;
        if (JOURNEY_LOOK_AT_VERTICES) journeyDetailLift = glow;
        else crack = journeyGroundFracture(uv);
        float sheen = journeyPow12(max(dot(reflect(d, vec3(0, 1, 0)), journeyLightDirection(0)), 0.0));
        return ice * (0.35 + 0.5 * light) + glow * crack + light * sheen * 0.5;
    }
    if (style == 5) {
        // Wet asphalt: puddles mirror the sky and the lit windows of both
        // fronts, rain rings spread on them, and the plaza is cobbled.
        float z = p.z + JOURNEY_DISTANCE;
        float c = mod(z + 480.0, 240.0);
        bool plaza = c >= 100.0 && c <= 140.0 && abs(p.x) < 16.0;
        vec3 g = plaza ? texture(plazaColour, uv * 2.0).rgb * 0.45 : texel * 0.35;
        vec3 r = reflect(d, vec3(0.0, 1.0, 0.0));
        vec3 mirrored = journeySky(5, r, time, bands) * 0.8;
        float front = plaza ? 13.5 : 6.0;
        float storey = journeyHash(vec2(floor(z / 5.0), sign(p.x)));
        float windows = exp(-pow(abs(p.x) - (front - 1.2), 2.0) * 0.6) * step(0.35, storey) *
                        (0.6 + 0.8 * bands.y) * (0.6 + JOURNEY_GLOW);
        vec3 dry = g * (0.4 + 0.6 * light) + vec3(0.9, 0.7, 0.4) * windows * 0.15;
        vec3 wet = mirrored + vec3(1.0, 0.72, 0.4) * windows + vec3(0.9, 0.7, 0.4) * windows * 0.15;
        vec3 ringLight = vec3(0.25) * (0.4 + bands.w);
        float wetShare = plaza ? 0.5 : 0.85;
        if (JOURNEY_LOOK_AT_VERTICES) {
            // The puddles' edges, the rings and the streaks the puddles
            // mirror are finer than a cell: the pixels find them, the
            // vertices hand down the wet street's light.
            journeyDetailLift = wet - dry;
            journeyDetailExtra = ringLight;
            journeyDetailLevel = wetShare;
            return dry;
        }
        return mix(dry, wet + ringLight * journeyRainRings(p, time), journeyRainPuddle(p) * wetShare);
    }
    if (style == 6) {
        // Swells lifted by the storm water, foam on their crests, and the
        // lighthouse's beam sweeping the sea round its rock.
        // The swells run past as far as the journey has travelled.
        vec2 f = texture(flowField, clamp(vec2(p.x / 60.0 + 0.5, p.z / 120.0), 0.0, 1.0)).xy;
        float z = p.z + JOURNEY_DISTANCE;
        float swell = sin(0.35 * p.x + 0.5 * z - 1.4 * time + 3.0 * f.x) * 0.5 + 0.5;
        float chop = journeyNoise(vec2(p.x, z) * 0.6 + vec2(time * 0.7, -time * 0.4) + f * 4.0);
        vec3 n = normalize(vec3(0.25 * (swell - 0.5) + 0.12 * f.x, 1.0, 0.2 * (chop - 0.5) + 0.12 * f.y));
        vec3 sea = journeyStormSky(reflect(d, n), time, false) * 0.55 + vec3(0.02, 0.06, 0.06);
        float crest = swell * 0.6 + chop * 0.5 + 0.2 * length(f);
        float foam = smoothstep(0.78, 0.95, crest) * (0.4 + bands.x);
        if (JOURNEY_LOOK_AT_VERTICES) {
            // The crests' level is handed on for the pixels to draw the
            // foam's edge: a cell's corners alone would draw it square.
            journeyDetailLevel = crest;
            journeyDetailLift = (vec3(0.85, 0.9, 0.9) - sea) * (0.4 + bands.x);
            foam = 0.0;
        }
        vec2 rel = p.xz - vec2(0.0, 28.0);
        float beamAngle = 0.9 * time;
        float reach = length(rel);
        float beam = journeyPow40(max(dot(rel, vec2(sin(beamAngle), cos(beamAngle))) / max(reach, 1e-4), 0.0)) *
                     exp(-reach * 0.02);
        return mix(sea, vec3(0.85, 0.9, 0.9), foam) + vec3(1.2, 1.05, 0.7) * beam * (0.8 + JOURNEY_GLOW);
    }
    if (style == 7) {
        // A meadow under drifting patches of light, silvered by the silk light.
        float z = p.z + JOURNEY_DISTANCE;
        float patchLight = smoothstep(0.35, 0.75, journeyNoise(vec2(p.x * 0.08 + 0.05 * time, z * 0.06)));
        vec3 g = texel * vec3(0.9, 1.0, 0.7) * (0.35 + 0.75 * patchLight) * light;
        float silk = frameScene.z;
        return g + vec3(0.75, 0.8, 1.0) * silk * (0.4 + 0.6 * journeyNoise(p.xz * 0.5 + time));
    }
    if (style == 8) {
        // Worn boards under pools of chandelier light that answer the beat.
        float z = p.z + JOURNEY_DISTANCE;
        float nearest = mod(z + 4.0, 8.0) - 4.0;
        float pool = exp(-(nearest * nearest) * 0.12 - p.x * p.x * 0.08);
        return texel * 0.55 * light * (0.35 + pool * (0.7 + 0.8 * bands.x + 1.2 * kickFlash()) * (0.5 + JOURNEY_GLOW));
    }
    if (style == 9) {
        // A moonlit seabed, faint caustics the current carries, and the whale's
        // trail glowing where it passed.
        vec2 c = vec2(p.x, p.z + JOURNEY_DISTANCE) * 0.3 + vec2(0.25, 0.15) * time * (0.35 + frameJourney.x);
        float caustic = journeyPow1_5(journeyNoise(c) * journeyNoise(c * 1.7 + 3.1)) * 1.6;
        vec3 g = texel * vec3(0.35, 0.45, 0.6) * (0.3 + caustic * (0.5 + bands.x)) * light;
        float glow = 0.0;
        for (int k = 0; k < 16; ++k) {
            vec2 delta = p.xz - spots[k].xy;
            glow += exp(-dot(delta, delta) * 0.08) * spots[k].z;
        }
        return g + vec3(0.2, 0.75, 0.95) * glow * (0.5 + JOURNEY_GLOW) * (0.6 + frameJourney.y);
    }
    if (style == 12) {
        // The forest floor, threaded with roots that pulse with the low band.
        float pulse = 0.5 + 0.5 * sin((p.z + JOURNEY_DISTANCE) * 0.4 - 3.0 * time);
        vec3 floorColour = texel * vec3(0.7, 0.75, 0.55);
        vec3 roots = vec3(0.3, 1.0, 0.8) * (frameJourney.x + frameJourney.y * pulse);
        if (JOURNEY_LOOK_AT_VERTICES) {
            // The roots are fine lines and the caps' shadows sharp: where the
            // vertices work out the floor, its pixels find both.
            journeyDetailLift = roots;
            journeyDetailExtra = floorColour * 0.6 * light * (1.0 - 0.4);
            return floorColour * (0.35 + 0.6 * light);
        }
        // The caps and rocks shade the floor from the light through the canopy.
        if (frameScene.x > 0.5) light *= journeyKeyLight(12, p, 0.001, 0.4);
        return floorColour * (0.35 + 0.6 * light) + roots * journeyMyceliumRoot(p);
    }
    if (style == 13) {
        // Sandstone inlaid with brass rings about the armillary, turning with the mechanism.
        vec2 rel = p.xz - vec2(0.0, 16.0);
        float r = length(rel);
        float a = atan(rel.x, rel.y) + JOURNEY_MECHANISM_PHASE * (fract(r / 6.0) > 0.5 ? 1.0 : -1.0);
        float ringLine = 1.0 - smoothstep(0.05, 0.15, abs(fract(r / 3.0) - 0.5) * 3.0);
        float teeth = step(0.5, fract(a * 12.0 / 6.2831853));
        // The mechanism's rings and gears cast their shadows on the sandstone.
        if (frameScene.x > 0.5) light *= journeyKeyLight(13, p, 0.001, 0.4);
        return texel * 0.6 * light + vec3(0.9, 0.65, 0.3) * ringLine * (0.35 + 0.4 * teeth) * (0.5 + bands.z) *
                                         exp(-r * 0.03);
    }
    if (style == 14) {
        // Dunes lit low from ahead, sand streaming over them on the wind.
        float z = p.z + JOURNEY_DISTANCE;
        float ripples = 0.5 + 0.5 * sin(z * 1.6 + 2.0 * journeyNoise(p.xz * 0.1));
        float drift = journeyNoise(vec2(p.x * 0.3 + 1.6 * time, z * 0.6 + 0.4 * time));
        float wind = smoothstep(0.55, 0.9, drift) * (0.3 + 0.9 * bands.w + 0.5 * kickFlash());
        return texel * (0.45 + 0.25 * ripples) * light + vec3(1.0, 0.72, 0.45) * wind * 0.35;
    }
    if (style == 15) {
        // Warm stone paving; the floor under each bell brightens as it rings.
        float z = p.z + JOURNEY_DISTANCE;
        float bell = exp(-pow(mod(z + 5.5, 11.0) - 5.5, 2.0) * 0.1 - p.x * p.x * 0.1);
        float ring = frameJourney.x;
        // The bells and columns shade the paving from the light above.
        if (frameScene.x > 0.5) light *= journeyKeyLight(15, p, 0.001, 0.45);
        return texel * 0.6 * light * (0.5 + bell * (0.4 + 0.9 * min(ring, 1.5)));
    }
    if (style == 1) {
        // Lit sand and rubble under rippling caustics.
        vec2 c = vec2(p.x, p.z + JOURNEY_DISTANCE) * 0.35 + vec2(0.4 * time, 0.25 * time);
        float caustic = journeyPow1_5(journeyNoise(c) * journeyNoise(c * 1.7 + 3.1)) * 2.2;
        return texel * vec3(0.75, 0.8, 0.7) * (0.45 + caustic * (0.7 + bands.x)) * light;
    }
    if (style == 2) {
        // Satin that shimmers in waves with the high bands.
        float wave = 0.5 + 0.5 * sin(p.x * 0.6 + (p.z + JOURNEY_DISTANCE) * 0.3 + 1.3 * time);
        return texel * vec3(0.85, 0.55, 0.8) * (0.35 + 0.5 * wave * (0.6 + bands.z)) * light;
    }
    if (style == 3) {
        // Dark ground, ballast and two rails catching the station lights.
        float z = p.z + JOURNEY_DISTANCE;
        float rail = 1.0 - smoothstep(0.02, 0.06, min(abs(abs(p.x) - 0.75), 1.0));
        float sleeper = step(abs(p.x), 1.1) * step(0.7, fract(z * 0.9));
        vec3 g = texel * 0.18 + vec3(0.03, 0.03, 0.05);
        g = mix(g, vec3(0.12, 0.1, 0.09), sleeper * 0.7);
        return g + vec3(0.9, 0.8, 0.6) * rail * (0.4 + bands.z + kickFlash());
    }
    if (style == 4) {
        // The river: the sky mirrored, broken by the flow and ripples, with the
        // lanterns' warm light trailing across it.
        vec2 f = texture(flowField, clamp(vec2(p.x / 60.0 + 0.5, p.z / 120.0), 0.0, 1.0)).xy;
        vec2 ripple = vec2(journeyNoise(p.xz * 0.8 + time * 0.4), journeyNoise(p.zx * 0.8 - time * 0.3)) - 0.5;
        vec3 n = normalize(vec3(0.08 * ripple.x + 0.05 * f.x, 1.0, 0.08 * ripple.y + 0.05 * f.y));
        vec3 r = reflect(d, n);
        vec3 water = journeySky(4, r, time, bands) * 0.7 + vec3(0.005, 0.015, 0.03);
        if (t > 120.0) return water;
        // Every lantern's streak: one further than about 6 along the river
        // leaves no trace, so none is picked out.
        float streaks = 0.0;
        for (int k = 0; k < 12; ++k) streaks += lanternStreak(p, spots[k].xy) + lanternStreak(p, spots[k].zw);
        water += vec3(1.2, 0.65, 0.25) * streaks * (0.5 + 0.5 * bands.y);
        // Moon shadows of trees, rocks and lanterns on the water.
        if (frameScene.x > 0.5) water *= journeyKeyLight(4, p, 0.004, 0.45);
        return water;
    }
    return texel * 0.4 * light + (frameMotion.w > 0.5 ? vec3(0.0) : vec3(0.1, 0.1, 0.12));
}

// The backdrop's colour through `ndc` (x right, y up).
vec3 journeyBackdropColour(vec2 ndc)
{
    int style = JOURNEY_STYLE;
    float time = JOURNEY_TIME;
    vec4 bands = JOURNEY_BANDS;
    vec3 d = journeyRay(ndc, JOURNEY_ASPECT);
    vec3 c;
    bool sky = JOURNEY_BACKDROP_PART == 1u || (JOURNEY_BACKDROP_PART != 2u && d.y >= -0.001);
    if (sky) {
        c = journeySky(style, d, time, bands);
        if (style == 5 && JOURNEY_LOOK_AT_VERTICES) journeyDetailLift = journeyRainStreakColour(clamp(d.y, -0.2, 1.0), bands);
        if (style == 12 && (d.y > 0.0 || JOURNEY_LOOK_AT_VERTICES)) {
            // Sunlit clouds drifting over the mushroom forest: the volumetric
            // sky's light over what it hides. One filtered read: a spline
            // through the texels would smooth their soft edges but cost four,
            // a fifth more shader work a frame. Where the vertices work out
            // the sky, its pixels read the clouds where the vertices found them.
            if (JOURNEY_LOOK_AT_VERTICES) {
                journeyDetailCloudUV = journeyCloudUV(d);
                journeyDetailLift = c;
            } else {
                c = journeyUnderClouds(c, texture(volumetricSky, journeyCloudUV(d)));
            }
        }
    } else {
        float t = journeyGroundDistance(eye, d);
        vec3 p = eye + d * t;
        vec3 g = groundColour(style, p, d, t, bands);
        float fog = 1.0 - exp(-journeyFogDensity(style) * t);
        c = mix(g, journeyFogColour(style), fog);
        journeyDetailLift *= 1.0 - fog;
        journeyDetailFade = (1.0 - fog) * frameLight.w;
        journeyDetailExtra *= journeyDetailFade;
    }
    // The signature cue sweeps a ring of light outward (no strength while none runs).
    c += vec3(0.3, 0.5, 0.8) * frameLight.y * exp(-pow(8.0 * (abs(ndc.y) - frameLight.z), 2.0));
    c *= frameLight.w;
    journeyDetailLift *= frameLight.w;
    return max(c, vec3(0.0));
}
