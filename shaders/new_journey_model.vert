#version 450 core
// A journey model, instanced: each instance record places, tints and
// animates one copy of the model's vertices.

// The key light's map, where the journey's models are lit at their vertices
// (JOURNEY_LOOK_AT_VERTICES), named apart from the fragment stage's.
layout(binding = 4) uniform sampler2D vertexMoonShadow;
#define moonShadow vertexMoonShadow
#define JOURNEY_READS_KEY_SHADOW

#include "new_journey_model_common.glsl"

// Every triangle of every instance pays for each of these on a rasteriser
// that runs on the CPU, so they are few: the texture coordinate rides in the
// position's and normal's w. What an instance, its material or the whole
// frame shares is worked out here and handed on flat: on such a rasteriser a
// pixel pays for every value it reads from a block, and for every
// transcendental, where a flat value costs it nothing.
layout(location = 0) out vec4 worldPositionU;   // world position, texture u
layout(location = 1) out vec4 worldNormalV;     // world normal, texture v
layout(location = 2) flat out vec4 surface;     // material colour x instance tint, specular strength
layout(location = 3) flat out vec4 animation;   // kind, instance hash, glow kind, specular exponent
layout(location = 4) flat out vec4 eyeKick;     // eye, kick flash
layout(location = 5) flat out vec4 frameBands;  // bass, mids, highs, glow control
layout(location = 6) flat out vec4 frameLight;  // metal's specular share, cue strength, cue's z, overall light
layout(location = 7) flat out vec4 frameMotion; // time, moon shadow present, silk light, distance
layout(location = 8) flat out vec4 glowLight;   // the glow's colour and strength, as the kinds set them
layout(location = 9) flat out float kindLight;  // what the instance's kind scales its lit colour by
// How much of the journey's air lies between the eye and the vertex, and the
// signature cue's band of light there: both change slowly over a surface, so
// its vertices work them out and its pixels take them interpolated.
layout(location = 10) out vec2 airCue;
// Ribbon Tempest's sheets are lit at their vertices: a sheet's normal is the
// same across its width, its rows are finer along it than the light changes,
// and its far rows are thinner than a pixel, so that the rasteriser shades
// each 4 x 4 block for several of them; the eye's direction, all a pixel
// would add, changes little over one.
layout(location = 11) out vec3 vertexLit;
// Amber Dunes' tiles lit at their vertices: the lit colour their sand's shade
// scales, after the air and the frame's light (vertexLit holding the rest),
// lit on the side the normal faces and on the other, the light's side of the
// surface, which side faces the eye and the ripples' phase, for the pixels:
// where a crest turns from the eye, the sun's edge over it, and the ripples
// are finer than a tile's triangles.
layout(location = 12) out vec4 vertexDune;       // lit colour facing the normal, the light's side
layout(location = 13) out vec4 vertexDuneBack;   // lit colour facing away, the eye's side
layout(location = 14) out float vertexRipple;
// Glacier Run's ice walls lit at their vertices: how brightly a fracture
// glows there, after the air and the frame's light; the fractures are
// hairlines, so the pixels find where they run.
layout(location = 15) out float vertexFractureGlow;

// The glow of the material's kind (`glowKind`) and of the kind the layout
// gives the instance, and the kick's flash on books: the same for every pixel
// of an instance's material, so worked out here, where a pixel would pay for
// each of their conditions.
void journeyGlow(int kind, float glowKind, float instanceHash, vec4 bands, float kick)
{
    int style = JOURNEY_STYLE;
    float glow = 0.0;
    vec3 glowColour = vec3(1.0, 0.75, 0.45);
    if (glowKind > 0.5) glow = 0.8 + 0.8 * bands.z;
    if (glowKind > 1.5 && glowKind < 2.5) glowColour = vec3(1.0, 0.82, 0.5);
    if (glowKind > 7.5) { glow = 2.5 + 2.0 * kick; glowColour = vec3(1.0, 0.95, 0.8); }
    if (kind == 3) { glow = max(glow, 1.4 + 0.9 * bands.y); glowColour = vec3(1.25, 0.68, 0.3); }
    if (glowKind > 1.5 && glowKind < 2.5 && style == 5) {
        // Street windows: some dark, the lit ones flickering with the mids.
        glow *= step(0.3, instanceHash) * (0.8 + 0.4 * sin(JOURNEY_TIME * 0.7 + 20.0 * instanceHash) + 0.6 * bands.y);
    }
    if (glowKind > 2.5 && glowKind < 3.5) { glow = 3.0 + 2.0 * kick + 1.5 * bands.x; glowColour = vec3(1.3, 1.15, 0.8); }
    if (glowKind > 0.5 && glowKind < 1.5 && style == 8) {
        // The chandeliers' candles brighten on the beat and flicker with the highs.
        glow = 1.1 + 1.2 * bands.x + 0.8 * bands.z + 1.6 * kick;
        glowColour = vec3(1.3, 0.85, 0.45);
    }
    glowLight = vec4(glowColour, glow);
    // Books answer the rhythm: their covers catch a flash on each kick.
    kindLight = kind == 12 || kind == 9 ? 1.0 + 0.8 * kick * instanceHash : 1.0;
}

