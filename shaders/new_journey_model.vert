#version 450 core
// A journey model, instanced: each instance record places, tints and
// animates one copy of the model's vertices.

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
// The scenery's depth pass runs this stage without a fragment stage; the main
// pass then draws where the depth equals it, so both must place every vertex
// to the bit.
invariant gl_Position;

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
    gl_Position = journeyProject(placed.world, JOURNEY_ASPECT, JOURNEY_TIME, JOURNEY_IMPACT, sway);
}
