// Reading the transported volumes: trilinear samples built from texel
// fetches, so a volume of any size (a snapshot of another grid included) is
// read only inside its own grid, without a sampler.

vec4 hfVolumeSample(sampler3D volume, vec3 uvw)
{
    ivec3 size = textureSize(volume, 0);
    vec3 g = clamp(uvw, vec3(0.0), vec3(1.0)) * vec3(size) - 0.5;
    vec3 base = floor(g);
    vec3 f = g - base;
    ivec3 i0 = clamp(ivec3(base), ivec3(0), size - 1);
    ivec3 i1 = clamp(ivec3(base) + 1, ivec3(0), size - 1);
    vec4 c000 = texelFetch(volume, ivec3(i0.x, i0.y, i0.z), 0), c100 = texelFetch(volume, ivec3(i1.x, i0.y, i0.z), 0);
    vec4 c010 = texelFetch(volume, ivec3(i0.x, i1.y, i0.z), 0), c110 = texelFetch(volume, ivec3(i1.x, i1.y, i0.z), 0);
    vec4 c001 = texelFetch(volume, ivec3(i0.x, i0.y, i1.z), 0), c101 = texelFetch(volume, ivec3(i1.x, i0.y, i1.z), 0);
    vec4 c011 = texelFetch(volume, ivec3(i0.x, i1.y, i1.z), 0), c111 = texelFetch(volume, ivec3(i1.x, i1.y, i1.z), 0);
    vec4 bottom = mix(mix(c000, c100, f.x), mix(c010, c110, f.x), f.y);
    vec4 top = mix(mix(c001, c101, f.x), mix(c011, c111, f.x), f.y);
    return mix(bottom, top, f.z);
}

// The same trilinear sample through the texture unit: the volumes are made
// with linear filtering and clamp-to-edge wrapping and the transport binds
// no sampler, so this reads the same eight texels with the same weights at
// a fraction of the cost of eight separate fetches.
vec4 hfVolumeFiltered(sampler3D volume, vec3 uvw)
{
    return textureLod(volume, clamp(uvw, vec3(0.0), vec3(1.0)), 0.0);
}

// How far along the view the globe's and the cinematic worlds' pixels take
// the luminous volume's light, and the grid that holds it
// (vrama_hf_volume_scene_light.comp).
const float hfSceneLightReach = 4.0;

// The light integrated along the pixel's ray at uv from the eye out to `far`
// (clamped to the reach). Nearer than the first slice's middle, the first
// slice's light in proportion.
vec3 hfSceneLightAlong(sampler3D sceneLight, vec2 uv, float far)
{
    float w = clamp(far / hfSceneLightReach, 0.0, 1.0);
    float first = 0.5 / float(textureSize(sceneLight, 0).z);
    return textureLod(sceneLight, vec3(uv, w), 0.0).rgb * min(w / first, 1.0);
}

// A stored value that is not a number reads as empty.
vec4 hfFinite(vec4 v) { return any(isnan(v)) || any(isinf(v)) ? vec4(0.0) : v; }
