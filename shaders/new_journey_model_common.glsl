// What the model and shadow stages of a journey share: the vertex and
// instance records, the draw range's material block and the plant sway, and
// how one vertex of one instance is placed in the world.

// The model's vertex record and the instance's record arrive as attributes
// (a software rasteriser fetches those for many vertices at once, where it
// reads storage a vertex at a time). An animated model's frame is picked by
// where its vertex buffer is bound.
layout(location = 0) in vec4 vertexPosition;
layout(location = 1) in vec4 vertexNormal;
layout(location = 2) in vec2 vertexTexture;
layout(location = 3) in mat4 instanceTransform;
layout(location = 7) in vec4 instanceColour;
layout(location = 8) in vec4 instanceAnimation;   // kind, index, presence, phase

layout(std140, binding = 1) uniform JourneyFrameVertex { vec4 journeyFrame[22]; };
layout(std140, binding = 3) uniform JourneyMaterialVertex { vec4 journeyMaterial[5]; };
// The plants' sway, one record a plant, read at the instance's index modulo
// the count in the material block's lane 2 w. A uniform block, as a software
// rasteriser gathers a uniform record for many vertices at once where it
// reads storage one vertex at a time.
layout(std140, binding = 4) uniform JourneyPlantSway { vec4 plantSway[256]; };

#include "new_journey_common.glsl"

mat3 journeyAxisRotation(vec3 axis, float angle)
{
    vec3 a = normalize(axis + vec3(0.0, 1e-6, 0.0));
    float c = cos(angle), s = sin(angle), t = 1.0 - c;
    return mat3(t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y,
                t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x,
                t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c);
}

struct JourneyPlaced {
    vec3 world;
    vec3 normal;
    vec2 uv;
    vec4 tint;
    vec4 animation;
};

// This vertex of instance `instance`: turning parts about their pivot,
// swaying plants and billowing cloth.
JourneyPlaced journeyPlace(int instance)
{
    int style = JOURNEY_STYLE;
    float time = JOURNEY_TIME;
    vec4 bands = JOURNEY_BANDS;

    vec3 p = vertexPosition.xyz;
    vec3 n = vertexNormal.xyz;
    float rotation = journeyMaterial[3].w;
    // Only the night train's wheels and Clockwork Sky's armillary turn; no
    // other journey's models name a turning part, so their vertices skip it.
    if ((style == 3 || style == 13) && rotation > 0.5) {
        // Clockwork Sky's rings and needles also follow the mechanism's phase.
        float angle = journeyMaterial[4].w * time;
        if (style == 13) angle += rotation > 2.5 ? journeyFrame[6].x : rotation < 1.5 ? 2.0 * journeyFrame[6].x : 0.0;
        mat3 turn = journeyAxisRotation(journeyMaterial[4].xyz, angle);
        p = journeyMaterial[3].xyz + turn * (p - journeyMaterial[3].xyz);
        n = turn * n;
    }
    if (style == 2) {
        // Ribbons billow along their length with the mids and ripple on onsets.
        float w = sin(2.2 * p.y + 1.7 * time + float(instance)) * (0.25 + 0.6 * bands.y) +
                  0.3 * exp(-3.0 * max(journeyFrame[5].y, 0.0)) * sin(6.0 * p.y);
        p.x += w * 0.4 * p.y;
        p.z += 0.3 * w;
    }
    // Each kind's motion is compiled only into the journeys whose layouts give it.
    int kind = int(instanceAnimation.x + 0.5);
    if (style == 7 && kind == 7) {
        // Butterfly wings beat about the body.
        float beat = 0.7 * sin(14.0 * time + 2.3 * instanceAnimation.y) * sign(p.x);
        mat3 flap = journeyAxisRotation(vec3(0.0, 0.0, 1.0), beat);
        p = flap * p;
        n = flap * n;
    } else if (style == 9 && kind == 10) {
        // The whale's body undulates from its stroke, most toward the flukes.
        p.y += 0.05 * sin(5.0 * p.z - 2.0 * time - instanceAnimation.y) * smoothstep(0.3, -0.6, p.z);
    } else if (kind == 2 && style == 8) {
        // Loose pages curl and flutter as they rise.
        p.y += 0.06 * sin(9.0 * p.x + 4.0 * time + instanceAnimation.y) + 0.05 * p.z * p.z * 4.0;
    } else if (style == 15 && kind == 25) {
        // The clapper swings inside its bell.
        mat3 swing = journeyAxisRotation(vec3(0.0, 0.0, 1.0), instanceAnimation.w);
        p = swing * p;
        n = swing * n;
    } else if (style == 12 && kind == 22) {
        // Mushroom caps breathe with the low band.
        p.xz *= 1.0 + 0.06 * bands.x * smoothstep(0.2, 0.6, p.y) * sin(1.5 * time + instanceAnimation.y);
    }
    // Only the journeys whose plants sway (the reef, the ribbons, the
    // Archive, the mycelium forest) move their sway; every other journey's
    // displacements stay zero, so its vertices skip the read.
    if (style == 1 || style == 2 || style == 8 || style == 12) {
        int plants = int(journeyMaterial[2].w);
        vec4 sway = plants > 0 ? plantSway[instance % plants] : vec4(0.0);
        p.xz += sway.xy * max(p.y, 0.0);
    }

    JourneyPlaced out_;
    out_.world = (instanceTransform * vec4(p, 1.0)).xyz;
    out_.normal = normalize(mat3(instanceTransform) * n + vec3(0.0, 1e-5, 0.0));
    out_.uv = vertexTexture;
    out_.tint = instanceColour;
    out_.animation = instanceAnimation;
    return out_;
}
