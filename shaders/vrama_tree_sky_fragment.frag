#version 450 core
// The forest's sky: a day gradient from the zenith colour to a warm horizon,
// the sun's disc and halo by day, the moon and a scatter of stars by night.

#define TREE_FRAME_BINDING 16
#define TREE_FRAME_BLOCK TreeSkyFrame
#include "tree_world_common.glsl"

layout(location = 0) in vec3 skyRay;
layout(location = 0) out vec4 color;

void main()
{
    vec3 ray = normalize(skyRay);
    float height = ray.y;
    float night = tree.lanes[7].w;
    vec3 zenith = tree.lanes[7].xyz;
    vec3 horizon = tree.lanes[8].xyz + zenith * 0.6;
    vec3 sky = mix(horizon, zenith, smoothstep(-0.05, 0.55, height));

    // llvmpipe works out both sides of every choice a pixel makes, so the
    // sky makes none: the disc and halo are worked out everywhere, as cheaply
    // as they come. Near the disc x^900 is e^(900 ln x), and ln x is x − 1
    // there to well within a pixel's worth.
    vec3 sun = treeSun();
    float sunAngle = max(dot(ray, sun), 0.0);
    float day = tree.lanes[4].w;
    float h4 = sunAngle * sunAngle;
    h4 *= h4;
    float disc = exp2(1298.4 * (sunAngle - 1.0)) * 12.0;
    sky += tree.lanes[6].xyz * (disc + h4 * h4 * h4 * 0.35) * (0.2 + day);

    // The moon (a unit vector in its lane) and its glow, dark by day.
    float moonLight = tree.lanes[5].w;
    float moonAngle = max(dot(ray, tree.lanes[5].xyz), 0.0);
    float moonDisc = smoothstep(0.9992, 0.9996, moonAngle);
    float g4 = moonAngle * moonAngle;
    g4 *= g4;
    float g16 = g4 * g4;
    g16 *= g16;
    sky += (vec3(0.75, 0.8, 0.9) * moonDisc + vec3(0.05, 0.07, 0.12) * g16 * g4) * moonLight;

    // Stars on a fixed lattice of directions, only high enough and only at
    // night. One cell in 286 holds a star, picked by an integer hash (cheaper
    // per pixel than a sine's).
    uvec3 cell = uvec3(ivec3(floor(ray * 140.0)) + 256);
    uint h = (cell.x * 73856093u) ^ (cell.y * 19349663u) ^ (cell.z * 83492791u);
    h = (h ^ (h >> 13)) * 1274126177u;
    float star = (h >> 8) < 58720u ? 1.0 : 0.0;
    sky += vec3(star * night * smoothstep(0.05, 0.3, height) * 0.8);

    // Below the horizon the sky darkens into the forest's haze.
    sky *= mix(0.55, 1.0, smoothstep(-0.25, 0.0, height));
    color = vec4(sky, 1.0);
}
