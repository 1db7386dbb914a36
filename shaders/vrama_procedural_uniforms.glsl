// The uniform block every shader of a procedural frame reads (28 lanes), with
// named readers for the lanes the worlds use most, and the small noise and
// colour helpers they share.

layout(std140, binding = 0) uniform ProceduralUniforms {
    vec4 lanes[28];
};

float worldTime() { return lanes[4].x; }
float worldAspect() { return max(lanes[4].z, 0.001); }
vec4 bands() { return lanes[5]; }                 // bass, mids, highs, energy
float kick() { return lanes[9].x; }
float onset() { return lanes[9].y; }
float activity() { return lanes[10].x; }
float beatPhase() { return lanes[11].x; }
float barPhase() { return lanes[11].y; }
// A flash at every beat that fades over the beat; held back while the clock is unsure.
float beatFlash() { return exp(-7.0 * fract(beatPhase())) * (0.35 + 0.65 * clamp(lanes[11].w, 0.0, 1.0)); }
float barSweep() { return fract(barPhase()); }
vec4 cueDrives() { return vec4(lanes[7].xyz, lanes[10].y); }   // drop, build, breakdown, peak
vec4 motionCamera() { return lanes[12]; }
vec4 motionPhases() { return lanes[13]; }
vec4 motionImpulses() { return lanes[15]; }
vec4 journeyLane() { return lanes[26]; }
float detailScale() { return lanes[0].w; }

float hash11(float p)
{
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}

float hash21(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

vec2 hash22(vec2 p)
{
    vec3 q = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract((q.xx + q.yz) * q.zy);
}

float valueNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x),
               mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x), u.y);
}

// Three octaves: enough grain for full-screen fields within the software budget.
float fbm(vec2 p)
{
    float sum = 0.0;
    float amplitude = 0.5;
    for (int i = 0; i < 3; ++i) {
        sum += amplitude * valueNoise(p);
        p = mat2(1.6, 1.2, -1.2, 1.6) * p;
        amplitude *= 0.5;
    }
    return sum;
}

vec3 palette(float t, vec3 a, vec3 b, vec3 c, vec3 d) { return a + b * cos(6.2831853 * (c * t + d)); }

mat2 rotation(float angle)
{
    float c = cos(angle), s = sin(angle);
    return mat2(c, s, -s, c);
}
