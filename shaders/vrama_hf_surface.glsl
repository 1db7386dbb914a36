// The heated surface of the thermal media and the material worlds.
//
// Cell record (three vec4):
//   state  heat, crust (0–1), height, glow
//   flow   x, y drift of the melt, age, 0
//   seed   u, v, the cell's own noise, vent strength (where heat wells up)

const float hfMaximumHeat = 4.0;

float hfVent(vec2 uv, float seed)
{
    float n = hfHash(floor(uv * 9.0) + seed * 31.0);
    float ridge = 0.5 + 0.5 * sin(uv.x * 11.0 + seed * 6.0) * sin(uv.y * 7.0 - seed * 3.0);
    return smoothstep(0.72, 1.0, n) * 0.7 + 0.3 * smoothstep(0.6, 1.0, ridge);
}
