// What every Roche Run shader shares: the 144-byte uniform record, the impact
// ring list, the 48-byte debris record and the camera.
//
// Uniform lanes: 0 time, distance, step, fill-from-scratch; 1 bands;
// 2 kick strength, onset, pulse age, intensity; 3 journey progress, chapter,
// chapter progress; 4 aspect, columns, rows, seed; 5 ridge curve, glow curve,
// current strength, glow; 6 kick origin x z, pulse age, kick strength;
// 7 camera x y z, route x ahead; 8 pulse radius, arc build, impact, release.

#ifndef ROCHE_UNIFORM_BINDING
#define ROCHE_UNIFORM_BINDING 0
#endif

layout(std140, binding = ROCHE_UNIFORM_BINDING) uniform RocheUniforms {
    vec4 lane[9];
} roche;

layout(std140, binding = 2) uniform RocheImpacts {
    vec4 impacts[8];   // x, z, age, strength
} rocheImpactList;

// position xyz, w life left; velocity xyz, w size; x spin, y kind (0 dust,
// 1 rock, 2 launched dust), z glow, w seed.
struct RocheDebris {
    vec4 position;
    vec4 velocity;
    vec4 info;
};

#include "vrama_run_hash.glsl"
#include "vrama_roche_terrain.glsl"

// The run's light answers the bass, mids and highs alike, each as the
// listener's sensitivity scaled its band: about 1 at the defaults with music.
float rocheBandLight()
{
    vec3 b = clamp(roche.lane[1].xyz, 0.0, 1.5);
    return 0.65 + 0.12 * (b.x + b.y + b.z);
}

float rocheRidgeWeight()
{
    float a = clamp((roche.lane[3].x - 0.49) / 0.23, 0.0, 1.0);
    float b = clamp((roche.lane[3].x - 0.88) / 0.12, 0.0, 1.0);
    return a * a * (3.0 - 2.0 * a) * (1.0 - b * b * (3.0 - 2.0 * b));
}

float rocheGroundOver(float craters, vec2 p)
{
    return rocheTerrainHeightOver(craters, p, rocheRidgeWeight(), roche.lane[5].x * roche.lane[5].z, roche.lane[1].x,
                                  rocheImpactList.impacts);
}

float rocheGround(vec2 p)
{
    return rocheTerrainHeight(p, rocheRidgeWeight(), roche.lane[5].x * roche.lane[5].z, roche.lane[1].x,
                              rocheImpactList.impacts);
}

vec3 rocheEye()
{
    return roche.lane[7].xyz;
}

// Looks 28 units down the route and a little down at the ground.
mat3 rocheCameraBasis()
{
    vec3 eye = rocheEye();
    vec3 target = vec3(roche.lane[7].w, eye.y - 4.5, eye.z + 28.0);
    vec3 forward = normalize(target - eye);
    vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), forward));
    vec3 up = cross(forward, right);
    return mat3(right, up, forward);
}

const float rocheFocal = 1.25;   // about 77 degrees of vertical view
const float rocheNear = 0.25;
const float rocheFar = 1200.0;

vec4 rocheProject(vec3 world)
{
    mat3 basis = rocheCameraBasis();
    vec3 v = transpose(basis) * (world - rocheEye());
    float aspect = max(roche.lane[4].x, 0.1);
    float depth = (rocheFar / (rocheFar - rocheNear)) * (v.z - rocheNear);
    return vec4(v.x * rocheFocal / aspect, v.y * rocheFocal, depth, v.z);
}

// The ringed planet hangs ahead, up and to the right of the route.
const vec3 rochePlanetDirection = vec3(0.42, 0.36, 0.83);

// How hard the planet's tide pulls: with the current strength, the bass and the build.
float rocheTide()
{
    return clamp(roche.lane[5].z, 0.0, 1.0) * (0.6 + 0.4 * min(roche.lane[1].x, 1.5)) + 0.3 * roche.lane[8].y;
}

// The streams of dust the tide draws out over the ground at p (0 between
// them, 1 at their hearts): long ribbons towards the planet, wandering, and
// running towards it the faster the harder it pulls. Wide enough for the
// terrain's vertices to carry them.
float rocheTidalStream(vec2 p)
{
    vec2 towardPlanet = normalize(rochePlanetDirection.xz);
    float along = dot(p, towardPlanet) - roche.lane[0].x * (2.0 + 10.0 * rocheTide());
    float across = dot(p, vec2(-towardPlanet.y, towardPlanet.x));
    return 0.5 + 0.5 * sin(across * 0.3 + 1.5 * sin(along * 0.04 + across * 0.05));
}
const vec3 rocheSunDirection = vec3(-0.62, 0.42, 0.66);
