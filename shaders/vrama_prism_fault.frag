#version 450 core
// Prism Fault: a wall of prismatic plates that cracks apart on the beat and
// slides back together. Plate scale sizes the plates, fracture depth widens
// the dark cracks between them, fault pressure how far the kicks throw them,
// reassembly how fast they settle back and dispersion how strongly their
// edges split the light into colour. The flow field shears the wall.

#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"

void main()
{
    vec2 p = worldPoint();
    vec4 b = bands();
    float plateScale = levelLane().y, fracture = levelLane().z;
    float pressure = parameterLane().y * 0.5, reassembly = parameterLane().z * 0.5, dispersion = parameterLane().w;
    float t = worldTime();

    vec2 flow = flowAt(uv).xy;
    vec2 q = (p + flow * 0.15) * (5.0 - 3.5 * plateScale);
#ifdef VRAMA_STYLE
    // The four cells around the nearest corner instead of all nine: a seed
    // sits in the middle of its cell, so the nearest plates are almost always
    // among them. One integer hash of the four corners places their seeds,
    // and squared distances rank them: a root for the two kept only.
    vec2 cell = floor(q - 0.5);
    uvec4 cornerHashes = latticeCornerHashes(cell);
    vec4 seedX = vec4(cornerHashes >> 16u) * (0.6 / 65536.0) + vec4(0.2, 1.2, 0.2, 1.2);
    vec4 seedY = vec4(cornerHashes & 0xFFFFu) * (0.6 / 65536.0) + vec4(0.2, 0.2, 1.2, 1.2);
    vec2 local = q - cell;
    vec4 dx = seedX - local.x, dy = seedY - local.y;
    vec4 squared = dx * dx + dy * dy;
    float nearest = 64.0, second = 64.0;
    vec2 nearestCell = cell, nearestOffset = vec2(0.0);
    for (int k = 0; k < 4; ++k) {
        float d = squared[k];
        if (d < nearest) { second = nearest; nearest = d; nearestCell = cell + vec2(k & 1, k >> 1); nearestOffset = vec2(dx[k], dy[k]); }
        else if (d < second) second = d;
    }
    nearest = sqrt(nearest);
    second = sqrt(second);
#else
    vec2 cell = floor(q);
    float nearest = 8.0, second = 8.0;
    vec2 nearestCell = cell, nearestOffset = vec2(0.0);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            vec2 c = cell + vec2(i, j);
            vec2 seed = c + 0.2 + 0.6 * hash22(c);
            float d = length(q - seed);
            if (d < nearest) { second = nearest; nearest = d; nearestCell = c; nearestOffset = seed - q; }
            else if (d < second) second = d;
        }
#endif
    float edge = second - nearest;
    // Fades as eighth powers rather than exponentials.
    float shock = pressure * (kick() + 0.6 * worldFade(fract(beatPhase()) * (1.0 + 6.0 * reassembly)));
    vec2 random = hash22(nearestCell * 1.7);
    float gap = 0.02 + 0.1 * fracture * (0.4 + shock);
    float plate = smoothstep(gap, gap + 0.04, edge);
    vec2 drift = (random - 0.5) * shock * 0.6;
    float facet = dot(normalize(nearestOffset + drift + 0.001), vec2(0.6, 0.8));
    float band = random.x + facet * 0.3 + t * 0.05 + b.y * 0.2;
    float split = 0.04 + 0.25 * dispersion;
#ifdef VRAMA_STYLE
    // Each channel keeps one phase of its own palette: one cosine apiece.
    vec3 prism = 0.5 + 0.5 * waveSin(6.2831853 * (band + vec3(0.0, split, 2.0 * split) + vec3(0.0, 0.33, 0.67)) + 1.5707963);
#else
    vec3 prism = vec3(worldPalette(band, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67)).r,
                      worldPalette(band + split, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67)).g,
                      worldPalette(band + 2.0 * split, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67)).b);
#endif
    vec3 color = prism * plate * (0.25 + 0.6 * (0.5 + 0.5 * facet)) * (0.7 + b.w);
    float rim = worldFade(abs(edge - gap - 0.03) * 40.0) * plate;
    color += vec3(1.0) * rim * dispersion * (0.3 + 1.5 * shock + b.z);
    color += vec3(1.0, 0.6, 0.3) * (1.0 - plate) * shock * 0.6;
    color = pulseLight(color, p, vec2(0.0), 0.45);
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * levelLane().x * 1.3);
}
