#version 450 core
// A journey model, instanced: each instance record places, tints and
// animates one copy of the model's vertices.

#include "new_journey_model_common.glsl"

// Every triangle of every instance pays for each of these on a rasteriser
// that runs on the CPU, so they are few: the texture coordinate rides in the
// position's and normal's w, and what the whole frame shares is read from the
// frame block by the fragment stage, except what costs a transcendental a
// pixel there (the eye and the kick's flash).
layout(location = 0) out vec4 worldPositionU;   // world position, texture u
layout(location = 1) out vec4 worldNormalV;     // world normal, texture v
layout(location = 2) flat out vec4 tint;
layout(location = 3) flat out vec4 animation;
layout(location = 4) flat out vec4 eyeKick;     // eye, kick flash
// The scenery's depth pass runs this stage without a fragment stage; the main
// pass then draws where the depth equals it, so both must place every vertex
// to the bit.
invariant gl_Position;

void main()
{
    JourneyPlaced placed = journeyPlace(gl_InstanceID);
    worldPositionU = vec4(placed.world, placed.uv.x);
    worldNormalV = vec4(placed.normal, placed.uv.y);
    tint = placed.tint;
    animation = placed.animation;
    float sway = journeySway(JOURNEY_MOTION, JOURNEY_BANDS);
    eyeKick = vec4(journeyEyeAt(JOURNEY_TIME, JOURNEY_IMPACT, sway), JOURNEY_KICK_FLASH);
    gl_Position = journeyProject(placed.world, JOURNEY_ASPECT, JOURNEY_TIME, JOURNEY_IMPACT, sway);
}
