#version 450 core
// High-altitude sky: deep blue overhead paling to the horizon, the sun with
// its glare, a range of distant Himalayan peaks catching the light, and banks
// of cloud drifting below and around them. The mids thicken the clouds' glow,
// kicks flash the glare and onsets make the ice crystals in the air glint.

#include "vrama_summit_common.glsl"

layout(location = 0) in vec3 direction;
layout(location = 1) flat in vec3 sunDirection;
layout(location = 2) flat in vec3 sunColour;
layout(location = 0) out vec4 colour;

float fbm(vec2 p)
{
    float value = 0.0, amplitude = 0.5;
    for (int i = 0; i < 3; ++i) {
        value += amplitude * runNoise(p);
        p = p * 2.03 + vec2(17.1, 9.2);
        amplitude *= 0.5;
    }
    return value;
}

// Value noise with its gradient: (value, d/dx, d/dy).
vec3 noiseWithSlope(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    vec2 dw = 6.0 * f * (1.0 - f);
    uint ix = uint(int(i.x)), iy = uint(int(i.y));
    float a = runRandom(ix * 1973u ^ iy * 9277u);
    float b = runRandom((ix + 1u) * 1973u ^ iy * 9277u);
    float c = runRandom(ix * 1973u ^ (iy + 1u) * 9277u);
    float d = runRandom((ix + 1u) * 1973u ^ (iy + 1u) * 9277u);
    float k = a - b - c + d;
    return vec3(a + (b - a) * w.x + (c - a) * w.y + k * w.x * w.y,
                dw * vec2(b - a + k * w.y, c - a + k * w.x));
}

void main()
{
    vec3 ray = normalize(direction);
    vec3 sun = sunDirection;
    float elevation = ray.y;
    float progress = summit.lane[3].x;

    vec3 zenith = mix(vec3(0.05, 0.16, 0.42), vec3(0.08, 0.22, 0.5), summit.lane[1].w * 0.5);
    vec3 horizon = mix(vec3(0.62, 0.75, 0.9), vec3(0.95, 0.72, 0.55), smoothstep(0.75, 1.0, progress));
    vec3 sky = mix(horizon, zenith, pow(clamp(elevation * 1.4 + 0.08, 0.0, 1.0), 0.6));

    float sunDot = max(dot(ray, sun), 0.0);
    float kickFlash = summit.lane[6].w * exp(-summit.lane[6].z * 3.0);
    // Both sun powers from one logarithm.
    float sunLog = log2(max(sunDot, 1e-6));
    sky += sunColour * (smoothstep(0.9996, 0.9998, sunDot) * 12.0 + exp2(400.0 * sunLog) * 1.5 +
                                exp2(12.0 * sunLog) * (0.2 + 0.35 * kickFlash));

    // Distant peaks: a jagged horizon of ridges, lit on their sun side.
    float azimuth = atan(ray.x, ray.z);
    float peaks = 0.03 + 0.09 * fbm(vec2(azimuth * 3.0, 0.0)) + 0.12 * pow(fbm(vec2(azimuth * 7.0 + 3.0, 1.0)), 2.0);
    peaks += 0.06 * exp(-pow((azimuth - 0.35) * 5.0, 2.0));   // one great summit ahead and to the right
    if (elevation < peaks) {
        // The range's faces as a relief of spurs and gullies, lit by the sun
        // from its side: the light follows the relief's slope, worked out
        // with the relief rather than thresholded, so the faces shade as
        // rock and snow do at a distance instead of breaking into patches.
        vec2 q = vec2(azimuth * 13.0, elevation * 10.0 - azimuth * 2.0);
        vec3 spur = noiseWithSlope(q);
        float side = spur.x * 2.0 - 1.0;
        vec3 relief = vec3(1.0 - abs(side), -2.0 * sign(side) * spur.yz) +
                      0.4 * noiseWithSlope(q * vec2(2.3, 3.1) + vec2(5.3, 1.7)) * vec3(1.0, 2.3, 3.1);
        vec2 toSun = normalize(vec2(-sun.x, 0.35));
        float sunSide = smoothstep(-1.2, 1.2, dot(relief.yz, toSun));
        float steep = length(relief.yz);
        float snowLine = smoothstep(peaks - 0.09, peaks - 0.02, elevation);
        vec3 rock = vec3(0.25, 0.3, 0.4);
        vec3 snow = mix(vec3(0.62, 0.72, 0.9), vec3(1.0, 0.97, 0.94) * sunColour * 0.85, sunSide);
        float cover = clamp(0.3 + 0.65 * snowLine + 0.5 * relief.x - 0.3 * smoothstep(1.5, 3.0, steep), 0.0, 1.0);
        vec3 mountain = mix(rock, snow, cover);
        // The air between thickens down the faces, towards the valleys' mist.
        sky = mix(mountain, horizon, 0.38 + 0.22 * smoothstep(0.0, 0.25, peaks - elevation));
    }

    // Cloud banks: layered, moving with the wind and the run.
    vec2 cloudUV = vec2(azimuth * 4.0 + summit.lane[0].x * 0.01, elevation * 14.0);
    float bank = fbm(cloudUV + vec2(summit.lane[0].y * 0.0005, 0.0));
    float layer = exp(-pow((elevation - 0.02) * 9.0, 2.0)) + 0.5 * exp(-pow((elevation - 0.2) * 6.0, 2.0));
    float cloud = smoothstep(0.45, 0.8, bank) * layer;
    vec3 cloudColour = mix(vec3(0.75, 0.8, 0.9), vec3(1.05, 1.0, 0.95) * sunColour, sunDot * sunDot * sunDot) *
                       (0.9 + 0.3 * summit.lane[1].y * summit.lane[5].w);
    sky = mix(sky, cloudColour, clamp(cloud, 0.0, 0.9));

    // Ice crystals in the air glint with onsets and the highs.
    vec2 cell = floor(ray.xy * 180.0 / max(ray.z, 0.2));
    float crystal = step(0.996, runRandom(uint(int(cell.x) * 7919 + int(cell.y) * 104729) ^ uint(summit.lane[0].x * 4.0)));
    sky += vec3(0.9, 0.95, 1.0) * crystal * (summit.lane[2].y + summit.lane[1].z * 0.6);

    colour = vec4(sky * summitBandLight(), 1.0);
}
