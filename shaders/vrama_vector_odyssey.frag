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
    p *= worldRotation(bank * 0.3);
    float horizon = 0.12;

    vec3 color = mix(vec3(0.02, 0.0, 0.06), vec3(0.2, 0.02, 0.22) * (1.0 + 1.2 * beatFlash()), exp(-abs(p.y - horizon) * 4.0));
    // Skyline from the spectrum.
    float column = floor((p.x + 2.0) * 24.0) / 96.0;
    float tower = spectrumAt(fract(column)) * 0.5 + 0.04 + 0.05 * hash11(floor((p.x + 2.0) * 24.0));
    if (p.y > horizon && p.y < horizon + tower)
        color += vec3(0.08, 0.2, 0.5) * (0.5 + 0.5 * step(0.5, hash21(floor(p * vec2(90.0, 60.0))))) * (0.4 + b.z);
    color += vec3(1.0, 0.3, 0.6) * exp(-abs(p.y - horizon - tower) * 120.0) * 0.3 * step(horizon, p.y);

    if (p.y < horizon) {
        float z = lanes[6].y * 2.4 / (horizon - p.y);          // distance down the road
        float x = p.x * z - bend * z * z * 0.04;                // lateral road coordinate, bending with the sweep
        float travel = motionPhases().x * 2.0 + t * (3.0 + 8.0 * lanes[8].y) * (1.0 + 0.6 * kick());
        float laneCount = 2.0 + 2.0 * floor(2.0 * lanes[6].z);
        float laneWidth = 1.4;
        float laneCoordinate = x / laneWidth + laneCount * 0.5;
        float fog = exp(-z * 0.03);
        float blur = 1.0 + z * 0.15;
        float edge = exp(-abs(abs(x) - laneCount * laneWidth * 0.5) * 14.0 / blur);
        float marking = exp(-abs(fract(laneCoordinate + 0.5) - 0.5) * 40.0 / blur)
                      * step(0.45, fract(z * 0.15 - travel * 0.15)) * step(abs(x), laneCount * laneWidth * 0.5 - 0.2);
        float grid = exp(-abs(fract(z * 0.1 - travel * 0.1) - 0.5) * 60.0 / blur) * 0.25;
        // Traffic: per lane a stream of cars, each a pair of lights.
        float laneIndex = floor(laneCoordinate);
        float forward = laneIndex < laneCount * 0.5 ? -1.0 : 1.0;
        float spacing = 9.0 - 5.0 * lanes[24].z;
        float along = z + forward * travel * 1.5 + hash11(laneIndex + 0.5) * 20.0;
        float carZ = (fract(along / spacing) - 0.5) * spacing;
        float inLane = fract(laneCoordinate) - 0.5;
        float pair = min(abs(inLane - 0.18), abs(inLane + 0.18));
        float car = exp(-(carZ * carZ) * 6.0 / blur) * exp(-pair * pair * 900.0 / blur)
                  * step(0.0, laneCoordinate) * step(laneCoordinate, laneCount);
        vec3 lightColor = forward < 0.0 ? vec3(1.0, 0.08, 0.06) : vec3(0.95, 0.95, 1.0);
        color = vec3(0.01, 0.0, 0.03) + vec3(0.05, 0.0, 0.08) * (1.0 - fog);
        color += vec3(0.1, 0.9, 1.0) * edge * fog * (0.6 + b.x * 1.5);
        color += vec3(1.0, 0.2, 0.9) * marking * fog * (0.3 + beatFlash() * 1.5);
        color += vec3(0.3, 0.1, 0.6) * grid * fog * (0.5 + kick());
        color += lightColor * car * fog * lanes[8].w * 3.0 * (0.5 + lanes[24].z);
        // The lights' glow on the wet road.
        color += lightColor * exp(-pair * 8.0) * exp(-abs(carZ) * 0.4) * 0.05 * fog * step(0.0, laneCoordinate) * step(laneCoordinate, laneCount);
    }
    color = pulseLight(color, p, vec2(0.0, horizon), 0.75);
    color *= 1.0 + cueDrives().x * 0.7;
    emit(color * lanes[6].x * 1.3);
}
