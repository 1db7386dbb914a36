// The matter particles of the high-fidelity worlds, one 48-byte record each
// (three vec4):
//   position  xyz, life left (seconds)
//   velocity  xyz, size
//   look      rgb colour, w a per-particle random value
//
// Each world's matter: 0 aurora motes rising along the curtain, 1 cloud
// and ash motes circling the globe, 2 sand grains blown off the dunes,
// 3 spray and corona sparks over the reservoir, 4 rain drops, 5 drips and
// mineral dust in the cavern, 6 void-light motes drawn to the membrane.
// Needs vrama_hf_uniforms.glsl and vrama_hf_camera.glsl first.

const float hfMatterBound = 2.2;

float hfMatterRandom(uint i, float salt) { return hfHash(vec2(float(i % 4096u) * 0.731 + salt, float(i / 4096u) + salt * 3.1)); }

// A new particle of the world's matter, somewhere its world makes it.
void hfSpawnMatter(int world, uint i, float salt, out vec4 position, out vec4 velocity, out vec4 look)
{
    float a = hfMatterRandom(i, salt + 0.13), b = hfMatterRandom(i, salt + 0.57), c = hfMatterRandom(i, salt + 0.91);
    vec3 tint = hfWorldTint(world);
    float life = 2.0 + 4.0 * c;
    if (world == 1) {
        float lon = a * 6.2831853, lat = (b - 0.5) * 2.6;
        float r = 1.06 + 0.12 * c;
        position = vec4(r * cos(lat) * sin(lon), r * sin(lat), r * cos(lat) * cos(lon), life);
        velocity = vec4(0.2 * cos(lon), 0.0, -0.2 * sin(lon), 0.012);
        // Vapour takes the sea's blue with "waterMass", flurries over the
        // poles whiten with "snowMass", and a share of the motes is ash
        // glowing with "magmaHeat"; at the defaults the cloud is as it was.
        vec4 masses = hfFiller() == hfFillerWorld ? clamp(hfMaterial, 0.0, 1.0) : vec4(0.66, 0.54, 0.62, 0.74);
        vec3 colour = mix(vec3(0.9, 0.95, 1.0), tint, clamp(0.4 + 0.9 * (masses.x - 0.66), 0.0, 1.0));
        float polar = smoothstep(0.55, 0.85, abs(sin(lat)));
        colour = mix(colour, vec3(0.95, 0.97, 1.0) * (0.45 + masses.y), polar);
        if (hfMatterRandom(i, salt + 0.33) < 0.16 * masses.z) colour = vec3(1.0, 0.42, 0.12);
        look = vec4(colour, a);
    } else if (world == 2) {
        position = vec4(a * 3.6 - 1.8, -0.45 + 0.1 * b, c * 3.0 - 2.2, life);
        velocity = vec4(0.6 + 0.4 * b, 0.2 + 0.3 * a, 0.05 * (c - 0.5), 0.008);
        look = vec4(mix(vec3(0.95, 0.7, 0.45), vec3(0.2, 0.18, 0.22), b * 0.6), a);
    } else if (world == 4) {
        position = vec4(a * 4.0 - 2.0, 1.2 + 1.0 * b, c * 3.5 - 2.5, life);
        velocity = vec4(-0.3, -3.5 - 1.5 * b, 0.0, 0.006);
        look = vec4(vec3(0.65, 0.78, 1.0), a);
    } else if (world == 3 || world == 5) {
        position = vec4(a * 3.6 - 1.8, -0.32 + 0.05 * b, c * 3.0 - 2.2, life);
        velocity = vec4(0.1 * (b - 0.5), 0.3 + 0.6 * c, 0.1 * (a - 0.5), world == 3 ? 0.01 : 0.008);
        look = vec4(world == 3 ? mix(vec3(1.0, 0.8, 0.45), vec3(0.7, 0.85, 1.0), b) : mix(tint, vec3(0.9, 0.8, 0.6), b), a);
    } else {
        // Aurora and umbra motes start low and rise through the sheet.
        position = vec4(a * 3.2 - 1.6, -1.0 + 0.4 * b, (c - 0.5) * 0.9, life);
        velocity = vec4(0.0, 0.15 + 0.25 * b, 0.0, 0.011);
        look = vec4(world == 6 ? mix(tint, vec3(0.2, 0.9, 1.0), b) : mix(tint, vec3(0.7, 0.4, 1.0), b * b), a);
    }
}

uvec3 hfMatterCell(vec3 p)
{
    uvec3 grid = max(hfSpatialGrid.xyz, uvec3(1u));
    vec3 unit = clamp(p / (2.0 * hfMatterBound) + 0.5, vec3(0.0), vec3(0.9999));
    return uvec3(unit * vec3(grid));
}

uint hfMatterCellIndex(uvec3 cell)
{
    uvec3 grid = max(hfSpatialGrid.xyz, uvec3(1u));
    return (cell.z * grid.y + cell.y) * grid.x + cell.x;
}

const uint hfNoParticle = 0xFFFFFFFFu;

// Where a particle's position lies in the positions texture the grid build
// copies for the neighbour walk (rgba32f, 128 particles a row): a texture
// read is made for a batch of threads at once on a software rasteriser, a
// storage-buffer read thread by thread.
const uint hfParticlesPerRow = 128u;
ivec2 hfParticleTexel(uint i) { return ivec2(i % hfParticlesPerRow, i / hfParticlesPerRow); }
