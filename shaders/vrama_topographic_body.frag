#version 450 core
// Topographic Body: a figure drawn only in contour lines, as on a relief map,
// its slices drifting through it. Definition sharpens the figure out of the
// terrain, contour density packs the lines, slice drift moves them through
// the body, line weight thickens them and aura haloes the figure. The bass
// makes it breathe, kicks and beats brighten the lines, the waveform wavers
// the outer contours.

#include "vrama_procedural_world.glsl"

float blob(vec2 p, vec2 centre, vec2 radius) { vec2 d = (p - centre) / radius; return exp(-dot(d, d)); }

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float definition = lanes[6].y, density = lanes[6].z;
    float drift = lanes[8].y * 0.5, weight = lanes[8].z * 0.5, aura = lanes[8].w;
    float t = worldTime();

    float breath = 1.0 + 0.06 * b.x + 0.04 * worldSin(t * 0.8);
    vec2 headSway = vec2(worldSin(t * 0.5), worldCos(t * 0.4)) * 0.03;
    vec2 q = p / breath;
    float body = blob(q, vec2(0.0, 0.55) + headSway, vec2(0.17, 0.2))
               + blob(q, vec2(0.0, 0.05), vec2(0.3, 0.42))
               + 0.8 * blob(q, vec2(0.0, -0.55), vec2(0.26, 0.35))
               + 0.6 * blob(q, vec2(-0.38, 0.1 + 0.05 * worldSin(t)), vec2(0.1, 0.38))
               + 0.6 * blob(q, vec2(0.38, 0.1 - 0.05 * worldSin(t)), vec2(0.1, 0.38));
    float terrain = fbm(p * 2.0 + t * 0.05) * 0.6;
    float height = mix(terrain, body * 1.2 + terrain * 0.2, 0.3 + 0.7 * definition);
    height += waveformThereAndBack(p.x * 0.3 + 0.5) * 0.04 * (1.0 - body);

    float levels = 6.0 + 30.0 * density;
    float coordinate = height * levels - t * (0.2 + 2.0 * drift);
    float distanceToLine = abs(fract(coordinate) - 0.5);
    float width = fwidth(coordinate) * (0.6 + 2.5 * weight);
    float line = 1.0 - smoothstep(0.0, width + 0.02, distanceToLine);
    float figure = smoothstep(0.3, 0.7, body);

    vec3 lineColor = mix(vec3(0.2, 0.5, 0.8), vec3(1.0, 0.55, 0.3), figure);
    vec3 color = vec3(0.01, 0.012, 0.02) + lineColor * line * (0.35 + 0.8 * figure) * (0.8 + 1.2 * kick() + 0.5 * beatFlash() + b.y);
    color += vec3(0.9, 0.4, 0.7) * aura * exp(-abs(body - 0.35) * 6.0) * (0.15 + 0.4 * b.w);
    color = pulseLight(color, p, vec2(0.0, 0.05), 0.45);
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * lanes[6].x * 1.3);
}
