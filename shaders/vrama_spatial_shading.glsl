// Lighting a scene-mesh surface of a spatial procedural world (fragment
// stage): sun light through the shadow map, palette ambient, fog by the
// view's density, and the materials' own light:
//   2 water      the reflection texture (screen-aligned), ripples, wake dye
//   4 threads    emissive filaments, curtains, rings, bands (accent colour)
//   7 lava       glowing from the field's heat dye and the thermal surface
//   8, 15 petals translucent, lit through      9 buds and lamps
//   13 lenses    black, with an Einstein rim   16 windows glowing by normal w
//   17 pearls    iridescent                    10 a glowing planet
// Needs vrama_spatial_common.glsl, with the fragment stage's blocks, first.
//
// A fragment function whose vertex stage lights the surface
// (vrama_spatial_lit_vertex) defines SPATIAL_LIT_VERTICES first and takes
// the lit colour and the fog from it where spatialLitSheets says so.
//
// A function built for the water's mirrored view alone defines
// SPATIAL_MIRRORED_VIEW as 1 first: it leaves out the sun's shadow and the
// pulses' rings that view never shows, where a function for both views
// chooses them away per pixel (the software rasteriser works out both sides
// of a choice).
//
// A main view's function built to take the sun's shadow from its vertices
// (SPATIAL_VERTEX_SUNLIGHT, with the vertex stage built so) reads no shadow
// map itself.
//
// A fragment function is built with the light of the materials it draws
// alone (SPATIAL_DRAWS, vrama_spatial_common.glsl). One that only ever shades
// one material (each pipeline of the transparency layers draws threads 4,
// petals 8 or the main view's water 2, and the main view draws its water with
// a pipeline of its own) defines SPATIAL_SINGLE_MATERIAL to it first.

#include "vrama_spatial_surface_frame.glsl"
#include "vrama_spatial_surface_light.glsl"
#include "vrama_spatial_sunlight.glsl"

layout(binding = 16) uniform sampler2D fieldTexture;
layout(binding = 17) uniform sampler2D shadowMap;
layout(binding = 18) uniform sampler2D reflectionTexture;
layout(binding = 20) uniform sampler2D surfaceTexture;
layout(binding = 23) uniform sampler2D skyClouds;

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec4 surfaceColor;
layout(location = 3) in vec4 surfaceDetail;
layout(location = 4) flat in vec2 materialValues;
layout(location = 5) in float surfaceMotion;
#ifdef SPATIAL_LIT_VERTICES
layout(location = 6) in vec4 vertexLight;   // lit colour, fog
#endif
#ifdef SPATIAL_VERTEX_SUNLIGHT
layout(location = 20) in float vertexSunlight;
#endif

// Whether the pixel is the water's mirrored view's.
bool mirroredView()
{
#ifdef SPATIAL_MIRRORED_VIEW
    return SPATIAL_MIRRORED_VIEW != 0;
#else
    return sfWater.y > 0.5;
#endif
}

vec4 shadeSafe(vec4 v) { return any(isnan(v)) || any(isinf(v)) ? vec4(0.0) : v; }

vec3 skyColor(vec3 direction)
{
    float up = clamp(direction.y * 0.5 + 0.5, 0.0, 1.0);
    vec3 sky = mix(view[7].xyz, view[6].xyz * 2.2, pow(up, 0.8)) * sfAmbientAround.w;
    float sun = max(dot(direction, sfSun.xyz), 0.0);
    sky += sfAccentKick.xyz * 0.08 * pow(sun, 8.0) + vec3(1.0, 0.85, 0.6) * 2.5 * pow(sun, 900.0);
    return sky;
}

// Pulses ring outward on the ground: a light that answers each kick. The
// fragment stage's pulse block lists the pulses that ring (ages 0 … 3) first,
// in the ring's order, then ended ones (age −1): the first ended one ends the
// loop for every fragment at once, so a frame pays for the rings it shows.
float pulseRings(vec3 world, int style)
{
    float rings = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec4 t = pulses[i].timing;
        if (t.x < 0.0) break;
        float d = length(world.xz - spatialPulseCentre(pulses[i], style));
        float across = (d - 9.0 * t.x) * 0.9;
        rings += t.y * exp(-across * across - 1.3 * t.x);
    }
    return rings;
}