void main()
{
    JourneyPlaced placed = journeyPlace(gl_InstanceID);
    worldPositionU = vec4(placed.world, placed.uv.x);
    worldNormalV = vec4(placed.normal, placed.uv.y);
    float roughness = clamp(journeyMaterial[2].y, 0.05, 1.0);
    surface = vec4(journeyMaterial[0].rgb * placed.tint.rgb, 1.0 - 0.7 * roughness);
    animation = vec4(placed.animation.x, journeyHash(vec2(placed.animation.y * 7.0, 3.0)), journeyMaterial[1].w,
                     mix(80.0, 6.0, roughness));
    vec4 bands = JOURNEY_BANDS;
    float sway = journeySway(JOURNEY_MOTION, bands);
    eyeKick = vec4(journeyEyeAt(JOURNEY_TIME, JOURNEY_IMPACT, sway), JOURNEY_KICK_FLASH);
    frameBands = vec4(bands.xyz, JOURNEY_GLOW);
    // The signature cue's band of light, while it runs.
    float cue = journeyFrame[9].x;
    bool cueRuns = cue >= 0.0 && cue < 3.6;
    frameLight = vec4(mix(0.3, 1.0, journeyMaterial[2].z), cueRuns ? journeyFrame[9].y * (1.0 - cue / 3.6) : 0.0,
                      22.5 * cue, (0.85 + 0.3 * journeyFrame[11].z) * journeyBandLight(bands));
    frameMotion = vec4(JOURNEY_TIME, journeyFrame[8].x, journeyFrame[6].z * journeyFrame[6].y, JOURNEY_DISTANCE);
    journeyGlow(int(placed.animation.x + 0.5), animation.z, animation.y, bands, JOURNEY_KICK_FLASH);
    float cueBand = 0.15 * (placed.world.z - frameLight.z);
    airCue = vec2(1.0 - exp(-journeyFogDensity(JOURNEY_STYLE) * distance(eyeKick.xyz, placed.world)),
                  frameLight.y * exp(-cueBand * cueBand));
    vertexLit = vec3(0.0);
    vertexDune = vec4(0.0);
    vertexDuneBack = vec4(0.0);
    vertexRipple = 0.0;
    vertexFractureGlow = 0.0;
    // Ribbon Tempest's sheets, and at the economy tier every journey's
    // models, are lit here: faceted, under a light whose highlights on them,
    // whose fading into the air, whose shadows (soft on stone and water) and
    // whose glows change little across a triangle. Only the kinds whose looks
    // differ have their branches.
    if (JOURNEY_STYLE == 2 || JOURNEY_LOOK_AT_VERTICES) {
        vec3 v = normalize(eyeKick.xyz - placed.world);
        vec3 n = dot(placed.normal, v) < 0.0 ? -placed.normal : placed.normal;
        const float shadow = journeyModelKeyLight(JOURNEY_STYLE, placed.world, frameMotion.y > 0.5);
        float specular;
        vec3 c = journeySurfaceLit(JOURNEY_STYLE, surface.rgb, n, v, surface, animation.w, frameLight.x, shadow, specular) *
                 kindLight;
        const int kind = int(placed.animation.x + 0.5);
        if (JOURNEY_STYLE == 0 && kind == 4) {
            c *= journeyIceTint;
            vertexFractureGlow = journeyFractureGlow(bands.x, eyeKick.w, frameBands.w) * (1.0 - airCue.x) * frameLight.w;
        }
        if ((JOURNEY_STYLE == 13 || JOURNEY_STYLE == 15) && (kind == 23 || kind == 24 || kind == 25))
            c += journeyBrassSheen(surface.rgb, JOURNEY_STYLE, specular, bands.z, eyeKick.w);
        if (JOURNEY_STYLE == 9 && kind == 10) c += journeyWhaleSheen(bands, n, specular);
        if (JOURNEY_STYLE == 7 && kind == 7) c = journeyButterflySheen(c, surface.rgb, n, animation.y, frameMotion);
        if (JOURNEY_STYLE == 14 && JOURNEY_DUNE_SAND && kind == 26) {
            // The sand's shade scales the lit colour alone: the rest of the
            // finish (the cue's band, the air) is added whatever it is.
            const float faces = dot(placed.normal, v);
            const float toPixels = (1.0 - airCue.x) * frameLight.w;
            const vec3 other = journeySurfaceLit(14, surface.rgb, -n, v, surface, animation.w, frameLight.x, 1.0, specular);
            vertexDune = vec4((faces < 0.0 ? other : c) * toPixels, dot(placed.normal, journeyLightDirection(14)));
            vertexDuneBack = vec4((faces < 0.0 ? c : other) * toPixels, faces);
            vertexRipple = journeyDuneRipplePhase(placed.world, JOURNEY_DISTANCE);
            c = vec3(0.0);
        }
        vec4 glow = glowLight;
        // Mycelium Chorus's gills glow beneath, its roots in waves along them.
        if (JOURNEY_STYLE == 12 && (kind == 22 || kind == 27))
            glow = journeyMyceliumGlow(glow, kind, placed.world, n, JOURNEY_TIME, bands, eyeKick.w);
        vertexLit = journeySurfaceFinish(JOURNEY_STYLE, c, surface.rgb, glow, frameBands.w, airCue, frameLight.w);
    }
    gl_Position = journeyProject(placed.world, JOURNEY_ASPECT, JOURNEY_TIME, JOURNEY_IMPACT, sway);
}
