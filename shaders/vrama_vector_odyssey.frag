#version 450 core
// Vector Odyssey: neon traffic bending through the night. A road runs to the
// horizon in glowing vector lines; it bends with the sweep value (L25 x) and
// banks with the camera; streams of head- and tail-lights race along its lanes
// at the cruise speed, pushed by each kick; the skyline above the horizon is
// the live spectrum, and every beat pulses the lane markings.

#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float t = worldTime();
    float bend = (lanes[25].x - 0.5) * 2.0;
    float bank = (lanes[25].z - 0.34) * 0.6 + motionCamera().x * 0.1;
    p *= rotation(bank * 0.3);
    float horizon = 0.12;

    vec3 color = mix(vec3(0.02, 0.0, 0.06), vec3(0.2, 0.02, 0.22), exp(-abs(p.y - horizon) * 4.0));
    // Skyline from the spectrum.
    float column = floor((p.x + 2.0) * 24.0) / 96.0;
    float tower = spectrumAt(fract(column)) * 0.5 + 0.04 + 0.05 * hash11(floor((p.x + 2.0) * 24.0));
    if (p.y > horizon && p.y < horizon + tower)
        color += vec3(0.08, 0.2, 0.5) * (0.5 + 0.5 * step(0.5, hash21(floor(p * vec2(90.0, 60.0))))) * (0.4 + b.z);
    color += vec3(1.0, 0.3, 0.6) * exp(-abs(p.y - horizon - tower) * 120.0) * 0.3 * step(horizon, p.y);

    if (p.y < horizon) {
        float z = lanes[6].y * 0.3 / (horizon - p.y);           // distance down the road
        float x = p.x * z - bend * z * z * 0.05;                // lateral road coordinate, bending with the sweep
        float travel = motionPhases().x * 2.0 + t * (4.0 + 10.0 * lanes[8].y) * (1.0 + 0.5 * kick());
        float laneCount = 2.0 + floor(4.0 * lanes[6].z);
        float laneCoordinate = x / 1.2 + laneCount * 0.5;
        float fog = exp(-z * 0.05);
        float edge = exp(-abs(abs(x) - laneCount * 0.6) * 8.0 / (1.0 + z * 0.05));
        float marking = exp(-abs(fract(laneCoordinate) - 0.5) * 30.0 / (1.0 + z * 0.08))
                      * step(0.5, fract(z * 0.2 + travel * 0.2)) * step(abs(x), laneCount * 0.6);
        float grid = exp(-abs(fract(z * 0.25 + travel * 0.25) - 0.5) * 40.0) * 0.2;
        // Traffic: per lane a stream of light pairs.
        float laneIndex = floor(laneCoordinate);
        float forward = laneIndex < laneCount * 0.5 ? -1.0 : 1.0;
        float spacing = 6.0 - 3.0 * lanes[24].z;
        float carZ = fract((z + forward * travel * 0.8 + hash11(laneIndex) * 10.0) / spacing);
        float car = exp(-abs(carZ - 0.5) * 60.0) * exp(-abs(fract(laneCoordinate) - 0.5) * 6.0)
                  * step(0.0, laneCoordinate) * step(laneCoordinate, laneCount);
        vec3 lightColor = forward < 0.0 ? vec3(1.0, 0.12, 0.1) : vec3(0.9, 0.95, 1.0);
        color = vec3(0.01, 0.0, 0.03) * fog;
        color += vec3(0.1, 0.9, 1.0) * edge * fog * (0.6 + b.x);
        color += vec3(1.0, 0.2, 0.9) * marking * fog * (0.5 + beatFlash() * 1.5);
        color += vec3(0.3, 0.1, 0.6) * grid * fog;
        color += lightColor * car * fog * lanes[8].w * 3.0 * (0.5 + lanes[24].z);
    }
    color += vec3(1.0, 0.4, 0.8) * pulseRings(p, vec2(0.0, horizon)) * 0.5;
    color *= 1.0 + cueDrives().x * 0.7;
    emit(color * lanes[6].x * 1.3);
}
