#version 450 core
// Fractal Pulse: a kaleidoscopic fractal that folds and breathes with the
// music. Recursion depth deepens each fold's zoom, iterations add folds,
// pulse rate sets its breathing, symmetry the mirror count, fold how far each
// fold shifts, colour phase the palette. Kicks and beats punch the pulse, the
// bands tint the orbit lines.

#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float recursion = lanes[6].y, iterations = lanes[6].z;
    float pulseRate = lanes[8].y * 0.5, symmetry = lanes[8].z * 0.5, fold = lanes[8].w;
    float colorPhase = lanes[24].w;
    float t = worldTime();

    float breath = 0.5 + 0.5 * worldSin(t * (0.5 + 4.0 * pulseRate));
    float punch = 0.5 * kick() + 0.3 * beatFlash();
    vec2 q = p * (1.3 - 0.25 * punch);
    float sectors = 3.0 + floor(symmetry * 7.0 + 0.5);
    float wedge = 6.2831853 / sectors;
    float a = mod(worldAtan(q.y, q.x) + t * 0.05, wedge) - 0.5 * wedge;
    q = vec2(worldCos(a), abs(worldSin(a))) * length(q);

    int count = 3 + int(iterations * 4.0 + 0.5);
    float scale = 1.35 + 0.35 * recursion + 0.12 * breath;
    float zoom = 1.0;
    float trap = 1e3, orbit = 0.0;
    mat2 turn = worldRotation(0.4 + fold * 1.3 + 0.1 * worldSin(t * 0.3));
    for (int i = 0; i < 7; ++i) {
        if (i >= count) break;
        q = abs(q) - vec2(0.35 + 0.35 * fold, 0.25) * (0.8 + 0.2 * breath);
        q = turn * q * scale;
        zoom *= scale;
        float d = abs(length(q) - (0.6 + 0.2 * b.x)) / zoom;
        if (d < trap) { trap = d; orbit = float(i); }
    }
    float line = exp(-trap * (260.0 - 120.0 * punch));
    float body = exp(-length(q) / zoom * 30.0);
    vec3 hue = worldPalette(orbit * 0.12 + colorPhase + t * 0.03, vec3(0.5), vec3(0.5), vec3(1.0, 0.9, 0.8), vec3(0.0, 0.25, 0.55));
    vec3 color = hue * line * (0.8 + 1.5 * b.w + 1.5 * punch) + hue.zxy * body * 0.6;
    color += vec3(0.05, 0.03, 0.1) * (1.0 - length(p) * 0.4);
    color = pulseLight(color, p, vec2(0.0), 0.45);
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * lanes[6].x * 1.2);
}
