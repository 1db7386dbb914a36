#version 450 core
// World-space volumetric clouds seen from one point: each texel is a direction
// of the upper sky (azimuth across, zenith at the top row, horizon at the
// bottom), marched through a slab of drifting cloud toward the sun. Stores the
// sunlit colour in rgb and the cloud's opacity (its depth) in alpha.
// Dispatched in whole 8 x 8 groups over a window of the texture (the texels
// the owner's cameras read; its columns wrap round the azimuth); threads past
// the window do nothing.
//
// layer: cloud base height, slab thickness, coverage, march samples.
// illumination: sunlight colour, ambient share. sunMode.w is 0 for the soft,
// brightly lit clouds and 1 for heavier, darker ones.
//
// On a software rasteriser every lane of a vector runs both sides of a branch
// and each operation of the march is paid for texel by texel, so the march
// has no branch (a ray marches on after it turns opaque, adding at most 2 %),
// the sun-ward cover is carried from the sample along the broad octave's
// gradient instead of being hashed again, exponentials are a short polynomial
// and the samples go in pairs. Lattice noise from a texture was tried and is
// slower there: a filtered fetch costs more than the hash.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform writeonly image2D clouds;

layout(std140, binding = 0) uniform SkyUniforms {
    vec4 originTime;
    vec4 sunMode;
    vec4 layer;
    vec4 illumination;
};

// The window's first column and row, its width and height.
layout(std140, binding = 1) uniform SkyWindow {
    ivec4 window;
};

float hash(vec2 p)
{
    p = fract(p * vec2(0.3183099, 0.3678794) + vec2(0.1, 0.7));
    p *= 17.0;
    return fract(p.x * p.y * (p.x + p.y));
}

// Smoothly interpolated lattice noise in x and its gradient in yz.
vec3 valueNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * (3.0 - 2.0 * f);
    vec2 du = 6.0 * f * (1.0 - f);
    float a = hash(i), b = hash(i + vec2(1, 0)), c = hash(i + vec2(0, 1)), d = hash(i + vec2(1, 1));
    float k1 = b - a, k2 = c - a, k3 = a - b - c + d;
    return vec3(a + k1 * u.x + k2 * u.y + k3 * u.x * u.y, du * (vec2(k1, k2) + k3 * u.yx));
}

