// Parameter lanes as the musical mappings leave them. A mapping whose target
// kind is 0 (a node parameter lane) is applied on the GPU by the same rule as
// the CPU's: the smoothed value (envelope w), inverted on request, shaped by
// the curve, scaled and offset, combined with the lane (replace, add,
// multiply) and clamped to its range when asked. Needs craftNodes,
// craftMappings and craftCounts declared by the including shader.

float craftApplyMapping(float base, CraftGPUMapping m)
{
    const uint flags = m.sourceNodeParameter.w;
    float v = clamp(m.envelope.w, 0.0, 1.0);
    if ((flags & craftMappingInverted) != 0u) v = 1.0 - v;
    const float curve = clamp(m.envelope.z, 0.0, 1.0);
    const float shaped = pow(v, 2.0 - 1.55 * curve);
    const float g = m.response.y + shaped * m.response.x;
    const uint combine = (flags >> 8u) & 0xFFu;
    float result = combine == 0u ? g : combine == 2u ? base * g : base + g;
    if ((flags & craftMappingRanged) != 0u)
        result = clamp(result, min(m.response.z, m.response.w), max(m.response.z, m.response.w));
    return result;
}

// All twelve lanes of a node, mapped.
void craftMappedLanes(uint node, out vec4 a, out vec4 b, out vec4 c)
{
    const CraftGPUNode n = craftNodes[node];
    float lanes[12] = float[12](n.parametersA.x, n.parametersA.y, n.parametersA.z, n.parametersA.w,
                                n.parametersB.x, n.parametersB.y, n.parametersB.z, n.parametersB.w,
                                n.parametersC.x, n.parametersC.y, n.parametersC.z, n.parametersC.w);
    const uint count = min(craftCounts.y, 128u);
    for (uint i = 0u; i < count; ++i) {
        const CraftGPUMapping m = craftMappings[i];
        if ((m.sourceNodeParameter.w & craftMappingTargetKindMask) != 0u) continue;
        if (m.sourceNodeParameter.y != node || m.sourceNodeParameter.z >= 12u) continue;
        lanes[m.sourceNodeParameter.z] = craftApplyMapping(lanes[m.sourceNodeParameter.z], m);
    }
    a = vec4(lanes[0], lanes[1], lanes[2], lanes[3]);
    b = vec4(lanes[4], lanes[5], lanes[6], lanes[7]);
    c = vec4(lanes[8], lanes[9], lanes[10], lanes[11]);
}

float craftHash(uint x)
{
    x ^= x >> 16u;
    x *= 0x7FEB352Du;
    x ^= x >> 15u;
    x *= 0x846CA68Bu;
    x ^= x >> 16u;
    return float(x >> 8u) * (1.0 / 16777216.0);
}

float craftHash2(uvec2 cell, uint seed) { return craftHash(cell.x * 0x9E3779B1u ^ cell.y * 0x85EBCA77u ^ seed); }

// sin(π x) for x in 0...1, by Bhaskara's rational form (within 0.0017 of it,
// exact at 0, 1/2 and 1): the software rasteriser's sine, reduced and
// expanded in full for every pixel, cost a seventh of an emitter's pass.
float craftSinPi01(float x)
{
    const float h = x * (1.0 - x);
    return 16.0 * h / (5.0 - 4.0 * h);
}

// sin(x) by the same rational form over each half turn (within 0.0017 of
// the sine): the software rasteriser's sine reduces and expands in full for
// every pixel, several times a pixel where a layer draws bands.
float craftSin(float x)
{
    const float halfTurns = x * 0.31830988618;
    const float whole = floor(halfTurns);
    const float s = craftSinPi01(halfTurns - whole);
    return fract(whole * 0.5) < 0.25 ? s : -s;
}

mat2 craftRotation(float angle)
{
    const float c = cos(angle), s = sin(angle);
    return mat2(c, s, -s, c);
}

// A force field's shape from its lanes (strength, radius, falloff, x, y in
// a.x … a.w, b.x): centre x, y, radius, reach exponent.
vec4 craftForceShape(vec4 a, vec4 b)
{
    return vec4(a.w, b.x, max(a.y, 0.01), 1.0 + 3.0 * clamp(a.z, 0.0, 1.0));
}

// A force field's push at p (in the target's unit square, `aspectRatio` its
// width over height): along the line from its centre, by `strength`, falling
// to nothing at its radius.
vec2 craftForcePush(vec2 p, float aspectRatio, vec4 shape, float strength)
{
    const vec2 d = (p - shape.xy) * vec2(aspectRatio, 1.0);
    const float distance = length(d);
    const float reach = pow(clamp(1.0 - distance / shape.z, 0.0, 1.0), shape.w);
    return (distance > 1e-4 ? d / distance : vec2(0.0)) * strength * reach;
}

// How far a particle emitter's cloud reaches from the emitter (lanes amount,
// size, speed, spread): nothing of it shows beyond, in canvas units of height 1.
float craftParticleCloudReach(vec4 a) { return clamp(a.w, 0.05, 1.0) * 0.9; }

// A bloom's threshold (lanes threshold, radius, intensity, headroom): light
// spills only onto pixels above it.
float craftBloomThreshold(vec4 a) { return max(a.x, 0.0); }

float craftLuminance(vec3 rgb) { return dot(rgb, vec3(0.2126, 0.7152, 0.0722)); }

// The state lanes as factors: intensity, motion and detail multiply; the
// exposure level 0.55 is neutral, each 0.5 above or below one stop.
float craftIntensity() { return max(craftState.x, 0.0); }
float craftMotionScale() { return max(craftState.y, 0.0); }
float craftDetail() { return clamp(craftState.z, 0.0, 4.0); }
float craftExposureGain() { return exp2(clamp((craftState.w - 0.55) * 2.0, -8.0, 8.0)); }
