// Where each world puts a particle when it is born, shared by the seeding
// kernel and by the update kernel's respawns. `r` holds four random numbers.

Particle spawnParticle(uint index, vec4 r, float generation, int code)
{
    Particle p;
    float a = aspect();
    float size = 0.6 + 0.8 * r.w;
    vec3 place = vec3(0.0);
    vec3 velocity = vec3(0.0);
    vec3 colour = vec3(1.0);
    float life = 4.0 + 6.0 * r.z;
    if (code == worldUniverse) {
        place = vec3((r.x * 2.0 - 1.0) * 2.4 * a, (r.y * 2.0 - 1.0) * 2.4, 0.15 + 3.85 * r.z);
        colour = mix(vec3(0.45, 0.6, 1.0), vec3(1.0, 0.75, 0.95), r.w);
        life = 1e6;
    } else if (code == worldHyperdrive) {
        float angle = r.x * 6.2831853;
        float radius = 0.08 + 1.6 * sqrt(r.y);
        place = vec3(cos(angle) * radius * a, sin(angle) * radius, 0.3 + 3.7 * r.z);
        colour = mix(vec3(0.6, 0.8, 1.0), vec3(1.0, 0.9, 0.8), r.w);
        life = 1e6;
    } else if (code == worldWeatherGod) {
        place = vec3((r.x * 2.0 - 1.0) * a * 1.1, (r.y * 2.0 - 1.0) * 1.1, 1.0);
        colour = mix(vec3(0.55, 0.65, 0.85), vec3(0.85, 0.9, 1.0), r.w);
        velocity = vec3(0.0, -0.3 * parameterD(), 0.0);
    } else if (code == worldMurmuration) {
        float angle = r.x * 6.2831853;
        float radius = 0.45 * sqrt(r.y);
        place = vec3(cos(angle) * radius * 1.6, sin(angle) * radius, 1.0);
        colour = mix(vec3(1.0, 0.78, 0.45), vec3(0.55, 0.8, 1.0), r.w);
        life = 1e6;
    } else if (code == worldSalute) {
        place = vec3(0.0, -2.0, 1.0);   // parked below the picture until its burst takes it
        colour = vec3(1.0);
        life = 1e6;
    } else if (code == worldEmbers) {
        place = vec3((r.x * 2.0 - 1.0) * a * 0.9, -1.05 - 0.2 * r.y, 1.0);
        velocity = vec3(0.0, 0.15 + 0.25 * r.z, 0.0);
        colour = vec3(1.0, 0.55, 0.18);
        life = 3.0 + 4.0 * r.z;
    } else if (code == worldGenesis) {
        float angle = r.x * 6.2831853;
        float radius = 0.2 + 1.6 * r.y;
        place = vec3(cos(angle) * radius * a, sin(angle) * radius, 0.6 + 1.4 * r.z);
        vec2 tangent = vec2(-sin(angle), cos(angle)) * 0.25;
        velocity = vec3(tangent, 0.0);
        colour = mix(vec3(0.5, 0.35, 1.0), vec3(1.0, 0.65, 0.35), r.w);
        life = 1e6;
    } else {
        // Molten overhang: drips gather along the underside of the overhang,
        // whose lowest edge is at 0.78.
        place = vec3((r.x * 2.0 - 1.0) * a, 0.72 + 0.08 * r.y, 1.0);
        velocity = vec3(0.0, -0.05 - 0.1 * r.z, 0.0);
        colour = vec3(1.0, 0.42, 0.08);
        life = 5.0 + 5.0 * r.z;
    }
    p.position = vec4(place, life * r.y * (generation == 0.0 ? 1.0 : 0.0));
    p.velocity = vec4(velocity, life);
    p.colour = vec4(colour, 0.0);
    p.seed = vec4(r.x, r.w, size, generation);
    return p;
}

vec4 particleRandom(uint index, uint seed, float generation)
{
    uint h = hashUint(index * 4u + seed * 0x9e3779b9u + uint(generation) * 0x85ebca6bu);
    uint h2 = hashUint(h ^ 0x68bc21ebu);
    uint h3 = hashUint(h2 ^ 0x02e5be93u);
    uint h4 = hashUint(h3 ^ 0x967a889bu);
    return vec4(uintToUnit(h), uintToUnit(h2), uintToUnit(h3), uintToUnit(h4));
}