// smoothstep with the edges' reciprocal span given.
float ramp(float x, float low, float inverseSpan)
{
    float t = clamp((x - low) * inverseSpan, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// 2^x for x <= 0: a cubic on the fraction and the exponent set directly
// (relative error about 1e-4, below what a half-float texel keeps). Every
// argument here lies within a few dozen of zero, far from the exponent's floor.
float exp2Short(float x)
{
    float whole = floor(x);
    float f = x - whole;
    float poly = 1.0 + f * (0.6951786 + f * (0.2261997 + f * 0.0786217));
    return poly * intBitsToFloat((int(whole) + 127) << 23);
}

struct March {
    vec3 light;
    float transmittance;
};

// What every sample of one march shares.
struct Layer {
    vec3 lightShare;      // sunlight reaching a fully lit sample, by the view's angle to the sun
    float absorb;         // optical depth of one step of full density, in powers of two
    float topStart;       // where the rounded top begins (fraction of the slab)
    float topSpan;        // 1 / (1 - topStart)
    float low;            // cover at which cloud begins
    float inverseEdge;    // 1 / the cover span from no cloud to full cloud
    float sunRise;        // the sun-ward sample's height above the sample (fraction of the slab)
    vec2 sunShift;        // and its shift in the broad octave's lattice
    float shade;          // how fast sun-ward cloud darkens a sample, in powers of two
    float softness;       // the soft mode's share of light scattered inside the cloud
};

// Rounded tops and flat bases.
float shapeAt(float h, Layer l)
{
    h = clamp(h, 0.0, 1.0);
    return ramp(h, 0.0, 1.0 / 0.15) * (1.0 - ramp(h, l.topStart, l.topSpan));
}

// One sample at lattice position q, world height y and slab height h (0 at the base, 1 at the top).
void sampleAt(inout March m, vec2 q, float y, float h, Layer l)
{
    // Thicker cover reaches higher into the slab.
    float shape = shapeAt(h, l);
    vec3 broad = valueNoise(q);
    float cover = 0.65 * broad.x + 0.35 * valueNoise(q * 2.7 + 3.1 + 0.02 * y).x;
    float d = ramp(cover - 0.25 * (1.0 - shape), l.low, l.inverseEdge) * shape;

    // Toward the sun the broad octave alone, a fraction of a lattice cell away,
    // so its value there is carried from here along its gradient.
    float shapeS = shapeAt(h + l.sunRise, l);
    float coverS = broad.x + dot(broad.yz, l.sunShift);
    float towardSun = ramp(coverS - 0.25 * (1.0 - shapeS), l.low, l.inverseEdge) * shapeS;

    float lit = exp2Short(-towardSun * l.shade) * (1.0 - l.softness * exp2Short(-5.770780 * d));   // e^-4d
    vec3 colour = l.lightShare * lit + vec3(illumination.w);
    float remaining = exp2Short(-d * l.absorb);
    m.light += m.transmittance * (1.0 - remaining) * colour;
    m.transmittance *= remaining;
}

void main()
{
    ivec2 inWindow = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(clouds);
    if (any(greaterThanEqual(inWindow, window.zw))) return;
    ivec2 position = ivec2((window.x + inWindow.x) % size.x, window.y + inWindow.y);
    if (position.y >= size.y) return;

    vec2 uv = (vec2(position) + 0.5) / vec2(size);
    float azimuth = uv.x * 6.2831853;
    float elevation = (1.0 - uv.y) * 1.5707963;
    vec3 direction = vec3(cos(elevation) * sin(azimuth), sin(elevation), cos(elevation) * cos(azimuth));
    vec3 origin = originTime.xyz;
    float time = originTime.w;

    float rise = max(direction.y, 0.02);
    float enter = max((layer.x - origin.y) / rise, 0.0);
    float leave = max((layer.x + layer.y - origin.y) / rise, enter);
    leave = min(leave, enter + 420.0);   // grazing rays stop at a far horizon
    // Samples go in pairs (every tier's count is even).
    int pairs = (int(clamp(layer.w, 1.0, 64.0)) + 1) / 2;
    float stepLength = (leave - enter) / float(2 * pairs);
    float sunFacing = 0.5 + 0.5 * dot(direction, sunMode.xyz);

    vec3 p = origin + direction * (enter + 0.5 * stepLength);
    vec3 q = vec3(p.xz * 0.035 + vec2(time * 0.02, time * 0.012), p.y);
    vec3 dq = vec3(direction.xz * (stepLength * 0.035), direction.y * stepLength);
    float inverseThickness = 1.0 / max(layer.y, 0.001);
    float soft = 1.0 - clamp(sunMode.w, 0.0, 1.0);
    Layer l;
    l.lightShare = illumination.rgb * (0.6 + 0.6 * sunFacing);
    l.absorb = stepLength * 0.09 * 1.442695;
    l.topStart = mix(0.55, 0.75, soft);
    l.topSpan = 1.0 / (1.0 - l.topStart);
    l.low = 1.0 - layer.z;
    l.inverseEdge = 1.0 / mix(0.12, 0.2, soft);
    l.sunRise = sunMode.y * 9.0 * inverseThickness;
    l.sunShift = sunMode.xz * (9.0 * 0.035);
    l.shade = mix(3.2, 1.6, soft) * 1.442695;
    l.softness = 0.35 * soft;
    March m = March(vec3(0.0), 1.0);
    for (int i = 0; i < pairs; ++i) {
        sampleAt(m, q.xy, q.z, (q.z - layer.x) * inverseThickness, l);
        q += dq;
        sampleAt(m, q.xy, q.z, (q.z - layer.x) * inverseThickness, l);
        q += dq;
    }
    imageStore(clouds, position, vec4(m.light, 1.0 - m.transmittance));
}
