#version 450 core
// The surface of a journey model: its material colour and texture under the
// journey's key light and sky, glowing where the material or the instance
// asks (ice fractures, lit windows, lanterns, the locomotive's lamp, the
// lighthouse's lamp room, chandeliers, glowing roots and caps, the whale's
// sheen, brass and bronze catching the light), and fading into the journey's
// air with distance.

layout(location = 0) in vec4 worldPositionU;   // world position, texture u
layout(location = 1) in vec4 worldNormalV;     // world normal, texture v
// What the vertex stage works out once for an instance or a frame, so that no
// pixel reads a block (see new_journey_model.vert).
layout(location = 2) flat in vec4 surface;       // material colour x instance tint, specular strength
layout(location = 3) flat in vec4 animation;     // kind, instance hash, glow kind, specular exponent
layout(location = 4) flat in vec4 eyeKick;       // eye, kick flash
layout(location = 5) flat in vec4 frameBands;    // bass, mids, highs, glow control
layout(location = 6) flat in vec4 frameLight;    // metal's specular share, cue strength, cue's z, overall light
layout(location = 7) flat in vec4 frameMotion;   // time, moon shadow present, silk light, distance
layout(location = 8) flat in vec4 glowLight;     // the glow's colour and strength, as the material's and the instance's kinds set them
layout(location = 9) flat in float kindLight;    // what the instance's kind scales its lit colour by (books on the kick)
layout(location = 10) in vec2 airCue;            // the air's share of the colour, the signature cue's band
layout(location = 11) in vec3 vertexLit;         // Ribbon Tempest: the whole lit colour, from the vertices
// Amber Dunes' tiles lit at their vertices: what the sand's shade scales,
// facing the normal and facing away, the light's and the eye's side of the
// surface, and the ripples' phase.
layout(location = 12) in vec4 vertexDune;
layout(location = 13) in vec4 vertexDuneBack;
layout(location = 14) in float vertexRipple;
layout(location = 15) in float vertexFractureGlow;   // Glacier Run: a fracture's glow here, after the air

layout(location = 0) out vec4 colour;

// Named apart from the vertex stage's copy of the block, which sits at another binding.
layout(std140, binding = 16) uniform JourneyFrameFragment { vec4 lanes[22]; } surfaceFrame;
#define journeyFrame surfaceFrame.lanes
layout(std140, binding = 17) uniform JourneyMaterialFragment { vec4 fragmentMaterial[5]; };
layout(binding = 16) uniform sampler2D materialColour;
layout(binding = 19) uniform sampler2D materialNormal;
layout(binding = 20) uniform sampler2D moonShadow;
#define JOURNEY_READS_KEY_SHADOW

#include "new_journey_common.glsl"

void main()
{
    int style = JOURNEY_STYLE;
    // Ribbon Tempest's sheets, and at the economy tier every journey's
    // surfaces, are lit at their vertices (see new_journey_model.vert); Glacier
    // Run's pixels find the hairline fractures and the dunes' shade their sand.
    if (style == 2 || JOURNEY_LOOK_AT_VERTICES) {
        vec3 lit = vertexLit;
        if (style == 0) lit += journeyFractureColour * journeyIceFracture(worldPositionU.xyz) * vertexFractureGlow;
        if (style == 14 && JOURNEY_DUNE_SAND) {
            // Which side faces the eye, as a pixel would find it.
            const bool away = vertexDuneBack.w < 0.0;
            lit += (away ? vertexDuneBack.rgb : vertexDune.rgb) *
                   journeyDuneShade(away ? -vertexDune.w : vertexDune.w, vertexRipple);
        }
        colour = vec4(max(lit, vec3(0.0)), 1.0);
        return;
    }
    float time = frameMotion.x;
    vec4 bands = frameBands;
    float glowControl = frameBands.w;
    vec3 worldPosition = worldPositionU.xyz;
    vec2 uv = vec2(worldPositionU.w, worldNormalV.w);
    vec3 toEye = eyeKick.xyz - worldPosition;
    float distanceToEye = length(toEye);
    vec3 v = toEye / max(distanceToEye, 1e-4);
    vec3 n = normalize(worldNormalV.xyz);
    if (dot(n, v) < 0.0) n = -n;

    vec4 base = vec4(surface.rgb, 1.0);
    if (JOURNEY_SURFACE_TEXTURES) {
        if (fragmentMaterial[1].x > 0.5) base.rgb *= texture(materialColour, uv).rgb;
        if (fragmentMaterial[2].x > 0.5) {
            vec3 t = texture(materialNormal, uv).rgb * 2.0 - 1.0;
            n = normalize(n + 0.35 * vec3(t.x, 0.0, t.y));
        }
    }

    const float shadow = journeyModelKeyLight(style, worldPosition, frameMotion.y > 0.5);
    float specular;
    vec3 c = journeySurfaceLit(style, base.rgb, n, v, surface, animation.w, frameLight.x, shadow, specular);
    vec3 l = journeyLightDirection(style);
    vec3 lightColour = journeyLightColour(style);

    // Glow: the material's kind, and the kinds the layouts give instances,
    // worked out by the vertex stage; only the kinds whose look varies over
    // the surface are worked out here.
    float kick = eyeKick.w;
    float glow = glowLight.w;
    vec3 glowColour = glowLight.rgb;
    int kind = int(animation.x + 0.5);
    // Each kind's look is compiled only into the journeys whose layouts give it.
    if (style == 0 && kind == 4) {
        // Ice walls: fractures glowing blue from inside with the low band.
        c = c * journeyIceTint +
            journeyFractureColour * journeyIceFracture(worldPosition) * journeyFractureGlow(bands.x, kick, glowControl);
    }
    float instanceHash = animation.y;
    c *= kindLight;
    if (style == 7 && kind == 7) c = journeyButterflySheen(c, base.rgb, n, instanceHash, frameMotion);
    if (style == 9 && kind == 10) c += journeyWhaleSheen(bands, n, specular);
    if (style == 12 && (kind == 22 || kind == 27)) {
        const vec4 gills = journeyMyceliumGlow(vec4(glowColour, glow), kind, worldPosition, n, time, bands, kick);
        glow = gills.w;
        glowColour = gills.rgb;
    }
    if ((style == 13 || style == 15) && (kind == 23 || kind == 24 || kind == 25)) {
        c += journeyBrassSheen(base.rgb, style, specular, bands.z, kick);
    }
    if (style == 14 && kind == 26) c *= journeyDuneShade(dot(n, l), journeyDuneRipplePhase(worldPosition, frameMotion.w));
    // The signature cue runs a band of light through the scenery (no
    // strength while none runs), and the journey's air fades it with distance.
    c = journeySurfaceFinish(style, c, base.rgb, vec4(glowColour, glow), glowControl, airCue, frameLight.w);
    colour = vec4(max(c, vec3(0.0)), 1.0);
}
