#version 450 core
// Data Ascension: rising through a city of data. Towers traced with circuits
// and lit windows fall away below as the camera climbs; cranes swing on the
// rooftops. City depth adds rows of towers behind, circuit density packs the
// traces, the camera's rise ("craneSpeed") sets how fast it climbs and swings
// the cranes, perspective spreads the near towers,
// window energy lights the windows, haze veils the far rows, traffic runs
// signals along the traces and the bank tilts the view. The bass lights the
// windows, kicks flash the signals.

#include "vrama_procedural_world.glsl"

void main()
{
    float bank = (lanes[25].y - 0.38) * 0.5 + motionCamera().x * 0.05;
    vec2 p = worldRotation(bank) * worldPoint();
    vec4 b = bands();
    float cityDepth = lanes[6].y, circuits = lanes[6].z;
    float craneSpeed = lanes[8].y * 0.5, perspective = lanes[8].z * 0.5, windowEnergy = lanes[8].w;
    float haze = lanes[25].z, traffic = lanes[25].w;
    float t = worldTime();
    // The climb's speed: the default rise (0.48) climbs as it always has,
    // none at all barely creeps and the highest races up the towers.
    float rise = 0.3 + 0.7 * craneSpeed / 0.48;

    vec3 color = mix(vec3(0.02, 0.05, 0.09), vec3(0.12, 0.06, 0.16), clamp(p.y * 0.5 + 0.5, 0.0, 1.0));
    int rows = 1 + int(cityDepth * 3.0 + 0.5);
#ifdef VRAMA_STYLE
    // Two rows at most: a row of towers costs every pixel its work.
    rows = min(rows, 2);
#endif
    // From the farthest row that exists: a skipped row would still cost every pixel its work.
    for (int i = min(rows, 4) - 1; i >= 0; --i) {
        float fi = float(i);
        float near = 1.0 / (1.0 + fi * (0.6 + 0.8 * perspective));
        float x = p.x * (2.0 + 3.0 * fi) * (0.6 + 0.5 * perspective) + fi * 13.7;
        float index = floor(x);
        float random = hash11(index + fi * 31.0);
        float climb = t * 0.15 * near * rise;
        float top = -0.1 + random * 0.9 * near - 0.2 * fi + 0.1 * b.x * near;
        float local = fract(x);
#ifdef VRAMA_STYLE
        float cellWidth = 0.72 + 0.2 * fract(random * 37.0);   // a second hash per row is too dear here
#else
        float cellWidth = 0.72 + 0.2 * hash11(index * 3.1 + fi);
#endif
        if (p.y < top && local < cellWidth) {
            vec2 w = vec2(local / cellWidth * 6.0, (p.y + climb) * (12.0 + 8.0 * fi));
            vec2 windowCell = floor(w);
            float lit = step(0.55 - 0.35 * windowEnergy, hash21(windowCell + index * 7.0)) * step(0.2, fract(w.x)) * step(0.3, fract(w.y));
            float trace = step(0.93 - 0.1 * circuits, fract((p.y + climb) * (20.0 + 40.0 * circuits) + random));
            float signal = exp(-abs(fract(local - t * (0.3 + traffic)) - 0.5) * 20.0) * trace * traffic * (0.5 + 2.0 * kick());
            vec3 building = vec3(0.03, 0.04, 0.07) * (1.0 + fi * 0.2);
            building += vec3(1.0, 0.75, 0.4) * lit * (0.3 + 0.9 * windowEnergy) * (0.6 + b.x + 0.5 * beatFlash());
            building += vec3(0.2, 0.8, 1.0) * trace * 0.3 + vec3(0.5, 1.0, 1.0) * signal;
            color = mix(building, color, clamp(haze * fi * 0.35, 0.0, 0.9));
        }
        // A crane on every third tower, swinging with its own phase.
        if (fract(random * 7.0) < 0.34 && p.y > top && p.y < top + 0.25 * near) {
            vec2 arm = worldRotation(worldSin(t * (0.2 + craneSpeed * 1.5) + random * 6.0) * 0.6) * vec2(local - 0.5, p.y - top - 0.2 * near);
            float crane = exp(-abs(arm.y) * 300.0) * step(abs(arm.x), 0.6) + exp(-abs(local - 0.5) * 200.0) * step(p.y, top + 0.2 * near);
            color += vec3(0.9, 0.5, 0.2) * crane * near * (0.5 + 0.5 * b.y);
        }
    }
    color += vec3(0.4, 0.3, 0.6) * haze * exp(-abs(p.y + 0.2) * 3.0) * 0.3;
    color = pulseLight(color, p, vec2(0.0, -1.0), 0.45);
    color *= 1.0 + cueDrives().x * 0.6;
    emit(color * lanes[6].x * 1.3);
}
