#version 450 core
// The journey's backdrop: one triangle over the whole target, at the far plane
// so every model drawn after it lies in front. What is the same for every
// pixel of the frame is worked out here, once a vertex, rather than once a
// pixel on a rasteriser that runs on the CPU.

// Named apart from the fragment stage's copy of the block, which sits at another binding.
layout(std140, binding = 1) uniform JourneyFrameVertex { vec4 lanes[22]; } backdropFrame;
#define journeyFrame backdropFrame.lanes

#include "new_journey_common.glsl"

layout(location = 0) out vec2 ndc;
layout(location = 1) flat out vec3 eye;
layout(location = 2) flat out vec4 frameLight;   // kick flash, cue strength, cue radius, overall light

void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    ndc = corners[gl_VertexID % 3];
    vec4 bands = JOURNEY_BANDS;
    eye = journeyEyeAt(JOURNEY_TIME, JOURNEY_IMPACT, journeySway(JOURNEY_MOTION, bands));
    // The signature cue's ring of light, while it runs.
    float cue = journeyFrame[9].x;
    bool cueRuns = cue >= 0.0 && cue < 3.6;
    frameLight = vec4(JOURNEY_KICK_FLASH, cueRuns ? journeyFrame[9].y * (1.0 - cue / 3.6) : 0.0,
                      cueRuns ? cue * 0.35 : 0.0,
                      (0.85 + 0.3 * journeyFrame[11].z) * journeyBandLight(bands));
    gl_Position = vec4(ndc, 1.0, 1.0);
}
