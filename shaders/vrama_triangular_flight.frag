#version 450 core
// Triangular Flight: flying through an endless run of triangular portals.
// Portal density packs the frames, architecture adds inner struts and wall
// panels, flight speed drives the flight, the bank rolls the view, reflection
// mirrors the frames in a glossy floor and fog swallows the far portals. The
// bass thickens the frames, kicks flare them, each beat lights a portal.

#include "vrama_procedural_world.glsl"

float triangleRadius(vec2 q)
{
    const vec2 n0 = vec2(0.0, -1.0), n1 = vec2(0.8660254, 0.5), n2 = vec2(-0.8660254, 0.5);
    return max(max(dot(q, n0), dot(q, n1)), dot(q, n2));
}

vec3 portals(vec2 q, float t, float density, float architecture, float fog, vec4 b)
{
    float r = max(triangleRadius(q), 0.01);
    float z = 0.5 / r;
    float coordinate = (z + t) * (0.4 + 2.2 * density);
    float frame = exp(-abs(fract(coordinate) - 0.5) * (60.0 - 25.0 * b.x) * 0.5 / (1.0 + 0.2 * z));
    float flash = exp(-abs(z - (1.0 - fract(beatPhase())) * 6.0) * 4.0) * beatFlash();
    float angle = worldAtan(q.y, q.x);
    float struts = exp(-abs(fract(angle * (1.0 + floor(architecture * 5.0)) / 6.2831853 * 3.0) - 0.5) * 40.0) * architecture;
    float panels = step(0.5, fract(z * 2.0 + t)) * architecture * 0.15;
    vec3 hue = worldPalette(floor(coordinate) * 0.09 + 0.55, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.1, 0.3, 0.6));
    vec3 c = hue * frame * (0.8 + 2.0 * kick()) * (1.0 + 0.8 * beatFlash()) + vec3(0.3, 0.5, 1.0) * (struts * 0.4 + panels) + vec3(1.0) * flash;
    return c * exp(-z * (0.05 + 0.35 * fog));
}

void main()
{
    float bank = (lanes[8].z * 0.5 - 0.42) * 1.2 * worldSin(worldTime() * 0.3) + motionCamera().x * 0.1;
    vec2 p = worldRotation(bank) * worldPoint();
    vec4 b = bands();
    float density = lanes[6].y, architecture = lanes[6].z;
    float speed = lanes[8].y * 0.5, reflection = lanes[8].w, fog = lanes[24].z;
    float t = worldTime() * (0.5 + 3.0 * speed) + motionPhases().x;

    vec3 color = vec3(0.01, 0.01, 0.025) + portals(p, t, density, architecture, fog, b);
    // A glossy floor below the portals mirrors them, rippled by the waveform.
    float floorLevel = -0.55;
    if (p.y < floorLevel) {
        vec2 mirrored = vec2(p.x + waveformThereAndBack(p.y * 2.0) * 0.02, 2.0 * floorLevel - p.y);
        color = color * 0.3 + portals(mirrored, t, density, architecture, fog, b) * reflection * 0.6;
    }
    // A pulse runs out through the portals: the frames it reaches light as
    // it passes, a triangle like theirs rather than a ring of its own.
    color *= 1.0 + pulseRings(vec2(triangleRadius(p), 0.0), vec2(0.0)) * 0.45;
    color *= 1.0 + cueDrives().x * 0.6 + 0.3 * b.w;
    emit(color * lanes[6].x * 1.2);
}
