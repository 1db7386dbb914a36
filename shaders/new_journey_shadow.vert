#version 450 core
// A journey model seen from its key light, for the depth-only shadow map.

#include "new_journey_model_common.glsl"

layout(location = 0) out vec2 uv;

void main()
{
    JourneyPlaced placed = journeyPlace(gl_InstanceID);
    uv = placed.uv;
    vec3 c = journeyShadowCoordinates(JOURNEY_STYLE, placed.world);
    gl_Position = vec4(c.xy, clamp(c.z, 0.0, 1.0), 1.0);
}
