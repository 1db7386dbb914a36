#version 450 core
// Places each instance of a sourced part in the layer's camera (at the
// origin, looking along +z, the ground 0.9 below) and lights nothing: the
// fragment stage does that.
//   grass: a meadow of tufts from the foot of the picture to the distance,
//          swaying with the bands and the drive a, the wind rolling across;
//   fish: a small school orbiting the centre, weaving up and down;
//   encounter rocks: tumbling past by style (floating pairs over mercury,
//          spiralling into the event horizon, rolling over the dunes,
//          bobbing on the lava sea);
//   seabed rocks and statues: standing along the road, passing with the
//          journey d and the travel c.
// An event in e lifts and shakes everything a little.

#include "vrama_source_layer.glsl"

layout(std140, binding = 1) uniform SourceLayerDraw { SourceLayerRecord draw; };

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 textureCoordinate;

layout(location = 0) out vec3 worldNormal;
layout(location = 1) out vec2 uv;
layout(location = 2) out float viewDepth;
layout(location = 3) out float heightInPart;
layout(location = 4) out float instanceShade;

mat3 turnY(float a) { float c = cos(a), s = sin(a); return mat3(c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c); }
mat3 turnX(float a) { float c = cos(a), s = sin(a); return mat3(1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c); }
mat3 turnZ(float a) { float c = cos(a), s = sin(a); return mat3(c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0); }

void main()
{
    float a = draw.driveAndBands.x;
    vec3 bands = draw.driveAndBands.yzw;
    float style = draw.frame.y;
    float travel = draw.frame.z, journey = draw.frame.w;
    float kind = draw.part.y, count = max(draw.part.z, 1.0);
    float i = float(gl_InstanceID);
    float h1 = layerHash(i + 17.0 * kind), h2 = layerHash(i * 1.7 + 3.1), h3 = layerHash(i * 2.3 + 7.7);
    float flare = clamp(draw.event.x, 0.0, 4.0);

    vec3 local = (position - draw.partCenter.xyz) * draw.part.x;
    vec3 n = normal;
    heightInPart = clamp(local.y / max(draw.part.x * 0.5, 1e-4), 0.0, 1.0);
    mat3 turn = mat3(1.0);
    vec3 place;
    float size = 1.0;

    if (kind == 1.0) {
        // Grass: rows across the field, staggered, denser toward the camera.
        float columns = 16.0;
        float row = floor(i / columns), column = mod(i, columns);
        float rows = ceil(count / columns);
        float depth = 1.3 + 7.5 * pow((row + h2) / rows, 1.3);
        float across = ((column + 0.5 + 0.8 * (h1 - 0.5)) / columns - 0.5) * 2.2 * depth;
        place = vec3(across, -0.9, depth);
        size = 0.8 + 0.6 * h3 + 0.5 * bands.x;
        turn = turnY(6.2831 * h1);
        // The wind: a gust rolling across the field, stronger with the bass.
        float gust = sin(a * 1.3 + place.z * 0.9 - place.x * 0.4 + 6.2831 * h2);
        float bend = (0.08 + 0.22 * bands.x + 0.1 * bands.y) * gust + 0.12 * flare * sin(a * 7.0 + h3 * 6.2831);
        float lift = local.y / max(draw.part.x, 1e-4);
        local.x += bend * lift * lift;
        local.z += 0.5 * bend * lift * lift;
    } else if (kind == 2.0) {
        // Fish: an orbit round the centre of the picture, each weaving.
        float angle = a * 0.7 + i * 6.2831 / count;
        float radius = 1.15 + 0.2 * sin(a * 0.9 + i);
        place = vec3(radius * cos(angle), 0.25 * sin(a * 2.1 + i * 2.0) + 0.1 * bands.y, 4.0 + radius * sin(angle));
        // Heading along the orbit (the model faces +z), banking into the turn.
        turn = turnY(-angle) * turnZ(0.35 + 0.2 * sin(a * 3.0 + i));
        local.x += 0.04 * sin(a * 9.0 + local.z * 12.0) * (0.5 - local.z);   // the tail's beat
        size = 1.0 + 0.3 * bands.x;
    } else if (kind == 3.0) {
        float spin = a * (0.3 + 0.5 * h3) + h1 * 6.2831;
        turn = turnX(spin) * turnY(spin * 0.7 + h2 * 6.2831);
        size = 0.35 + 0.55 * h3;
        if (style == 4.0) {
            // Drawn in toward the hole, round and round, and out again.
            float fall = fract(a * 0.05 + h1);
            float angle = a * 0.6 / (0.3 + fall) + h2 * 6.2831;
            float radius = 0.6 + 3.2 * (1.0 - fall);
            place = vec3(radius * cos(angle), 0.35 * radius * sin(angle) * 0.5 + 0.3 * (h3 - 0.5), 6.0 + radius * sin(angle));
            size *= 0.4 + 0.6 * (1.0 - fall);
        } else if (style == 6.0) {
            // Bobbing on the lava sea, drifting toward the camera.
            float z = 1.5 + mod(10.0 * h1 - a * (0.3 + 0.2 * h2), 10.0);
            place = vec3((h2 - 0.5) * 1.6 * z, -0.85 + 0.12 * sin(a * 1.5 + i * 1.3) + 0.2 * bands.x, z);
        } else if (style == 5.0) {
            // Rolling over the dunes.
            float z = 1.5 + mod(12.0 * h1 - a * (0.5 + 0.3 * h2), 12.0);
            place = vec3((h2 - 0.5) * 1.8 * z, -0.9 + 0.5 * size * 0.5, z);
            turn = turnX(-a * 1.5 * (0.5 + 0.3 * h2)) * turnY(h3 * 6.2831);
        } else {
            // Floating in pairs over the mercury, slowly turning.
            place = vec3((h1 - 0.5) * 5.0, 0.5 * sin(a * 0.4 + i * 1.7) + 0.2, 3.5 + 3.0 * h2);
        }
    } else {
        // Seabed rocks and statues along the road, coming past with the journey.
        float spacing = kind == 4.0 ? 9.0 : 2.2;
        float span = spacing * count;
        float z = 1.2 + mod(i * spacing + 7.0 * h1 - 4.0 * journey - travel, span);
        float side = (mod(i, 2.0) < 1.0 ? -1.0 : 1.0) * (kind == 4.0 ? 2.1 : 1.0 + 2.5 * h2);
        place = vec3(side, -0.9, z);
        turn = turnY(kind == 4.0 ? (side < 0.0 ? 0.8 : -0.8) : 6.2831 * h3);
        size = kind == 4.0 ? 1.6 : 0.6 + 0.9 * h3;
    }

    place.y += 0.08 * flare * sin(a * 11.0 + i * 3.0);
    vec3 world = place + turn * (local * size);
    worldNormal = turn * n;
    uv = textureCoordinate;
    instanceShade = 0.8 + 0.4 * h3;
    viewDepth = world.z;

    // A perspective of about 60° down the picture's height.
    float focal = 1.7;
    float aspect = max(draw.frame.x, 1e-3);
    float near = 0.1, far = 40.0;
    // Depth runs 0 at the near plane to 1 at the far one.
    float clipZ = world.z * far / (far - near) - far * near / (far - near);
    gl_Position = vec4(world.x * focal / aspect, world.y * focal, clipZ, world.z);
}
