#version 450 core
// The forest's sky: a day gradient from the zenith colour to a warm horizon,
// the sun's disc and halo by day, the moon and a scatter of stars by night.
// The frame's colours and the ray's angles to the sun and the moon come from
// the vertex stage (vrama_tree_fullscreen_vertex), so a pixel reads no block.

layout(location = 0) in vec3 skyRay;
layout(location = 1) in vec2 lightDots;
layout(location = 2) flat in vec3 zenithColour;
layout(location = 3) flat in vec3 horizonColour;
layout(location = 4) flat in vec3 sunColour;
layout(location = 5) flat in vec2 nightLights;
layout(location = 0) out vec4 color;

void main()
{
    float inverseLength = inversesqrt(dot(skyRay, skyRay));
    vec3 ray = skyRay * inverseLength;
    float height = ray.y;
    vec3 sky = mix(horizonColour, zenithColour, smoothstep(-0.05, 0.55, height));

    // llvmpipe works out both sides of every choice a pixel makes, so the
    // sky makes none: the disc and halo are worked out everywhere, as cheaply
    // as they come. Near the disc x^900 is e^(900 ln x), and ln x is x − 1
    // there to well within a pixel's worth.
    float sunAngle = max(lightDots.x * inverseLength, 0.0);
    float h4 = sunAngle * sunAngle;
    h4 *= h4;
    float disc = exp2(1298.4 * (sunAngle - 1.0)) * 12.0;
    sky += sunColour * (disc + h4 * h4 * h4 * 0.35);

    // The moon (a unit vector in its lane) and its glow, dark by day.
    float moonAngle = max(lightDots.y * inverseLength, 0.0);
    float moonDisc = smoothstep(0.9992, 0.9996, moonAngle);
    float g4 = moonAngle * moonAngle;
    g4 *= g4;
    float g16 = g4 * g4;
    g16 *= g16;
    sky += (vec3(0.75, 0.8, 0.9) * moonDisc + vec3(0.05, 0.07, 0.12) * g16 * g4) * nightLights.y;

    // Stars on a fixed lattice of directions, only high enough and only at
    // night. One cell in 286 holds a star, picked by an integer hash (cheaper
    // per pixel than a sine's).
    uvec3 cell = uvec3(ivec3(floor(ray * 140.0)) + 256);
    uint h = (cell.x * 73856093u) ^ (cell.y * 19349663u) ^ (cell.z * 83492791u);
    h = (h ^ (h >> 13)) * 1274126177u;
    float star = (h >> 8) < 58720u ? 1.0 : 0.0;
    sky += vec3(star * nightLights.x * smoothstep(0.05, 0.3, height));

    // Below the horizon the sky darkens into the forest's haze.
    sky *= mix(0.55, 1.0, smoothstep(-0.25, 0.0, height));
    color = vec4(sky, 1.0);
}
