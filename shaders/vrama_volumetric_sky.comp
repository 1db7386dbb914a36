#version 450 core
// World-space volumetric clouds seen from one point: each texel is a direction
// of the upper sky (azimuth across, zenith at the top row, horizon at the
// bottom), marched through a slab of drifting cloud toward the sun. Stores the
// sunlit colour in rgb and the cloud's opacity (its depth) in alpha.
// Dispatched in whole 8 x 8 groups; threads past the edge do nothing.
//
// layer: cloud base height, slab thickness, coverage, march samples.
// illumination: sunlight colour, ambient share. sunMode.w is 0 for the soft,
// brightly lit clouds and 1 for heavier, darker ones.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform writeonly image2D clouds;

layout(std140, binding = 0) uniform SkyUniforms {
    vec4 originTime;
    vec4 sunMode;
    vec4 layer;
    vec4 illumination;
};

float hash(vec2 p)
{
    p = fract(p * vec2(0.3183099, 0.3678794) + vec2(0.1, 0.7));
    p *= 17.0;
    return fract(p.x * p.y * (p.x + p.y));
}

float valueNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1, 0)), f.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), f.x), f.y);
}

// Cloud cover over the ground plane, drifting with time: a broad octave and,
// where `detail`, a finer one.
float cover(vec3 p, float time, bool detail)
{
    vec2 q = p.xz * 0.035 + vec2(time * 0.02, time * 0.012);
    float n = valueNoise(q);
    if (detail) n = 0.65 * n + 0.35 * valueNoise(q * 2.7 + 3.1 + 0.02 * p.y);
    return n;
}

float density(vec3 p, float time, float soft, bool detail)
{
    float heightInSlab = clamp((p.y - layer.x) / max(layer.y, 0.001), 0.0, 1.0);
    // Rounded tops and flat bases.
    float shape = smoothstep(0.0, 0.15, heightInSlab) * (1.0 - smoothstep(mix(0.55, 0.75, soft), 1.0, heightInSlab));
    float edge = mix(0.12, 0.2, soft);
    // Thicker cover reaches higher into the slab.
    float n = cover(p, time, detail) - 0.25 * (1.0 - shape);
    return smoothstep(1.0 - layer.z, 1.0 - layer.z + edge, n) * shape;
}

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(clouds);
    if (any(greaterThanEqual(position, size))) return;

    vec2 uv = (vec2(position) + 0.5) / vec2(size);
    float azimuth = uv.x * 6.2831853;
    float elevation = (1.0 - uv.y) * 1.5707963;
    vec3 direction = vec3(cos(elevation) * sin(azimuth), sin(elevation), cos(elevation) * cos(azimuth));
    vec3 origin = originTime.xyz;
    float time = originTime.w;
    vec3 sun = sunMode.xyz;
    float soft = 1.0 - clamp(sunMode.w, 0.0, 1.0);

    vec4 result = vec4(0.0);
    float rise = max(direction.y, 0.02);
    float enter = max((layer.x - origin.y) / rise, 0.0);
    float leave = max((layer.x + layer.y - origin.y) / rise, enter);
    leave = min(leave, enter + 420.0);   // grazing rays stop at a far horizon
    int count = int(clamp(layer.w, 1.0, 64.0));
    float stepLength = (leave - enter) / float(count);
    float transmittance = 1.0;
    vec3 light = vec3(0.0);
    float sunFacing = 0.5 + 0.5 * dot(direction, sun);
    for (int i = 0; i < count && transmittance > 0.02; ++i) {
        vec3 p = origin + direction * (enter + (float(i) + 0.5) * stepLength);
        float d = density(p, time, soft, true);
        if (d <= 0.001) continue;
        float towardSun = density(p + sun * 9.0, time, soft, false);
        float lit = exp(-towardSun * mix(3.2, 1.6, soft)) * mix(1.0, 1.0 - exp(-d * 4.0), 0.35 * soft);
        vec3 colour = illumination.rgb * (lit * (0.6 + 0.6 * sunFacing)) + vec3(illumination.w);
        float absorbed = 1.0 - exp(-d * stepLength * 0.09);
        light += transmittance * absorbed * colour;
        transmittance *= 1.0 - absorbed;
    }
    result = vec4(light, 1.0 - transmittance);
    imageStore(clouds, position, result);
}
