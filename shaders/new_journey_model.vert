#version 450 core
// A journey model, instanced: each instance record places, tints and
// animates one copy of the model's vertices.

#include "new_journey_model_common.glsl"

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 uv;
layout(location = 3) out vec4 tint;
layout(location = 4) flat out vec4 animation;
layout(location = 5) flat out vec4 frameTime;     // style, time, distance, impact
layout(location = 6) flat out vec4 frameBands;
layout(location = 7) flat out vec4 frameLight;    // glow, kick age, cue age, cue strength
layout(location = 8) flat out vec4 frameShadow;   // shadow present, aspect, arc, silk-light pulse or mechanism phase
layout(location = 9) flat out float frameSway;

void main()
{
    JourneyPlaced placed = journeyPlace(gl_VertexID, gl_InstanceID);
    worldPosition = placed.world;
    worldNormal = placed.normal;
    uv = placed.uv;
    tint = placed.tint;
    animation = placed.animation;
    frameTime = vec4(journeyFrame[0].y, JOURNEY_TIME, JOURNEY_DISTANCE, JOURNEY_IMPACT);
    frameBands = JOURNEY_BANDS;
    frameLight = vec4(JOURNEY_GLOW, journeyFrame[5].x, journeyFrame[9].x, journeyFrame[9].y);
    int style = JOURNEY_STYLE;
    float extra = style == 7 ? journeyFrame[6].z * journeyFrame[6].y : style == 13 ? journeyFrame[6].x : 0.0;
    frameShadow = vec4(journeyFrame[8].x, JOURNEY_ASPECT, journeyFrame[11].z, extra);
    frameSway = journeySway(JOURNEY_MOTION, JOURNEY_BANDS);
    gl_Position = journeyProject(placed.world, JOURNEY_ASPECT, JOURNEY_TIME, JOURNEY_IMPACT, frameSway);
}
