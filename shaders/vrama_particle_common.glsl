// Shared by every stage of the particle worlds: the 448-byte block of 28 lanes
// (the including stage names its binding with PARTICLE_BLOCK_BINDING), the
// 64-byte particle record, named readers for the lanes, hashing and noise.
//
// Lanes: L0 detail scales; L3 signature cue; L4 time, step, count, world code;
// L5 bands; L6 intensity, A, B, C; L7 drop, build, breakdown, trails;
// L8 2·scale, 2·D, 2·E, F; L9 rhythm (kick, onset …); L10 activity, peak,
// arc level, arc progress; L11 beat, bar, phrase, confidence; L12…L18 motion;
// L19…L23 drives and timing; L24 group G; L25 group H; L26 lane 7; L27 aspect.

#ifndef PARTICLE_BLOCK_BINDING
#define PARTICLE_BLOCK_BINDING 0
#endif

layout(std140, binding = PARTICLE_BLOCK_BINDING) uniform ParticleUniforms {
    vec4 lanes[28];
};

// position: xyz place (x across -aspect…aspect, y -1…1 up, z depth, 1 = the
// picture plane), w age in seconds. velocity: xyz per second, w lifetime.
// colour: rgb, a brightness. seed: x random 0…1, y second random, z size, w generation.
struct Particle {
    vec4 position;
    vec4 velocity;
    vec4 colour;
    vec4 seed;
};

const int worldUniverse = 0;
const int worldHyperdrive = 1;
const int worldWeatherGod = 17;
const int worldMurmuration = 21;
const int worldSalute = 22;
const int worldEmbers = 23;
const int worldGenesis = 24;
const int worldMolten = 40;

// A world's own build fixes its code (VRAMA_STYLE), so only its paths are compiled.
// Its bit 8 marks molten overhang's density splats, which share the sprite
// vertex stage with its spray; its bit 9 a world whose sourced layers are
// present: without them the layer textures add nothing, and a software
// rasteriser pays for a texture read on every pixel whatever it is worth.
#include "vrama_source_layer_composite.glsl"