vec4 shadeSurface(int style, out float alpha)
{
    vec3 n = normalize(worldNormal);
    vec3 toEye = normalize(sfEye.xyz - worldPosition);
    if (dot(n, toEye) < 0.0) n = -n;
#ifdef SPATIAL_SINGLE_MATERIAL
    const int m = SPATIAL_SINGLE_MATERIAL;
#else
    int m = int(materialValues.x + 0.5);
#endif
    vec3 base = max(surfaceColor.rgb, vec3(0.0));
    vec3 accent = sfAccentKick.xyz;
    float bass = sfFogBass.w, body = sfLevels.x, highs = sfLevels.y, kick = sfAccentKick.w;
    bool mirrored = mirroredView();
    // The material field colours the water, the lava and the ground alone.
    const bool fielded = SPATIAL_DRAWS(0) || SPATIAL_DRAWS(1) || SPATIAL_DRAWS(2) || SPATIAL_DRAWS(7);
    vec4 field = fielded ? shadeSafe(texture(fieldTexture, spatialFieldUV(worldPosition.xz))) : vec4(0.0);

    // The reflection and the emissive layers do without the shadow map: it
    // would barely show there and costs a texture tap per fragment and layer.
    bool layered = m == 4 || m == 8;
#ifdef SPATIAL_LIT_VERTICES
    bool litSheet = spatialLitSheets(style);
    vec4 sheet = vertexLight;
#else
    const bool litSheet = false;
    const vec4 sheet = vec4(0.0);
#endif
    // The water's colour is its reflection's and the ambient light's alone: a
    // function that shades nothing else takes neither the sun nor its shadow.
#if defined(SPATIAL_SINGLE_MATERIAL) && SPATIAL_SINGLE_MATERIAL == 2
    const bool sunLit = false;
#else
    const bool sunLit = true;
#endif
#ifdef SPATIAL_VERTEX_SUNLIGHT
    float visibility = !sunLit || mirrored || layered || litSheet ? 1.0 : vertexSunlight;
#else
    float visibility = !sunLit || mirrored || layered || litSheet ? 1.0 : spatialSunlight(shadowMap, worldPosition, n);
#endif
    vec3 color = !sunLit ? vec3(0.0)
                 : litSheet ? sheet.rgb
                            : spatialSurfaceLight(n, toEye, base, surfaceColor.w, visibility);
    vec3 emission = vec3(0.0);
    alpha = 1.0;

    // The rings are dearer than the rest of the lighting: only the surfaces that show them pay.
    const bool ringed = SPATIAL_DRAWS(0) || SPATIAL_DRAWS(1) || SPATIAL_DRAWS(2) || SPATIAL_DRAWS(16);
    float rings = ringed && !mirrored && (m <= 2 || m == 16) ? pulseRings(worldPosition, style) : 0.0;
    if (SPATIAL_DRAWS(2) && m == 2) {
        // Water: the mirrored world where the reflection exists, the sky where not.
        vec2 slope = vec2(dFdx(field.x), dFdy(field.x)) * 6.0;
        vec2 uv = gl_FragCoord.xy / max(frame[4].xy, vec2(1.0)) + slope * 0.02;
        vec3 tapped = shadeSafe(texture(reflectionTexture, clamp(uv, 0.0, 1.0))).rgb;
#if defined(SPATIAL_SINGLE_MATERIAL) && SPATIAL_SINGLE_MATERIAL == 2
        // The functions that shade the water alone draw the main view of a
        // style with a reflection, which is made before they run: the sky
        // never shows in it, and its three powers would be paid for nothing.
        vec3 reflected = tapped;
#else
        // The sky and the reflection's tap are each worked out once and the
        // one that shows is chosen: branches on them would run every side.
        vec3 sky = skyColor(reflect(-toEye, mirrored ? vec3(0.0, 1.0, 0.0) : n));
        bool noReflection = mirrored || textureSize(reflectionTexture, 0).x <= 1 || frame[4].x < 2.0;
        vec3 reflected = noReflection ? sky : tapped;
#endif
        float facing = 1.0 - max(dot(n, toEye), 0.0), facing2 = facing * facing;
        float fresnel = 0.04 + 0.96 * facing2 * facing2 * facing;
        // The highs make the mirrored world glint.
        color = mix(base * spatialAmbient(n), reflected * (0.3 + 0.7 * highs), clamp(0.35 + fresnel, 0.0, 1.0));
        // The dye the wakes leave sparkles with the highs; the rings swell with the bass.
        emission += accent * ((0.35 * field.z + 0.5 * field.w) * (0.6 + 1.2 * highs) + 0.8 * rings * (0.6 + bass));
        emission += accent * 0.15 * abs(surfaceMotion) * (1.0 + 2.0 * kick);
        alpha = mix(0.62, 0.92, fresnel);
    } else if (SPATIAL_DRAWS(4) && m == 4) {
        // Filaments, curtains and rings carry light along their length.
        float along = surfaceDetail.x;
        // The light running along them sparkles with the highs and runs on
        // as the journey travels.
        float wave = (0.5 + 0.5 * sin(along * 18.0 - sfLevels.w * 2.5 + surfaceDetail.w)) * (0.1 + 0.9 * highs);
        float glow = materialValues.y * (0.35 + 0.9 * body + 0.8 * kick) * (0.5 + wave);
        emission += ((base * 2.5 + accent * 0.6) * glow * (0.6 + sfWater.w) + accent * surfaceMotion * 0.4) * 0.5;
        if (style == 1 || style == 18) {
            // Aurora curtains: brightest at the hem, fading upward.
            float hem = smoothstep(1.0, 0.0, surfaceDetail.y);
            emission *= 0.2 + 0.8 * hem;
        }
        alpha = style == 11 ? 1.0 : clamp(0.35 + 0.4 * glow, 0.2, 0.85);
    } else if ((SPATIAL_DRAWS(8) || SPATIAL_DRAWS(15) || SPATIAL_DRAWS(6) || SPATIAL_DRAWS(11)) &&
               (m == 8 || m == 15 || m == 6 || m == 11)) {
        // Petals: lit through, their rims glowing as they open.
        float through = max(dot(-n, sfSun.xyz), 0.0) * 0.6;
        float edge = 1.0 - max(dot(n, toEye), 0.0);
        float rim = edge * edge;
        emission += base * (through + rim * (0.8 + 1.4 * body)) + accent * 0.25 * kick;
        alpha = clamp(0.4 + 0.4 * surfaceDetail.y, 0.3, 0.8);
    } else if (SPATIAL_DRAWS(7) && m == 7) {
        float heat = style == 9 ? shadeSafe(texture(surfaceTexture, clamp(spatialFieldUV(worldPosition.xz), 0.0, 1.0))).x + field.z
                                : 0.6 + 0.4 * sin(worldPosition.y * 0.7 + sfLevels.z);
        float cracks = smoothstep(0.55, 0.95, sin(worldPosition.x * 1.7 + sin(worldPosition.z * 1.3)) * 0.5 + 0.5);
        emission += vec3(1.0, 0.32, 0.05) * (0.6 + 1.6 * heat) * (0.5 + 0.5 * cracks) * (0.6 + spatialDrive());
    } else if ((SPATIAL_DRAWS(9) || SPATIAL_DRAWS(5)) && (m == 9 || m == 5)) {
        // Buds and lamps pulse with the kick.
        emission += (base * 3.0 + accent) * (0.5 + 1.5 * kick + 0.8 * bass);
    } else if (SPATIAL_DRAWS(13) && m == 13) {
        float edge = 1.0 - max(dot(n, toEye), 0.0);
        float rim = edge * edge * edge;
        color = vec3(0.0);
        emission += accent * rim * (1.5 + 2.0 * body);
    } else if (SPATIAL_DRAWS(16) && m == 16) {
        // Windows glow from within (the normal parameter is the lamp inside).
        float flicker = 0.85 + 0.15 * sin(sfLevels.z * 3.0 + worldPosition.z * 1.7);
        emission += vec3(1.0, 0.62, 0.3) * materialValues.y * 2.2 * flicker * (0.7 + 0.6 * body);
        emission += accent * 0.4 * rings;
    } else if (SPATIAL_DRAWS(17) && m == 17) {
        float irid = dot(n, toEye);
        emission += (0.5 + 0.5 * cos(6.2831 * (irid * 1.5 + vec3(0.0, 0.33, 0.67)))) * 0.35 * (0.5 + kick + highs);
    } else if (SPATIAL_DRAWS(10) && m == 10) {
        emission += base * (1.2 + 0.8 * body);
    } else if ((SPATIAL_DRAWS(0) || SPATIAL_DRAWS(1)) && (m == 0 || m == 1)) {
        // The ground carries the pulses' rings and, under a flow, its dye,
        // which in Bioluminescent Wake is the phosphorescence the wakes leave.
        float dye = style == 8 ? 0.08 * field.z * sfShadow.z : 0.08 * field.z;
        emission += accent * (0.25 * rings + dye) * (0.5 + bass);
    }
    if (SPATIAL_DRAWS(3) && m == 3) emission += base * 0.6 * abs(surfaceMotion) * (0.5 + body);

    // Glow sets how strongly everything that gives off light shines, from 0.6
    // at 0 to 1.4 at 1 (the filaments already carry it in their own light).
    // Bioluminescent Wake's light is its phosphorescence, which the glow
    // sets wholly: none at 0, twice the default's at 1.
    color += emission * (m == 4 ? 1.0 : style == 8 ? 2.0 * sfWater.w : sfAmbientAbove.w);
    // Fog towards the palette's third colour.
    float fog = litSheet ? sheet.w : spatialFog(worldPosition);
    color = mix(color, sfFogBass.xyz, fog);
    return vec4(max(color, vec3(0.0)), alpha);
}

// The reflection draws only what lies on the eye's side of the water plane.
void clipToWaterSide()
{
    if (mirroredView() && (worldPosition.y - sfWater.x) * sfWater.z < -0.02) discard;
}
