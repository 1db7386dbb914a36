#version 450 core
// The journey's motes, one small quad per instance: snow drifting through the
// glacier canyon, plankton rising over the reef, sparks shed by the ribbons,
// embers streaming past the night train and fireflies over the river. They
// live in a box ahead of the viewer that scrolls with the distance travelled,
// swell on kicks and ride the storm water where a journey has it.

layout(std140, binding = 1) uniform JourneyFrameVertex { vec4 journeyFrame[22]; };
layout(std430, binding = 4) readonly buffer JourneyPlantSway { vec4 plantSway[]; };
layout(std430, binding = 5) readonly buffer JourneyWhaleTrail { vec4 whaleTrail[]; };
layout(binding = 5) uniform sampler2D flowField;

#include "new_journey_common.glsl"

layout(location = 0) out vec2 corner;
layout(location = 1) out vec4 moteColour;

void main()
{
    int style = JOURNEY_STYLE;
    float time = JOURNEY_TIME;
    vec4 bands = JOURNEY_BANDS;
    float i = float(gl_InstanceID);
    vec3 h = vec3(journeyHash(vec2(i, 1.7)), journeyHash(vec2(i, 9.1)), journeyHash(vec2(i, 4.3)));
    const float depth = 90.0;
    float z = mod(h.z * depth - JOURNEY_DISTANCE * (style == 3 ? 1.6 : 1.0), depth) + 1.0;
    vec3 p = vec3((h.x - 0.5) * 40.0, h.y * 14.0, z);
    float size = 0.06;
    vec3 c = vec3(1.0);
    if (style == 0) {
        p.y = mod(h.y * 14.0 - 0.8 * time, 14.0);
        p.x += sin(time * 0.7 + i) * 0.8;
        c = vec3(0.75, 0.9, 1.1);
    } else if (style == 1 || style == 9) {
        p.y = mod(h.y * 10.0 + 0.35 * time, 10.0);
        c = vec3(0.35, 0.95, 0.85);
        size = 0.05;
    } else if (style == 2) {
        p.y = 1.0 + h.y * 8.0 + sin(time * 1.3 + i) * 1.2;
        c = mix(vec3(1.0, 0.4, 0.8), vec3(0.6, 0.5, 1.0), h.x);
    } else if (style == 3) {
        p.x = (h.x - 0.5) * 6.0;
        p.y = 0.3 + h.y * 4.0;
        c = vec3(1.0, 0.6, 0.25);
        size = 0.05;
    } else if (style == 5) {
        // Rain falling fast through the street's light.
        p.y = mod(h.y * 14.0 - 9.0 * time, 14.0);
        p.x = (h.x - 0.5) * 24.0;
        c = vec3(0.55, 0.6, 0.75);
        size = 0.03;
    } else if (style == 6) {
        // Spray torn off the swells.
        p.y = 0.5 + h.y * 6.0 + sin(time * 1.7 + i) * 0.8;
        p.x += 3.0 * sin(0.5 * time + i);
        c = vec3(0.7, 0.78, 0.82);
    } else if (style == 7 || style == 12) {
        // Pollen and spores drifting up through the light.
        p.y = mod(h.y * 9.0 + 0.3 * time, 9.0);
        p.x += sin(time * 0.5 + i) * 1.2;
        c = style == 7 ? vec3(1.0, 0.9, 0.55) : vec3(0.55, 1.0, 0.85);
        size = 0.045;
    } else if (style == 8 || style == 15) {
        // Dust turning in the lamplight.
        p.x = (h.x - 0.5) * 14.0;
        p.y = 0.5 + h.y * 7.0 + 0.3 * sin(0.4 * time + i);
        c = vec3(1.0, 0.8, 0.55);
        size = 0.035;
    } else if (style == 13) {
        // Glints of brass wheeling about the armillary.
        float a = h.x * 6.2831853 + 0.2 * time + journeyFrame[6].x;
        p = vec3(12.0 * h.y * sin(a), 1.0 + 10.0 * h.z, 16.0 + 12.0 * h.y * cos(a));
        c = vec3(1.0, 0.75, 0.4);
    } else if (style == 14) {
        // Sand streaming on the wind, low over the dunes.
        p.x = mod(h.x * 60.0 + 6.0 * time, 60.0) - 30.0;
        p.y = 0.2 + h.y * 2.5;
        c = vec3(1.0, 0.75, 0.5);
        size = 0.04;
    } else if (style == 4) {
        p.y = 0.6 + h.y * 4.0 + 0.4 * sin(time * 0.9 + i * 2.1);
        p.x = (h.x - 0.5) * 24.0;
        c = vec3(1.0, 0.85, 0.35);
    }
    // Storm water carries its motes along.
    vec2 flow = texture(flowField, clamp(vec2(p.x / 60.0 + 0.5, p.z / 120.0), 0.0, 1.0)).xy;
    p.xz += flow * 2.0;
    float kick = JOURNEY_KICK_FLASH;
    size *= 1.0 + 0.8 * kick + 0.4 * bands.w;

    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
    corner = corners[gl_VertexID % 6];
    vec4 clip = journeyProject(p, JOURNEY_ASPECT, time, JOURNEY_IMPACT, journeySway(JOURNEY_MOTION, bands));
    clip.xy += corner * size * journeyFocal * vec2(1.0 / max(JOURNEY_ASPECT, 0.1), 1.0) * 3.0;
    float fade = smoothstep(90.0, 50.0, z) * smoothstep(1.0, 4.0, z);
    moteColour = vec4(c * (0.6 + 0.8 * bands.z + kick) * fade * (0.6 + JOURNEY_GLOW), fade);
    gl_Position = clip;
}