#ifdef VRAMA_STYLE
int worldCode() { return int(VRAMA_STYLE & 255u); }
bool densitySplats() { return (VRAMA_STYLE & 256u) != 0u; }
bool sourcedLayers() { return (VRAMA_STYLE & 512u) != 0u; }
// Its bit 10 a full-screen pass drawn over the economy's flow grid, whose
// vertex stage hands on the flow sampled at the cells' corners (location 2).
#if (VRAMA_STYLE & 1024u) != 0u
#define VRAMA_GRID_FLOW
#endif
#else
int worldCode() { return int(lanes[4].w + 0.5); }
bool densitySplats() { return false; }
bool sourcedLayers() { return true; }
#endif
float worldTime() { return lanes[4].x; }
float motionStep() { return lanes[4].y; }
uint particleCount() { return uint(lanes[4].z + 0.5); }
float aspect() { return max(lanes[27].x, 0.001); }
vec4 bands() { return lanes[5]; }            // bass, mids, highs, energy
// The particles' light answers the bass, mids and highs alike, each as the
// listener's sensitivity scaled its band: about 1 at the defaults with music.
float bandLight()
{
    vec3 b = clamp(bands().xyz, 0.0, 1.75);
    return 0.6 + 0.12 * (b.x + b.y + b.z);
}
float kick() { return lanes[9].x; }
float onset() { return lanes[9].y; }
float intensity() { return lanes[6].x; }
float activity() { return lanes[10].x; }
float beatPhase() { return lanes[11].x; }
float beatFlash() { return exp(-6.0 * fract(lanes[11].x)) * (0.3 + 0.7 * clamp(lanes[11].w, 0.0, 1.0)); }
vec4 cueDrives() { return vec4(lanes[7].xyz, lanes[10].y); }   // drop, build, breakdown, peak
float parameterA() { return lanes[6].y; }
float parameterB() { return lanes[6].z; }
float parameterC() { return lanes[6].w; }
float particleDetail() { return lanes[0].y; }   // 0.35 low … 1 full
float sizeScale() { return lanes[8].x; }
float parameterD() { return lanes[8].y * 0.5; }
float parameterE() { return lanes[8].z * 0.5; }
float density() { return lanes[8].w; }
float trails() { return lanes[7].w; }
// Below the standard tier a world draws fewer particles (a smaller
// population, and a smaller share of it at a lower particle detail); each
// one is drawn brighter by the share left out, up to five times, so the
// thinner field sheds the standard field's light. The standard population
// of each world, drawn at medium detail (0.55), is the reference.
// Chromatic salute lights its bursts by their slots and molten overhang
// melts its splats into one surface: theirs keep their light.
float populationLight(int code)
{
    float standard = code == worldUniverse ? 32768.0
                   : code == worldEmbers   ? 24576.0
                   : code == worldGenesis  ? 40960.0
                                           : 49152.0;
    if (code == worldSalute || code == worldMolten) return 1.0;
    float drawn = float(particleCount()) * max(particleDetail(), 0.05);
    return clamp(standard * 0.55 / drawn, 1.0, 5.0);
}
// How far the deep worlds' field reaches: "depth" pushes the fade of the
// far particles back (at the default it starts about `span` short of 4).
float depthFade(float z, float span)
{
    float far = 1.4 + 3.6 * clamp(parameterA(), 0.0, 1.0);
    return smoothstep(far, far - span, z);
}
// Ember celebration's group H and C: ember fall, afterglow, white heat.
float emberFall() { return clamp(lanes[25].x, 0.0, 1.0); }
float emberAfterglow() { return clamp(lanes[25].z, 0.0, 1.0); }
float whiteHeat() { return clamp(parameterC(), 0.0, 1.0); }
// Genesis engine's group H: camera drift, plasma sheets, HDR energy.
float genesisDrift() { return clamp(lanes[25].y, 0.0, 1.0); }
float plasmaSheets() { return clamp(lanes[25].z, 0.0, 1.0); }
float genesisEnergy() { return clamp(lanes[25].w, 0.0, 1.0); }
// The genesis camera's drift across the void: the nearer matter passes faster.
vec2 genesisCamera(float t) { return vec2(sin(0.13 * t + 1.0), cos(0.11 * t + 0.4)) * 0.22 * genesisDrift(); }
// Molten overhang's groups: cooling (G z), stream width (G w), crust depth (H w).
float moltenCooling() { return clamp(lanes[24].z, 0.0, 1.0); }
float streamWidth() { return clamp(lanes[24].w, 0.0, 1.0); }
float crustDepth() { return clamp(lanes[25].w, 0.0, 1.0); }
// Chromatic salute's group H: trail persistence, smoke, glow, launch rate.
float fireworkTrailPersistence() { return clamp(lanes[25].x, 0.0, 1.0); }
float fireworkSmoke() { return clamp(lanes[25].y, 0.0, 1.0); }
// Hyperdrive's group H: the tunnel's light (its crowd of far stars times the
// glow's gain) and the glow's gain on its stars' halos, 1 at the defaults.
float hyperdriveTunnelLight() { return max(lanes[25].x, 0.0); }
float hyperdriveStarGlow() { return max(lanes[25].y, 0.0); }
vec4 motionCamera() { return lanes[12]; }
vec4 motionImpulses() { return lanes[15]; }

#include "vrama_noise.glsl"

