#version 450 core
// Impossible Machine: two planes of interlocking gears that ratchet round on
// the beat. Mechanical depth brings the back plane forward, mechanism density
// packs the gears, coupling sets how far each turn drives its neighbours,
// ratchet how sharply the gears jump beat by beat instead of turning smoothly,
// pressure the heat glowing through the gaps. Kicks jolt the gears, the bass
// feeds the glow.

#include "vrama_procedural_world.glsl"

vec2 gearPlane(vec2 p, float size, float turn, float teeth)
{
    vec2 q = p / size;
    vec2 cell = floor(q);
    vec2 local = fract(q) - 0.5;
    float direction = mod(cell.x + cell.y, 2.0) * 2.0 - 1.0;   // neighbours turn against each other
    float angle = worldAtan(local.y, local.x) + direction * turn;
    float r = length(local);
    float outline = 0.38 + 0.05 * smoothstep(-0.2, 0.2, worldSin(angle * teeth));
    float solid = smoothstep(outline + 0.01, outline - 0.01, r) * smoothstep(0.07, 0.09, r);
    float spokes = smoothstep(0.8, 0.95, abs(worldCos(angle * 3.0))) * step(r, 0.3);
    float body = max(solid - step(r, 0.28) * (1.0 - spokes), 0.0);
    return vec2(body, r);
}

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float depth = lanes[6].y, density = lanes[6].z;
    float coupling = lanes[8].y * 0.5, ratchet = lanes[8].z * 0.5, pressure = lanes[8].w;
    float t = worldTime();

    float beat = beatPhase();
    float stepped = floor(beat) + smoothstep(0.0, 0.15, fract(beat));
    float smoothTurn = beat;
    float turn = mix(smoothTurn, stepped, ratchet) * (0.3 + 0.9 * coupling) * 0.7854 + 0.15 * kick();
    float teeth = 10.0;
    float size = 0.95 - 0.55 * density;

    vec2 back = gearPlane(p * (1.6 - 0.5 * depth) + vec2(0.5 * size, t * 0.02), size, -turn * 0.7, teeth);
    vec2 front = gearPlane(p + vec2(0.0, t * 0.02), size, turn, teeth);

    vec3 glow = vec3(1.0, 0.45, 0.1) * pressure * (0.2 + 0.8 * b.x + 0.8 * kick()) * (0.6 + 0.4 * fbm(p * 3.0 + t * 0.5));
    vec3 color = glow * 0.5;
    color = mix(color, vec3(0.18, 0.16, 0.14) * (0.4 + 0.6 * depth) * (1.0 - back.y), back.x);
    vec3 brass = vec3(0.75, 0.55, 0.3) * (0.4 + 0.6 * (1.0 - front.y * 1.5)) * (0.7 + 0.5 * b.y + 0.4 * beatFlash());
    color = mix(color, brass, front.x);
    color = pulseLight(color, p, vec2(0.0), 0.45);
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * lanes[6].x * 1.3);
}
