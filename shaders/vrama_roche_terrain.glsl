// The lunar ground, the one the camera follows: a crater in every 30-unit
// cell (rim, bowl, sometimes a central peak), the rings that impacts raise
// once their age is not negative, and the travelling ridge of the middle of
// the journey. Integer hashes wrap at 32 bits exactly as on the CPU.

uint rocheScramble(uint u)
{
    u *= 0x85EBCA77u;
    u ^= u >> 13;
    u *= 0xC2B2AE3Du;
    return u;
}

float rocheFold(uint u)
{
    return float((u >> 16) ^ (u & 0xFFFFu)) / 65535.0;
}

// Craters only, with the crater shading terms a fragment can reuse:
// x height, y strongest rim, z deepest bowl, w random value of that crater.
// `spacing` is the distance between the samples that will show the field (a
// lattice's): a rim narrower than about two of them is widened to that, as
// the lattice would turn it into saw teeth; 0 keeps every rim as it is.
vec4 rocheCraterField(vec2 p, float spacing)
{
    int cx = int(floor(p.x / 30.0));
    int cz = int(floor(p.y / 30.0));
    vec4 result = vec4(1.5, 0.0, 0.0, 0.0);
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            uint t = uint(cx + i) * 1597334677u ^ uint(cz + j) * 3812015801u;
            t ^= t >> 16;
            float rnd = rocheFold(rocheScramble(t ^ 41u));
            float radius = 6.5 + 8.0 * rnd;
            vec2 centre = 30.0 * (vec2(float(cx + i), float(cz + j)) + 0.175 +
                                  0.65 * vec2(rocheFold(rocheScramble(t ^ 11u)), rocheFold(rocheScramble(t ^ 27u))));
            float a = length(p - centre) / radius;
            if (a > 1.6) continue;
            float rimArg = (a - 1.0) * min(5.5, radius / max(spacing * 1.8, 1e-3));
            float rim = exp(-rimArg * rimArg);
            float q = clamp((a - 0.12) / 0.79, 0.0, 1.0);
            float bowl = 1.0 - q * q * (3.0 - 2.0 * q);
            float peak = rnd >= 0.6 ? 0.8 * exp(-50.0 * a * a) : 0.0;
            result.x += 1.9 * rim - 2.7 * bowl + 0.22 + peak;
            if (rim > result.y) result.yw = vec2(rim, rnd);
            result.z = max(result.z, bowl);
        }
    }
    return result;
}

vec4 rocheCraterField(vec2 p)
{
    return rocheCraterField(p, 0.0);
}

float rocheImpactRings(vec2 p, vec4 impacts[8])
{
    float h = 0.0;
    for (int n = 0; n < 8; ++n) {
        vec4 impact = impacts[n];
        if (!(impact.w > 0.0) || !(impact.z >= 0.0)) continue;
        float ring = (length(p - impact.xy) - 3.8) * 1.2;
        h += impact.w * 0.65 * exp(-ring * ring);
    }
    return h;
}

float rocheRidge(vec2 p)
{
    return pow(1.0 - abs(sin(0.061 * p.x + 1.5 * sin(0.04 * p.y))), 12.0);
}

// The ground height at p over its craters' height `craters` (rocheCraterField(p).x).
float rocheTerrainHeightOver(float craters, vec2 p, float w, float k, float bass, vec4 impacts[8])
{
    float h = craters + rocheImpactRings(p, impacts);
    h += w * rocheRidge(p) * (k * min(bass, 1.5) + 1.5);
    return h + 0.65;
}

// The ground height at p = (x, z) for ridge weight w, ridge strength k and bass band.
float rocheTerrainHeight(vec2 p, float w, float k, float bass, vec4 impacts[8])
{
    return rocheTerrainHeightOver(rocheCraterField(p).x, p, w, k, bass, impacts);
}
