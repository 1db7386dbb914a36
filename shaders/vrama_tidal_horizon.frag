#version 450 core
// Tidal Horizon: an ocean crossing from daylight into night. Long swells roll
// in toward the viewer under a sky that fades from day to dusk to a starry
// night; the volumetric clouds (rendered at low resolution on alternate
// frames) are upsampled over the sky, the sun lays a glittering path on the
// water, the wake flow field drifts the surface, the bass heaves the swell,
// kicks throw up spray and each beat lights the foam along the swells' crests.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"
#include "vrama_tidal_sky.glsl"

// The swell's height (x) and its slope along x and z (y, z): two long sine
// trains in closed form and a little noise in the height alone, so the surface
// costs one noise lookup per pixel.
// The economy tier draws the rows wholly above the horizon with its sky alone
// (style 1) and those wholly below with its sea alone (style 2): the software
// rasteriser would otherwise run both sides at every pixel.
#ifdef VRAMA_STYLE
const uint tidalRegion = VRAMA_STYLE;
#else
const uint tidalRegion = 0u;
#endif

vec3 swell(vec2 q, float t)
{
    // The phases grow with time at a fixed distance, so the crests roll in
    // toward the viewer.
    float a = q.y * 2.4 + t * 1.2;
    float b = q.y * 4.5 + q.x * 1.2 + t * 1.7;
#ifdef VRAMA_STYLE
    // The height's noise only places the spray, which the crests place as
    // well: its mean serves.
    float height = worldSin(a) * 0.6 + worldSin(b) * 0.25 + 0.15;
#else
    float height = worldSin(a) * 0.6 + worldSin(b) * 0.25 + worldNoise(q * 2.0 + t * 0.3) * 0.3;
#endif
    float cb = worldCos(b) * 0.25;
    return vec3(height, 1.2 * cb, 2.4 * 0.6 * worldCos(a) + 4.5 * cb);
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float t = worldTime() * (0.6 + parameterLaneH().x);
    float day = tidalDaylight();
    vec2 sun = tidalSunPosition();
    float horizon = tidalHorizonHeight + motionCamera().y * 0.03;

    vec3 zenith = mix(vec3(0.01, 0.015, 0.05), vec3(0.15, 0.35, 0.75), day);
    vec3 low = mix(vec3(0.05, 0.04, 0.1), vec3(0.85, 0.55, 0.35), day * (1.0 - day) * 4.0 * 0.8 + day * 0.2);
    vec3 sky = mix(low, zenith, smoothstep(horizon, 0.9, p.y));
    float sunGlow = worldFade(length(p - sun) * 5.0);
    float sunGlow3 = sunGlow * sunGlow * sunGlow;
    float sunDisc = sunGlow3 * sunGlow3 * day;   // exp(-30 d) as the glow's sixth power
    vec3 sunColor = mix(vec3(1.0, 0.45, 0.2), vec3(1.0, 0.95, 0.85), day);
    vec4 clouds = texture(cloudTexture, uv);

    vec3 color;
    if (tidalRegion == 1u || (tidalRegion == 0u && p.y > horizon)) {
        color = sky + sunColor * (sunDisc * 3.0 + sunGlow * 0.3 * day * (1.0 + 0.8 * beatFlash()));
        color = color * (1.0 - clamp(clouds.a, 0.0, 1.0)) + clouds.rgb;   // the clouds are premultiplied
    } else {
        float depth = 0.4 / (horizon - p.y + 0.005);
        // The wake drifts the surface a little; more would tear the swells apart.
        vec2 q = vec2(p.x * depth, depth) + flowAt(uv).xy * 0.35;
        float mass = levelLane().y * (0.45 + 1.2 * b.x + 0.5 * kick());
        vec3 wave = swell(q, t) * mass;
        float h = wave.x;
        // The swells tilt the surface gently: steeper normals would mirror the
        // dark sky below the horizon as wide flat patches.
        // Surface detail: short chop over the swells, finer in the distance.
        float chopX = worldSin(q.x * 23.0 + 2.1 * worldSin(q.y * 7.0 + t * 1.1) + t * 1.7);
        float chopZ = worldSin(q.y * 17.0 - t * 1.9 + 1.7 * worldSin(q.x * 11.0));
        float detail = parameterLaneG().y * worldFade(depth * 0.08);
        vec2 chop = vec2(chopX, chopZ) * 0.22 * detail;
        vec3 normal = normalize(vec3(-wave.y * 0.18 + chop.x, 1.0, -wave.z * 0.18 + chop.y));
        vec3 view = normalize(vec3(p.x, p.y - horizon - 0.2, -1.0));
        vec3 reflected = reflect(view, normal);
        float grazing = 1.0 - max(dot(-view, normal), 0.0);
        float grazing2 = grazing * grazing;
        float fresnel = 0.08 + 0.92 * grazing2 * grazing2 * grazing;
        vec3 water = mix(vec3(0.0, 0.02, 0.05), vec3(0.02, 0.15, 0.25), day);
        vec3 reflection = mix(mix(low, zenith, 0.35), zenith, clamp(reflected.y * 2.0, 0.0, 1.0));
        color = mix(water, reflection, fresnel);
        // The swells' relief: troughs darker, the rising faces lighter.
        float lift = clamp(h / max(mass, 0.05), -1.0, 1.0);
        color *= (0.7 + 0.45 * smoothstep(-0.8, 0.9, lift)) * (1.0 + 0.55 * chopX * chopZ * detail);
        // Sun (or moon) glitter along the path below the light: ripples riding
        // the swells catch it in short wavy streaks.
        // "sunGlitter" widens the path and draws it nearer steeply from its
        // default (0.76): at the top of its range the glitter spreads over
        // the sea, at 0 there is none.
        float spread = parameterLaneH().w * (1.0 / 0.76);
        spread *= spread;
        float reach = max(spread, 0.001);
        spread *= spread * spread;
        float path = worldFade(abs(p.x - sun.x) * (6.0 / max(horizon - p.y + 0.1, 0.1)) / max(spread, 0.001));
        float ripple = worldSin(q.x * 41.0 + 3.1 * worldSin(q.y * 9.0 + t * 1.3) + t * 2.0) *
                       worldSin(q.y * 19.0 - t * 2.3 + 2.7 * worldSin(q.x * 13.0));
        // Near the viewer the ripples would be drawn wide: the glitter keeps to the distance.
        float glitter = smoothstep(0.72 - 0.12 * parameterLaneH().w - 0.08 * b.z, 0.95, ripple) * (0.6 + 0.6 * smoothstep(0.0, 0.8, lift)) *
                        smoothstep(0.7, 0.25, (horizon - p.y) / reach);
        color += mix(vec3(0.5, 0.6, 0.8) * 0.3, sunColor, day) * path * glitter * 0.6 * (0.4 + parameterLane().w * (0.4 + activity() + b.w));
        // Foam along the crests, lit on each beat; spray off the highest on kicks.
        float crestLine = smoothstep(0.55, 0.9, lift);
        // The foam each beat lights lingers on the crests as long as the
        // trails say: over the beat's first seventh at their default (0.64),
        // for most of it at the top of their range, a glimpse without them.
        float linger = 7.0 * 0.64 / max(lanes[7].w, 0.1);
        float foamFlash = exp(-linger * fract(beatPhase())) * (0.35 + 0.65 * clamp(lanes[11].w, 0.0, 1.0));
        float foam = crestLine * (0.12 + 0.7 * foamFlash);
        float spray = crestLine * step(0.9, ripple) * kick() * 0.8 * smoothstep(0.7, 0.25, horizon - p.y);
        color += vec3(0.8, 0.9, 1.0) * (foam + spray) * (0.3 + day) * worldFade(depth * 0.05);
        color = mix(sky, color, worldFade(depth * 0.02));
    }
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * levelLane().x * 1.3);
}