uint hashUint(uint x)
{
    x ^= x >> 16; x *= 0x7feb352du;
    x ^= x >> 15; x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float uintToUnit(uint x) { return float(x >> 8) * (1.0 / 16777216.0); }

// The ring of a pulse (timing: age, strength, extent, kind) at distance
// `reach` from the centre: a smooth band about 1/sharpness wide around its
// front (age × speed), fading by about exp(-decay × age). Polynomials, not
// exponentials: a software rasteriser pays for every pulse of every pixel,
// idle ones (negative age) included.
// The strength, fade and idleness depend on the pulse alone and are folded
// into one amplitude the compiler works out once for a whole block of
// pixels; each pixel pays only for its band.
float pulseRing(float reach, vec4 timing, float speed, float sharpness, float decay)
{
    float fade = max(1.0 - timing.x * decay * 0.25, 0.0);
    fade *= fade;
    float amplitude = timing.x < 0.0 ? 0.0 : timing.y * fade * fade;
    float band = max(1.0 - abs(reach - timing.x * speed) * (sharpness * 0.5), 0.0);
    return band * band * amplitude;
}

// Value noise whose four corners each take an integer hash, all four worked
// out side by side: about half the cost of valueNoise() on a software
// rasteriser, with the same range and mean and its own pattern.
float cornerNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * (3.0 - 2.0 * f);
    uvec2 c = uvec2(ivec2(i)) * uvec2(0x8da6b343u, 0xd8163841u);
    uvec4 h = uvec4(c.x, c.x + 0x8da6b343u, c.x, c.x + 0x8da6b343u) ^ uvec4(c.yy, c.yy + 0xd8163841u);
    h = (h ^ (h >> 15u)) * 0x2c1b3c6du;
    h ^= h >> 12u;
    vec4 v = vec4(h >> 8u) * (1.0 / 16777216.0);
    return mix(mix(v.x, v.y, u.x), mix(v.z, v.w, u.x), u.y);
}

// Three octaves of cornerNoise, turned between octaves like fbm().
float cornerFbm(vec2 p)
{
    float n = 0.5 * cornerNoise(p);
    p = mat2(1.6, 1.2, -1.2, 1.6) * p;
    n += 0.25 * cornerNoise(p);
    p = mat2(1.6, 1.2, -1.2, 1.6) * p;
    return n + 0.125 * cornerNoise(p);
}

// A divergence-free swirl from the gradient of a noise field, turned a quarter.
vec2 curlNoise(vec2 p)
{
    const float e = 0.05;
    float n1 = valueNoise(p + vec2(0.0, e));
    float n2 = valueNoise(p - vec2(0.0, e));
    float n3 = valueNoise(p + vec2(e, 0.0));
    float n4 = valueNoise(p - vec2(e, 0.0));
    return vec2(n1 - n2, n4 - n3) / (2.0 * e);
}

vec3 hueColour(float hue)
{
    return clamp(abs(mod(hue * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
}

// Worlds with depth project their particles; the flat worlds draw them at depth 1.
bool worldHasDepth(int code) { return code == worldUniverse || code == worldHyperdrive || code == worldGenesis; }

// Worlds with a flow field; the others are given a still one, not worth reading.
bool worldHasFlow(int code) { return code == worldWeatherGod || code == worldGenesis || code == worldMolten; }

// A place in the picture: x -1…1 across, y -1…1 up.
vec2 projectToClip(vec3 p, int code)
{
    float depth = worldHasDepth(code) ? max(p.z, 0.02) : 1.0;
    vec2 place = code == worldGenesis ? p.xy - genesisCamera(worldTime()) : p.xy;
    return vec2(place.x / aspect(), place.y) / depth;
}

// Where a scene place (x -aspect…aspect, y up) falls in the flow texture, whose rows run downwards.
vec2 flowCoordinate(vec2 scene) { return vec2(scene.x / aspect() * 0.5 + 0.5, 0.5 - scene.y * 0.5); }

// A firework aftermath record: origin x y, launch time, hue; strength,
// launch x, lifetime; and the light its burst sheds this step, which the
// slot's launcher works out once so the harbour's pixels need not: the hue's
// colour in rgb and fade² × strength / 4 in alpha, as four bytes (zero while
// the burst is not in the air).
struct FireworkRecord {
    vec4 burst;
    vec3 shape;
    uint glow;
};
const uint fireworkSlots = 24u;
const uint fireworkGroup = 256u;   // particles per burst slot
